// Readings an earlier cycle could not store, sent oldest first, in batches.
#include "ReadingDelivery.h"

#include "RecordTable.h"
#include "ServerProbe.h"

#include <mysqld_error.h>

#include <algorithm>

namespace {

const QByteArray kReplayPrefix = "INSERT INTO web_temperature1(ID,date,time,temperature) ";

} // namespace

QByteArray ReadingDelivery::ReplayStatement(const JournalEntry& entry) const
{
    return ForTable(kReplayPrefix, m_table) + "VALUES (" + Values(entry) + ")";
}

bool ReadingDelivery::Replay(CycleOutcome& outcome)
{
    if (!m_lock)
        return true;
    if (!LookAtHeld(outcome))
        return false;
    // Without a number for this reading every waiting one is older.
    if (m_waitingBefore == 0 && m_own)
        return true;
    // Unread, the journal may hold readings in doubt: nothing goes above.
    std::optional<JournalContents> contents = m_journal->Load();
    if (!contents)
        return HoldForJournal();
    // Readings kept while this cycle runs wait for the next one, so the
    // record stays in the order the readings were taken.
    std::vector<JournalEntry> waiting;
    // Another list's readings (a program sharing this journal with servers
    // of its own) are that list's to store.
    for (JournalEntry& entry : contents->pending) {
        if ((!m_own || entry.number < *m_own) && ForThisList(entry))
            waiting.push_back(std::move(entry));
    }
    if (waiting.empty())
        return true;
    // In the order taken; those in doubt grouped by the statement that sent
    // them, and settled first, before anything else goes in above them.
    const auto instant = [](const JournalEntry& entry) {
        return entry.takenUtc
                   ? *entry.takenUtc
                   : QDateTime::fromString(entry.date + u'T' + entry.time, Qt::ISODate).toSecsSinceEpoch();
    };
    const auto before = [&instant](const JournalEntry& a, const JournalEntry& b) {
        if (a.sentAfterId.has_value() != b.sentAfterId.has_value())
            return a.sentAfterId.has_value();
        if (a.sentAfterId)
            return std::pair(*a.sentAfterId, a.number) < std::pair(*b.sentAfterId, b.number);
        return instant(a) < instant(b);
    };
    // Mostly in order already: a year's backlog is not moved for nothing.
    if (!std::is_sorted(waiting.begin(), waiting.end(), before))
        std::stable_sort(waiting.begin(), waiting.end(), before);

    AppendHeading(m_list, QStringLiteral("Readings waiting for this server: %1").arg(waiting.size()));
    // A statement of many rows into this table, refused at a later row,
    // would otherwise store a truncated value there and go on; strict for
    // every table, it stops at that row instead.
    const QByteArray strict = "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')";
    if (!Query(m_DbHandle, strict) || !ReadServerClock())
        return Hold(QStringLiteral("%1; the readings wait for the next cycle").arg(m_runner.ErrorText()));
    auto next = waiting.begin();
    while (next != waiting.end() && next->sentAfterId && !Cancelled()) {
        const std::uint64_t bound = *next->sentAfterId;
        const auto end = std::find_if(
            next, waiting.end(), [bound](const JournalEntry& entry) { return entry.sentAfterId != bound; });
        if (!SettleInDoubt(bound, std::span(next, end), outcome))
            return m_held.isEmpty();
        next = end;
    }
    while (next != waiting.end() && !Cancelled()) {
        const auto end = next + std::min<std::ptrdiff_t>(kReplayBatch, waiting.end() - next);
        if (!ReplayBatch(std::span(next, end), outcome))
            return m_held.isEmpty();
        next = end;
    }
    return m_held.isEmpty();
}

bool ReadingDelivery::Hold(const QString& why)
{
    m_held = why;
    AppendHeading(m_list, m_held);
    return false;
}

bool ReadingDelivery::HoldForJournal()
{
    return Hold(QStringLiteral("Journal: %1; the readings wait for the next cycle").arg(m_journal->Error()));
}

