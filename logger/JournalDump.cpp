#include "JournalDump.h"

#include "Journal.h"
#include "JournalDestinationOf.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

namespace {

QString Utc(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString WaitingLine(const JournalEntry& entry)
{
    QString line = QStringLiteral("waiting   %1 %2  %3 °C  for %4")
                       .arg(entry.date, entry.time, entry.temperature, entry.servers);
    if (entry.sentAfterId)
        line += QStringLiteral("  (in doubt: sent %1 above ID %2)")
                    .arg(Utc(entry.sentUtc.value_or(0)))
                    .arg(*entry.sentAfterId);
    else if (!entry.sentDate.isEmpty())
        line += QStringLiteral("  (to be stored again as %1 %2)")
                    .arg(QString::fromLatin1(entry.sentDate), QString::fromLatin1(entry.sentTime));
    return line;
}

QString HeldLine(const JournalEntry& entry)
{
    const QByteArray stored =
        entry.sentDate.isEmpty() ? entry.sentServerClock : entry.sentDate + ' ' + entry.sentTime;
    return QStringLiteral("held      %1 %2  %3 °C  on %4, stored as %5")
        .arg(entry.date, entry.time, entry.temperature, entry.heldOn, QString::fromLatin1(stored));
}

} // namespace

JournalDumpText DumpJournal(const LoggerOptions& options)
{
    const Journal journal(options.journalDirectory, JournalDestinationOf(options.connection));
    if (!QFileInfo::exists(journal.Path())) {
        const QString text =
            JournalFiles::In(options.journalDirectory, JournalDestinationOf(options.connection)).text;
        if (QFileInfo::exists(text))
            return {
                QStringLiteral("No journal for this record in %1 yet: the earlier text journal %2 is taken "
                               "in by the next reading kept.\n")
                    .arg(options.journalDirectory, QFileInfo(text).fileName()),
                1};
        return {QStringLiteral("No journal for this record in %1 (it would be %2): nothing waits.\n")
                    .arg(options.journalDirectory, QFileInfo(journal.Path()).fileName()),
                1};
    }
    QString error;
    const std::optional<Journal::Everything> all = Journal::ReadAll(journal.Path(), error);
    if (!all)
        return {QStringLiteral("vorlane-logger: %1").arg(error), 1};
    const JournalContents& contents = all->contents;
    QStringList lines{QStringLiteral("Journal %1, for %2: %3 waiting, %4 held, %5 set aside")
                          .arg(journal.Path(), all->destination)
                          .arg(contents.pending.size())
                          .arg(contents.held.size())
                          .arg(all->setAside.size())};
    for (const JournalEntry& entry : contents.pending)
        lines << WaitingLine(entry);
    for (const JournalEntry& entry : contents.held)
        lines << HeldLine(entry);
    for (const Journal::SetAsideReading& reading : all->setAside)
        lines << QStringLiteral("set aside %1 %2  %3  on %4: %5")
                     .arg(reading.date, reading.time, reading.temperature, Utc(reading.setAsideUtc),
                          reading.why);
    if (!contents.history.lastServer.isEmpty())
        lines << QStringLiteral("last stored on %1 at %2%3")
                     .arg(contents.history.lastServer, Utc(contents.history.lastUtc),
                          contents.history.lastGtid.isEmpty()
                              ? QString()
                              : QStringLiteral(", GTID ") + QString::fromLatin1(contents.history.lastGtid));
    for (const auto& [server, utc] : contents.history.left)
        lines << QStringLiteral("left %1 at %2").arg(server, Utc(utc));
    return {lines.join(u'\n') + u'\n', 0};
}
