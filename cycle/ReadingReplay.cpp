// Readings an earlier cycle could not store, sent oldest first, in batches.
#include "ReadingDelivery.h"

#include "NextCycle.h"
#include "ServerErrors.h"

#include <algorithm>

namespace {

RecordTableClient::Values ValuesOf(const JournalEntry& entry)
{
    return {entry.sentDate, entry.sentTime, entry.temperature};
}

// In the order taken; those in doubt grouped by the statement that sent
// them, first, so they are settled before anything else goes in above them.
bool GoesOutBefore(const JournalEntry& a, const JournalEntry& b)
{
    const auto instant = [](const JournalEntry& entry) {
        return entry.takenUtc
                   ? *entry.takenUtc
                   : QDateTime::fromString(entry.date + u'T' + entry.time, Qt::ISODate).toSecsSinceEpoch();
    };
    if (a.sentAfterId.has_value() != b.sentAfterId.has_value())
        return a.sentAfterId.has_value();
    if (a.sentAfterId)
        return std::pair(*a.sentAfterId, a.number) < std::pair(*b.sentAfterId, b.number);
    return instant(a) < instant(b);
}

} // namespace

std::optional<std::vector<JournalEntry>> ReadingDelivery::WaitingInOrder()
{
    std::optional<JournalContents> contents = m_journal->Load();
    if (!contents)
        return std::nullopt;
    // Readings kept while this cycle runs wait for the next one, so the
    // record stays in the order the readings were taken. Another list's
    // readings (a program sharing this journal with servers of its own) are
    // that list's to store.
    std::vector<JournalEntry> waiting;
    for (JournalEntry& entry : contents->waiting) {
        if ((!m_own || entry.number < *m_own) && ForThisList(entry))
            waiting.push_back(std::move(entry));
    }
    // Mostly in order already: a year's backlog is not moved for nothing.
    if (!std::is_sorted(waiting.begin(), waiting.end(), GoesOutBefore))
        std::stable_sort(waiting.begin(), waiting.end(), GoesOutBefore);
    return waiting;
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
    std::optional<std::vector<JournalEntry>> waiting = WaitingInOrder();
    if (!waiting)
        return StopForJournal();
    if (waiting->empty())
        return true;
    AppendHeading(m_list, QStringLiteral("Readings waiting for this server: %1").arg(waiting->size()));
    if (!m_table->StrictInserts() || !ReadServerClock())
        return StopForServer();
    auto next = waiting->begin();
    while (next != waiting->end() && next->sentAfterId && !Cancelled()) {
        const std::uint64_t bound = *next->sentAfterId;
        const auto end = std::find_if(
            next, waiting->end(), [bound](const JournalEntry& entry) { return entry.sentAfterId != bound; });
        if (!SettleInDoubt(bound, std::span(next, end), outcome))
            return m_stopped.isEmpty();
        next = end;
    }
    while (next != waiting->end() && !Cancelled()) {
        const auto end = next + std::min<std::ptrdiff_t>(kReplayBatch, waiting->end() - next);
        if (!ReplayBatch(std::span(next, end), outcome))
            return m_stopped.isEmpty();
        next = end;
    }
    return m_stopped.isEmpty();
}

bool ReadingDelivery::Stop(const QString& why)
{
    m_stopped = why;
    AppendHeading(m_list, m_stopped);
    return false;
}

bool ReadingDelivery::StopForJournal()
{
    return Stop(ForNextCycle(QStringLiteral("Journal: %1").arg(m_journal->Error()), Waits::Readings));
}

bool ReadingDelivery::StopForServer() { return Stop(ForNextCycle(m_table->ErrorText(), Waits::Readings)); }

bool ReadingDelivery::ReplayOne(JournalEntry& entry, CycleOutcome& outcome)
{
    FixValues(entry);
    const RecordTableClient::Values values = ValuesOf(entry);
    const Sent sent =
        SendRecorded(&entry, [this, &values] { return m_table->Insert(std::span(&values, 1)); });
    if (sent == Sent::Stored)
        return Stored(std::span(&entry, 1), outcome);
    if (sent == Sent::ValueRefused && m_journal->SetAside(entry, m_table->ErrorText())) {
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
        return StopForServer();
    const SendStamp stamp = Stamp(*highest);
    std::vector<RecordTableClient::Values> values;
    values.reserve(batch.size());
    for (JournalEntry& entry : batch) {
        FixValues(entry);
        stamp.On(entry);
        values.push_back(ValuesOf(entry));
    }
    if (!m_journal->MarkSending(batch))
        return StopForJournal();
    if (!StillInTime(stamp))
        return false;
    const bool sent = m_table->Insert(values);
    if (sent && m_table->RowsStored() > 0)
        Wrote();
    if (sent && m_table->RowsStored() == batch.size() && !m_table->Warned()) {
        AppendHeading(m_list,
                      QStringLiteral("%1 waiting reading(s) stored in one statement").arg(batch.size()));
        return Stored(batch, outcome);
    }
    AppendHeading(
        m_list,
        sent ? QStringLiteral("%1 waiting reading(s) sent in one statement, fewer stored").arg(batch.size())
             : m_table->ErrorText());
    // The connection went, or the table is busy: the marks settle them
    // later, and nothing goes in above them meanwhile.
    if (!sent && EndedAtTimeLimit(Failure())) {
        m_stopped = m_table->ErrorText(); // listed just above
        return false;
    }
    if (!sent && !ServerRefused(Failure()))
        return Stop(ForNextCycle(m_table->ErrorText(), Waits::SentInDoubt));
    return SettleRefusedBatch(highest->read.id, batch, outcome);
}

bool ReadingDelivery::SettleRefusedBatch(std::uint64_t bound, std::span<JournalEntry> batch,
                                         CycleOutcome& outcome)
{
    // Part may be in: this table does not roll back. What the table holds
    // is settled, the first reading not in goes by itself (set aside if the
    // server will never take it), the rest in a batch again.
    const std::optional<std::vector<bool>> stored = StoredOf(bound, batch);
    if (!stored)
        return Stop(ForNextCycle(m_table->ErrorText(), Waits::SentInDoubt));
    auto [done, rest] = SplitByStored(batch, *stored);
    if (!Stored(done, outcome))
        return false;
    if (rest.empty())
        return true;
    if (!ReplayOne(rest.front(), outcome))
        return false;
    return rest.size() == 1 || ReplayBatch(std::span(rest).subspan(1), outcome);
}
