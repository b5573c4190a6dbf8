/*
 * Drops the held readings of a journal at the operator's request. It finds the journal, waits for
 * the cycle lock, has the readings forgotten with a line for the audit trail, and returns the text
 * and exit code to show.
 */
#include "JournalDump.h"

#include "WhoRuns.h"

#include "Journal.h"

#include <QDeadlineTimer>

namespace {

// A running logger's cycle holds the lock for as long as it sends; its
// time-outs end that well within this.
constexpr int kLockWaitMs = 120'000;

} // namespace

JournalAnswer ForgetHeld(const LoggerOptions& options)
{
    const FoundJournal found = FindJournal(options);
    if (found.none)
        return *found.none;
    // The destination comes from the journal itself, since FindJournal may have found it by its
    // table alone. The contents are there whenever none is empty.
    Journal journal = Journal::At(found.path, found.contents->destination);
    const QDeadlineTimer deadline(kLockWaitMs);
    const std::optional<Journal::CycleLock> lock =
        journal.LockForCycle([&deadline] { return !deadline.hasExpired(); });
    // Without the lock, an expired deadline means a cycle was still running; otherwise the
    // journal's own error is the reason.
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
    // Only an empty result is a failure; a count of 0 is reported as success.
    if (!forgotten)
        return {QStringLiteral("vorlane-logger: %1\n").arg(journal.Error()), 1};
    return {found.preface +
                QStringLiteral("Forgot %1 held reading(s) of table %2 in %3: none will be stored again.\n")
                    .arg(*forgotten)
                    .arg(options.connection.table, found.path),
            0};
}
