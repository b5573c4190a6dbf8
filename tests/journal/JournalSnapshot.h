/*
 * Turns a journal's state into text by reading it through Load, SetAsideReadings and History and
 * joining the parts with spaces. Waiting, held and set-aside readings start with w, h and x; the
 * last write and the servers left follow. A journal with nothing in it gives "last=/".
 */
#pragma once

#include "Journal.h"

#include <QStringList>

// What a journal holds, as one line of text that leaves out the clocks, so
// two runs of the same steps can be compared.
inline QString Snapshot(Journal& journal)
{
    const std::optional<JournalContents> contents = journal.Load();
    const auto setAside = journal.SetAsideReadings();
    const std::optional<WriteHistory> history = journal.History();
    if (!contents || !setAside || !history)
        return QStringLiteral("unreadable: ") + journal.Error();
    QStringList parts;
    const auto values = [](const JournalEntry& e) {
        return QString::fromLatin1(e.sentDate + '/' + e.sentTime + '/' + e.sentServerClock);
    };
    // Reading 1 with temperature 20 that was never sent gives "w1:20:-://:-1": a dash for no id,
    // then empty date, time and clock, and -1 for no server start.
    for (const JournalEntry& e : contents->waiting)
        parts << QStringLiteral("w%1:%2:%3:%4:%5")
                     .arg(e.number)
                     .arg(e.temperature)
                     .arg(e.sentAfterId ? QString::number(*e.sentAfterId) : QStringLiteral("-"))
                     .arg(values(e))
                     .arg(e.sentServerStart.value_or(-1));
    for (const JournalEntry& e : contents->held)
        parts << QStringLiteral("h%1:%2:%3@%4:%5")
                     .arg(e.number)
                     .arg(e.temperature, e.heldOn)
                     .arg(e.heldServerStart)
                     .arg(values(e));
    for (const Journal::SetAsideReading& r : *setAside)
        parts << QStringLiteral("x%1:%2:%3").arg(r.number).arg(r.temperature, r.why);
    parts << QStringLiteral("last=%1/%2").arg(history->lastServer, QString::fromLatin1(history->lastGtid));
    // The time that goes with the server is a clock, so it is left out.
    for (const auto& [server, utc] : history->left)
        parts << QStringLiteral("left=") + server;
    return parts.join(u' ');
}
