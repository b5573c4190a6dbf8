// Readings the journal could not keep, held by the program: each goes out
// alone, outside any batch, marked in memory before it goes; one whose
// answer was lost is settled by what the table then holds, as the
// journal's are.
#include "ReadingDelivery.h"

#include "NextCycle.h"
#include "ServerErrors.h"

void ReadingDelivery::KeepInMemory(const Reading& reading)
{
    // Kept for Finish, which reports it when the memory gives no reason of its own.
    m_journalFailure = m_journal->Failure();
    if (m_memory == nullptr) {
        AppendHeading(m_list, QStringLiteral("Journal: %1; this reading is kept only if the server stores "
                                             "it now")
                                  .arg(m_journal->Error()));
        return;
    }
    const MemoryReadings::Added added =
        m_memory->Add(reading, m_journal->Path(), m_journal->Servers(), m_journal->Failure());
    // Lets StoredFromMemory tell the cycle's own reading from those of earlier cycles.
    m_ownInMemory = added.number;
    AppendHeading(m_list, QStringLiteral("Journal: %1; this reading is kept in memory until the journal or "
                                         "a server takes it")
                              .arg(m_journal->Error()));
    if (added.droppedOldest > 0)
        AppendHeading(m_list, QStringLiteral("Memory full: the %1 oldest reading(s) kept in memory only "
                                             "dropped (it holds %2, a week at the interval)")
                                  .arg(added.droppedOldest)
                                  .arg(m_memory->Capacity()));
}

void ReadingDelivery::TakeInFromMemory()
{
    if (m_memory == nullptr)
        return;
    // All, not Sendable: readings a server refused for their value must reach the journal too, as
    // only there can they be set aside.
    const std::vector<JournalEntry> held = m_memory->All(m_journal->Path());
    if (held.empty())
        return;
    const Journal::KeepOutcome taken = m_journal->TakeIn(held);
    ListKeeping(taken);
    // Without a number nothing is removed, so every reading stays in memory for a later try.
    if (!taken.number) {
        m_journalFailure = m_journal->Failure();
        return;
    }
    // Removed by number rather than by emptying the store: another thread may have added a reading
    // since the copy was made, and the journal does not have that one.
    std::vector<std::int64_t> numbers;
    numbers.reserve(held.size());
    for (const JournalEntry& entry : held)
        numbers.push_back(entry.number);
    m_memory->Remove(numbers);
    AppendHeading(m_list, QStringLiteral("Journal: written again; %1 reading(s) kept in memory only taken "
                                         "into it")
                              .arg(held.size()));
}

// Returns true when there is nothing to send or every reading was dealt with, and false once the
// sending has to stop; the readings not reached stay held as they are.
bool ReadingDelivery::DeliverFromMemory(CycleOutcome& outcome)
{
    if (m_memory == nullptr || !m_journal)
        return true;
    std::vector<JournalEntry> readings = m_memory->Sendable(m_journal->Path());
    if (readings.empty())
        return true;
    AppendHeading(m_list, QStringLiteral("Readings kept in memory only: %1").arg(readings.size()));
    // The clock is read once for each server attached, because FixValues needs it to date the
    // rows.
    if (!m_table->StrictInserts() || (!m_serverClock && !ReadServerClock()))
        return StopForServer();
    for (JournalEntry& entry : readings) {
        if (Cancelled() || !SendFromMemory(entry, outcome))
            return false;
    }
    return true;
}

bool ReadingDelivery::SendFromMemory(JournalEntry& entry, CycleOutcome& outcome)
{
    // A mark left from an earlier attempt means its answer never came. If the table holds the row,
    // the reading is done; if it is surely missing, it is sent again; if neither can be told, it
    // waits. An unknown state of the old statement counts as doubt, just as a running one does.
    if (entry.sentAfterId) {
        const std::span one(&entry, 1);
        const std::optional<bool> running = MayStillRun(one);
        const std::optional<std::vector<bool>> stored =
            running == false && SeeCertifiedWrites() ? StoredOf(*entry.sentAfterId, one) : std::nullopt;
        if (!stored)
            return Stop(running == true ? QStringLiteral("A reading kept in memory only is in doubt: the "
                                                         "statement that sent it may still run; it waits "
                                                         "for the next cycle")
                                        : ForNextCycle(m_table->ErrorText(), Waits::InDoubt));
        if (stored->front())
            return StoredFromMemory(entry, outcome);
        // Clears this copy only. If no bound can be read below, the held reading keeps its old
        // mark and is settled again next time.
        Unmark(entry);
    }
    // Values fixed for an earlier attempt stay as they were, so a reading sent twice carries the
    // same date and time both times.
    FixValues(entry);
    const std::optional<Bound> highest = BoundForSending();
    if (!highest)
        return StopForServer();
    // The mark must be in memory before the insert goes: if the answer is lost, the next cycle
    // looks for the row above this ID. With a highest ID of 500, a row that got in lies above 500.
    Stamp(*highest).On(entry);
    m_memory->Update(entry);
    const RecordTableClient::Values values{entry.sentDate, entry.sentTime, entry.temperature};
    if (m_table->Insert(std::span(&values, 1)) && m_table->RowsStored() == 1) {
        Wrote();
        return StoredFromMemory(entry, outcome);
    }
    // Its answer lost, or ended at the limit: in doubt, settled later.
    if (!ServerRefused(Failure()) || EndedAtTimeLimit(Failure()))
        return Stop(ForNextCycle(m_table->ErrorText(), Waits::OneSentInDoubt));
    // Refused: nothing of it is in, nor of an earlier statement, which was
    // settled as missing before this one went.
    Unmark(entry);
    // The held copy must lose its mark too, or the next cycle would try to settle a statement
    // already known to have stored nothing.
    m_memory->Update(entry);
    // Another kind of refusal would meet the next readings as well, so the sending stops and this
    // one stays sendable. A refused value concerns this reading alone, and the loop goes on.
    if (!ValueRefused(Failure()))
        return StopForServer();
    m_memory->Refuse(entry.number);
    AppendHeading(m_list, QStringLiteral("Refused for its value: %1 %2 '%3' waits in memory to be set "
                                         "aside once the journal can be written")
                              .arg(entry.date, entry.time, entry.temperature));
    return true;
}

// Works on the caller's copy; the held reading changes only with the next Update.
void ReadingDelivery::Unmark(JournalEntry& entry)
{
    // The values it went out with stay: a row of them is this reading's.
    entry.sentAfterId.reset();
    entry.sentUtc.reset();
    entry.sentOnThread.reset();
    entry.sentBoot.clear();
    entry.sentBootMs.reset();
    entry.sentServerStart.reset();
    entry.sentServerClock.clear();
}

bool ReadingDelivery::StoredFromMemory(const JournalEntry& entry, CycleOutcome& outcome)
{
    m_memory->Remove(std::span(&entry.number, 1));
    // With three held and the newest the cycle's own, storing all of them sets own to Stored and
    // adds 2 to replayed.
    if (entry.number == m_ownInMemory)
        outcome.own = CycleOutcome::Own::Stored;
    else
        ++outcome.replayed;
    AppendHeading(
        m_list,
        QStringLiteral("Stored from memory: %1 %2 '%3'").arg(entry.date, entry.time, entry.temperature));
    return true;
}
