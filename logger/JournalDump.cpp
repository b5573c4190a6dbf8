/*
 * Finds the journal that belongs to the logger's options and lays out its contents as text.
 * FindJournal looks first for the file named after the destination, then searches the folder by
 * table; DumpJournal turns what it found into lines for the waiting, held and set-aside readings,
 * followed by the server history. Failures travel as a ready answer in FoundJournal::none, which
 * callers must check before they use the contents.
 */
#include "JournalDump.h"

#include "WallClock.h"

#include "Journal.h"
#include "JournalDestinationOf.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// Takes seconds since the epoch; the QDateTime made from them is in local time, Qt's default.
QString Utc(std::int64_t seconds) { return DateTimeText(QDateTime::fromSecsSinceEpoch(seconds)); }

// The servers a reading is for, as an operator reads them.
QString ServersText(const QString& servers)
{
    return servers == QStringLiteral("=option-file") ? QStringLiteral("the option file's server") : servers;
}

QString WaitingLine(const JournalEntry& entry)
{
    QString line = QStringLiteral("waiting   %1 %2  %3  for %4")
                       .arg(entry.date, entry.time, entry.temperature, ServersText(entry.servers));
    // An entry with sentAfterId is shown as in doubt even if it also has a sent date; only without
    // that ID does the date decide. A missing send time is shown as the epoch.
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
    return QStringLiteral("held      %1 %2  %3  on %4, stored as %5")
        .arg(entry.date, entry.time, entry.temperature, ServersText(entry.heldOn),
             QString::fromLatin1(entry.StoredAs()));
}

// The journal's lines for the operator.
QString Lines(const QString& path, const Journal::Everything& all)
{
    const JournalContents& contents = all.contents;
    QStringList lines{QStringLiteral("Journal %1, for %2: %3 waiting, %4 held, %5 set aside")
                          .arg(path, all.destination)
                          .arg(contents.waiting.size())
                          .arg(contents.held.size())
                          .arg(all.setAside.size())};
    for (const JournalEntry& entry : contents.waiting)
        lines << WaitingLine(entry);
    for (const JournalEntry& entry : contents.held)
        lines << HeldLine(entry);
    for (const Journal::SetAsideReading& reading : all.setAside)
        lines << QStringLiteral("set-aside %1 %2  %3  on %4: %5")
                     .arg(reading.date, reading.time, reading.temperature, Utc(reading.setAsideUtc),
                          reading.why);
    // Without a last server the time and GTID have nothing to refer to, so the whole line is left
    // out; an empty GTID drops only its own part.
    if (!contents.history.lastServer.isEmpty())
        lines << QStringLiteral("last stored on %1 at %2%3")
                     .arg(contents.history.lastServer, Utc(contents.history.lastUtc),
                          contents.history.lastGtid.isEmpty()
                              ? QString()
                              : QStringLiteral(", GTID ") + QString::fromLatin1(contents.history.lastGtid));
    for (const auto& [server, utc] : contents.history.left)
        lines << QStringLiteral("left %1 at %2").arg(server, Utc(utc));
    // Ends with a newline, as the other answers do, so the text can be printed as it stands.
    return lines.join(u'\n') + u'\n';
}

// The folder's journals for the table, by what each says it is for: a
// service's option file lies in a folder only the service sees, so its
// journal's name cannot be made again from a shell.
QStringList JournalsForTable(const QString& folder, const QString& table)
{
    QStringList found;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("journal-*.db")}, QDir::Files)) {
        QString error;
        const std::optional<Journal::Everything> all = Journal::ReadAll(dir.filePath(name), error);
        // The space after the table's name ends the match: "table temp " does not fit a journal
        // for table temp2. A file that cannot be read is passed over, its error unused.
        if (all && all->destination.startsWith(QStringLiteral("table %1 ").arg(table)))
            found << dir.filePath(name);
    }
    return found;
}

JournalAnswer NoJournal(const LoggerOptions& options, const JournalFiles& files)
{
    // A text journal without a database still holds readings, so the answer must not say that
    // nothing waits.
    if (QFileInfo::exists(files.text))
        return {QStringLiteral("No journal for this record in %1 yet: the earlier text journal %2 is taken "
                               "in by the next reading kept.\n")
                    .arg(options.journalDirectory, QFileInfo(files.text).fileName()),
                1};
    return {QStringLiteral("No journal for this record in %1 (it would be %2): nothing waits.\n")
                .arg(options.journalDirectory, QFileInfo(files.database).fileName()),
            1};
}

} // namespace

namespace {

FoundJournal FoundAt(const QString& path, const QString& preface)
{
    FoundJournal found{path, preface, {}, {}};
    QString error;
    found.contents = Journal::ReadAll(path, error);
    // Sets none exactly when the contents are missing, so a caller that finds none empty may
    // dereference contents.
    if (!found.contents)
        found.none = JournalAnswer{QStringLiteral("vorlane-logger: %1\n").arg(error), 1};
    return found;
}

} // namespace

FoundJournal FindJournal(const LoggerOptions& options)
{
    const JournalFiles files =
        JournalFiles::In(options.journalDirectory, JournalDestinationOf(options.connection));
    // A journal for exactly these options is final: if it cannot be read, its error is returned
    // and no other journal is tried.
    if (QFileInfo::exists(files.database))
        return FoundAt(files.database, {});
    const QStringList others = JournalsForTable(options.journalDirectory, options.connection.table);
    // Only a single match will do. With two or more journals for the table, nothing tells which is
    // meant, and the answer is the same as for none.
    if (others.size() != 1)
        return {{}, {}, {}, NoJournal(options, files)};
    return FoundAt(
        others.front(),
        QStringLiteral("No journal for exactly these options; the folder's only journal for table %1:\n")
            .arg(options.connection.table));
}

JournalAnswer DumpJournal(const LoggerOptions& options)
{
    const FoundJournal found = FindJournal(options);
    if (found.none)
        return *found.none;
    // The preface is empty for an exact match; otherwise it tells the operator that the journal
    // was found by its table.
    return {found.preface + Lines(found.path, *found.contents), 0};
}