bool ReadingDelivery::ReplayOne(JournalEntry& entry, CycleOutcome& outcome)
{
    FixValues(entry);
    const Sent sent = SendRecorded(&entry, ReplayStatement(entry));
    if (sent == Sent::Stored)
        return Stored(std::span(&entry, 1), outcome);
    if (sent == Sent::ValueRefused && m_journal->SetAside(entry, m_runner.ErrorText())) {
        // The server will never take it: kept for the operator, and the
        // readings behind it go on.
        ++outcome.setAside;
        AppendHeading(m_list, QStringLiteral("Set aside in %1: %2 %3 '%4'")
                                  .arg(m_journal->SetAsidePath(), entry.date, entry.time, entry.temperature));
        return true;
    }
    // Any other failure stops the replay: the following readings stay in
    // order behind the one that did not go in.
    return false;
}

bool ReadingDelivery::ReplayBatch(std::span<JournalEntry> batch, CycleOutcome& outcome)
{
    if (batch.size() == 1)
        return ReplayOne(batch.front(), outcome);
    // Marked, on disk, before the statement goes out: whatever becomes of
    // it, each of them is settled later by what the table then holds.
    const std::optional<Bound> highest = BoundForSending();
    if (!highest)
        return Hold(QStringLiteral("%1; the readings wait for the next cycle").arg(m_runner.ErrorText()));
    const SendStamp stamp = Stamp(*highest);
    std::vector<std::int64_t> numbers;
    QByteArray statement = ForTable(kReplayPrefix, m_table) + "VALUES ";
    for (JournalEntry& entry : batch) {
        FixValues(entry);
        stamp.On(entry);
        numbers.push_back(entry.number);
        statement += (numbers.size() > 1 ? ",(" : "(") + Values(entry) + ")";
    }
    if (!m_journal->MarkSending(batch))
        return HoldForJournal();
    if (!StillInTime(stamp))
        return false;
    const QByteArray limited = m_runner.Limited(statement);
    const bool sent = Query(m_DbHandle, limited);
    if (sent && mysql_affected_rows(m_DbHandle) > 0)
        Wrote();
    if (sent && mysql_affected_rows(m_DbHandle) == numbers.size() && mysql_warning_count(m_DbHandle) == 0) {
        AppendHeading(m_list,
                      QStringLiteral("%1 waiting reading(s) stored in one statement").arg(numbers.size()));
        return Stored(batch, outcome);
    }
    AppendHeading(
        m_list,
        sent ? QStringLiteral("%1 waiting reading(s) sent in one statement, fewer stored").arg(numbers.size())
             : m_runner.ErrorText());
    if (!sent && m_runner.LastFailureWasTimeLimit())
        m_held = m_runner.ErrorText(); // the table is held
    // The connection went, or the table is held: the marks settle them
    // later, and nothing goes in above them meanwhile.
    if (!sent && !m_runner.LastFailureWasRefusal())
        return Hold(QStringLiteral("%1; the readings sent are in doubt, settled by the next cycle")
                        .arg(m_runner.ErrorText()));
    if (!sent && !m_held.isEmpty())
        return false;
    // Part may be in: this table does not roll back. What the table holds
    // is settled, the first reading not in goes by itself (set aside if the
    // server will never take it), the rest in a batch again.
    const std::optional<std::vector<bool>> stored = StoredOf(highest->id, batch);
    if (!stored)
        return Hold(QStringLiteral("%1; the readings sent are in doubt, settled by the next cycle")
                        .arg(m_runner.ErrorText()));
    auto [done, rest] = SplitByStored(batch, *stored);
    if (!Stored(done, outcome))
        return false;
    if (rest.empty())
        return true;
    if (!ReplayOne(rest.front(), outcome))
        return false;
    return rest.size() == 1 || ReplayBatch(std::span(rest).subspan(1), outcome);
}
