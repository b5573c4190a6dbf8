// One reading sent exactly once: marked, on disk, before its INSERT goes out.
#include "ReadingDelivery.h"

#include "NextCycle.h"
#include "ServerErrors.h"

ReadingDelivery::Sent ReadingDelivery::SendRecorded(JournalEntry* mark, const std::function<bool()>& insert,
                                                    const Reading* keptBeforeLock)
{
    if (!m_journal || mark == nullptr)
        return insert() ? Sent::Stored : Sent::Failed;
    // The mark that makes a repeat detectable is on disk before the INSERT
    // goes out, or the INSERT does not go out: the reading waits.
    if (const Sent marked = MarkBeforeSending(*mark, keptBeforeLock); marked != Sent::Stored)
        return marked;
    // Its stored mark is the caller's to write.
    if (insert()) {
        Wrote();
        return Sent::Stored;
    }
    return AfterFailedInsert(*mark);
}

// Stored here means marked, and the INSERT may go out.
ReadingDelivery::Sent ReadingDelivery::MarkBeforeSending(JournalEntry& mark, const Reading* keptBeforeLock)
{
    const std::optional<Bound> highest = BoundForSending();
    if (!highest) {
        Stop(ForNextCycle(m_table->ErrorText(), Waits::Reading));
        return Sent::NotSent;
    }
    const SendStamp stamp = Stamp(*highest);
    stamp.On(mark);
    const Journal::FirstSend marked =
        keptBeforeLock != nullptr
            ? m_journal->MarkSendingFirst(mark, *keptBeforeLock)
            : (m_journal->MarkSending(std::span(&mark, 1)) ? Journal::FirstSend::Marked
                                                           : Journal::FirstSend::Failed);
    switch (marked) {
    case Journal::FirstSend::Marked: break;
    case Journal::FirstSend::Failed:
        Stop(ForNextCycle(QStringLiteral("Journal: %1").arg(m_journal->Error()), Waits::Reading));
        return Sent::NotSent;
    case Journal::FirstSend::SentElsewhere:
        Stop(QStringLiteral("Journal: another program's cycle sent this reading and its answer was lost; "
                            "the next cycle settles it"));
        return Sent::SentElsewhere;
    case Journal::FirstSend::StoredElsewhere:
        AppendHeading(m_list, QStringLiteral("Journal: another program's cycle has stored this reading"));
        return Sent::StoredElsewhere;
    case Journal::FirstSend::SetAsideElsewhere:
        Stop(QStringLiteral("Journal: another program's cycle set this reading aside: the server refuses "
                            "its value"));
        return Sent::SetAsideElsewhere;
    }
    return StillInTime(stamp) ? Sent::Stored : Sent::NotSent;
}

ReadingDelivery::Sent ReadingDelivery::AfterFailedInsert(const JournalEntry& mark)
{
    // Ended by the server's limit: the table is busy (a backup, a lock);
    // the mark settles it once it is free, and nothing more is sent now.
    if (EndedAtTimeLimit(Failure())) {
        m_stopped = m_table->ErrorText();
        return Sent::Failed;
    }
    // Its answer lost: in doubt, and nothing goes in above it.
    if (!ServerRefused(Failure())) {
        m_stopped = ForNextCycle(m_table->ErrorText(), Waits::OneSentInDoubt);
        return Sent::Failed;
    }
    m_journal->MarkRefused(mark.number);
    return ValueRefused(Failure()) ? Sent::ValueRefused : Sent::Failed;
}
