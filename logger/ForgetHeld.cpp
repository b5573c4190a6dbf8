#include "JournalDump.h"

#include "WhoRuns.h"

#include "Journal.h"
#include "JournalDestinationOf.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace {

// A running logger's cycle holds the lock for as long as it sends; its
// time-outs end that well within this.
constexpr int kLockWaitMs = 120'000;

} // namespace

JournalAnswer ForgetHeld(const LoggerOptions& options)
{
    const JournalDestination destination = JournalDestinationOf(options.connection);
    const JournalFiles files = JournalFiles::In(options.journalDirectory, destination);
    if (!QFileInfo::exists(files.database))
        return NoJournal(options, files);
    Journal journal(options.journalDirectory, destination);
    const QDeadlineTimer deadline(kLockWaitMs);
    const std::optional<Journal::CycleLock> lock =
        journal.LockForCycle([&deadline] { return !deadline.hasExpired(); });
    if (!lock)
        return {deadline.hasExpired()
                    ? QStringLiteral("vorlane-logger: a cycle of this record still runs after %1 s; nothing "
                                     "forgotten, try again\n")
                          .arg(kLockWaitMs / 1000)
                    : QStringLiteral("vorlane-logger: %1\n").arg(journal.Error()),
                1};
    const QString who = WhoRuns(QStringLiteral("vorlane-logger --forget-held"));
    const std::optional<std::int64_t> forgotten = journal.ForgetHeld([&who](std::int64_t count) {
        return QStringLiteral("forgot %1 held reading(s) at the operator's request (%2): the record was "
                              "emptied or made anew")
            .arg(QString::number(count), who);
    });
    if (!forgotten)
        return {QStringLiteral("vorlane-logger: %1\n").arg(journal.Error()), 1};
    return {QStringLiteral("Forgot %1 held reading(s) of table %2 in %3: none will be stored again.\n")
                .arg(*forgotten)
                .arg(options.connection.table, files.database),
            0};
}
