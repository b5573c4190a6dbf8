#include "ReadingDelivery.h"

#include "NextCycle.h"
#include "ServerErrors.h"
#include "WallClock.h"

#include <QDateTime>

#include <algorithm>
#include <tuple>

ReadingDelivery::ReadingDelivery(IActivityList& list, std::optional<Journal> journal,
                                 const ServerCancel* cancel, const Clock& clock)
    : m_list(list)
    , m_cancel(cancel)
    , m_clock(clock)
    , m_journal(std::move(journal))
{
    if (m_journal)
        m_journal->SetClock(clock);
}

void ReadingDelivery::Keep(const Reading* reading, const std::function<void()>& beforeFlush)
{
    if (!m_journal)
        return;
    // Those kept in memory go first: the journal holds them in the order
    // they were taken.
    TakeInFromMemory();
    if (reading != nullptr) {
        const Journal::KeepOutcome kept = m_journal->Keep(*reading, beforeFlush);
        ListKeeping(kept);
        if (!kept.number)
            KeepInMemory(*reading);
        m_own = kept.number;
        m_waitingBefore = kept.waitingBefore;
    }
    // Without a reading kept, the count of those waiting is read.
    if (!m_own)
        m_waitingBefore = m_journal->Waiting().value_or(0);
}

void ReadingDelivery::ListKeeping(const Journal::KeepOutcome& kept)
{
    QStringList lines;
    for (const QString& notice : kept.notices)
        lines << QStringLiteral("Journal: %1").arg(notice);
    if (kept.droppedOldest > 0)
        lines << QStringLiteral("Journal full: the %1 oldest reading(s) dropped").arg(kept.droppedOldest);
    for (const QString& line : lines) {
        AppendHeading(m_list, line);
        // A journal moved aside or taken in, readings dropped: in the
        // audit trail too, where the record is sealed.
        if (m_audited && m_journal)
            m_journal->NoteEvent(line);
    }
}

bool ReadingDelivery::Lock(QString& error)
{
    if (!m_journal)
        return true;
    // Settling a reading in doubt rests on its statement ending on the
    // server before the client stops waiting for it.
    if (!m_table->LimitWrites()) {
        error = ForNextCycle(m_table->ErrorText(), Waits::Readings);
        AppendHeading(m_list, error);
        return false;
    }
    // Another program sending the same journal's readings: wait until it
    // has done, so no reading goes out twice.
    // Held once for the whole cycle, whichever servers of the list it tries.
    if (!m_lock)
        m_lock = m_journal->LockForCycle([this] { return !Cancelled(); });
    // Unlocked, another program's cycle could send the same readings: they
    // wait for a cycle that can lock, and so does this one's if the journal
    // kept it. One the journal could not keep goes to the server as it is.
    if (m_lock || !m_own)
        return true;
    error = Cancelled()
                ? QStringLiteral("Cancelled while another program's cycle sent readings")
                : ForNextCycle(QStringLiteral("Journal: %1").arg(m_journal->Error()), Waits::Readings);
    AppendHeading(m_list, error);
    return false;
}

void ReadingDelivery::Attach(RecordTableClient& table, const QString& server)
{
    m_table = &table;
    m_server = server;
    m_stopped.clear();
    m_seesCertifiedWrites = false;
    m_serverClock.reset();
    m_bound.reset();
    m_sentAbove.reset();
    m_serverStart = 0;
    m_wrote = false;
    m_lastGtid.clear();
}

bool ReadingDelivery::Deliver(const Reading& reading, CycleOutcome& outcome)
{
    if (!Lock(outcome.error))
        return false;
    const bool replayed = Replay(outcome);
    NameDamage(outcome);
    // Only this program holds them: they go out whatever stopped the
    // replay, the cycle's own among them when the journal could not keep it.
    DeliverFromMemory(outcome);
    NameDamage(outcome);
    const bool own = outcome.notTaken.isEmpty();
    if (own && KeptInMemory()) {
        if (!outcome.OwnStored())
            outcome.error = !outcome.tableDamage.isEmpty() ? outcome.tableDamage
                            : m_stopped.isEmpty()          ? m_table->ErrorText()
                                                           : m_stopped;
        else if (!replayed)
            AppendHeading(m_list,
                          QStringLiteral("Stored by itself: the waiting readings wait for the next cycle"));
        return true;
    }
    if (!own || (!replayed && Kept())) {
        if (!replayed)
            outcome.error = outcome.tableDamage.isEmpty() ? m_stopped : outcome.tableDamage;
        AppendHeading(m_list,
                      own ? QStringLiteral("The reading waits for the next cycle") : outcome.notTaken);
        return true;
    }
    const Sent sent = SendOwn(reading);
    NameDamage(outcome);
    // Stored by another program counts as stored; set aside by it, the
    // reading is kept for the operator, as one refused here would be.
    if (sent == Sent::Stored || sent == Sent::StoredElsewhere)
        outcome.own = CycleOutcome::Own::Stored;
    if (!outcome.tableDamage.isEmpty() && !outcome.OwnStored())
        outcome.error = outcome.tableDamage;
    else if (sent == Sent::Failed || sent == Sent::ValueRefused)
        outcome.error = m_table->ErrorText();
    else if (sent != Sent::Stored && sent != Sent::StoredElsewhere)
        outcome.error = m_stopped;
    else if (!replayed)
        AppendHeading(m_list,
                      QStringLiteral("Stored by itself: the waiting readings wait for the next cycle"));
    return true;
}

void ReadingDelivery::NameDamage(CycleOutcome& outcome) const
{
    // The readings wait as for any refusal; what the operator must do is
    // said in the server's words.
    if (TableNeedsRepair(Failure(), m_table->ErrorText()))
        outcome.tableDamage = QStringLiteral("the table %1 needs REPAIR TABLE (the server says: %2)")
                                  .arg(m_table->Name(), m_table->ErrorText());
}

ReadingDelivery::Sent ReadingDelivery::SendOwn(const Reading& reading)
{
    m_ownMark = {};
    m_ownMark.number = m_own.value_or(0);
    m_ownMark.takenUtc = reading.taken.toSecsSinceEpoch();
    const Sent sent = SendRecorded(
        m_own ? &m_ownMark : nullptr, [this, &reading] { return m_table->InsertNow(reading.temperature); },
        &reading);
    m_ownStored = sent == Sent::Stored && m_journal && m_own;
    return sent;
}

void ReadingDelivery::ConfirmOwn()
{
    // Held by the server's clock as the bound read it: its CURTIME() is a
    // moment after.
    if (m_ownStored)
        m_journal->MarkStored(std::span(&m_ownMark, 1), m_server, m_serverStart);
}

void ReadingDelivery::Wrote()
{
    m_wrote = true;
    m_lastGtid = m_table->LastWriteGtid();
}

void ReadingDelivery::Detach()
{
    // Only a list has servers to leave; one server's record keeps no history.
    if (std::exchange(m_wrote, false) && m_journal && m_journal->Servers().contains(u',') &&
        !m_journal->NoteWrite(m_server, m_lastGtid))
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(m_journal->Error()));
    m_table = nullptr;
}

bool ReadingDelivery::Stored(std::span<const JournalEntry> stored, CycleOutcome& outcome)
{
    if (stored.empty())
        return true;
    if (!m_journal->MarkStored(stored, m_server, m_serverStart))
        return Stop(
            ForNextCycle(QStringLiteral("Journal: %1").arg(m_journal->Error()), Waits::StoredToSettle));
    outcome.replayed += static_cast<int>(stored.size());
    outcome.restored += static_cast<int>(std::ranges::count_if(stored, [this](const JournalEntry& entry) {
        return std::ranges::find(m_restoring, entry.number) != m_restoring.end();
    }));
    return true;
}

void ReadingDelivery::Finish(CycleOutcome& outcome)
{
    m_lock.reset();
    if (!m_journal)
        return;
    if (!m_journal->Tidy())
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(m_journal->Error()));
    if (outcome.restored > 0)
        AppendHeading(m_list, QStringLiteral("%1 reading(s) the server had lost stored again on %2 (a table "
                                             "emptied on purpose keeps them out with vorlane-logger "
                                             "--forget-held)")
                                  .arg(outcome.restored)
                                  .arg(outcome.restoredOn));
    // As the journal holds them: a reading dropped to stay within its
    // capacity, or stored by another program meanwhile, is not counted.
    if (const std::optional<std::size_t> waiting = m_journal->Waiting())
        outcome.waiting = static_cast<int>(*waiting);
    if (m_memory != nullptr) {
        outcome.memoryOnly = static_cast<int>(m_memory->Count());
        if (outcome.memoryOnly > 0)
            outcome.journalFailure = m_memory->Why();
    }
    if (outcome.journalFailure.isEmpty())
        outcome.journalFailure = m_journalFailure;
    // Counted as the cycle left the file: known to the process, not read again.
    if (const std::optional<Journal::HeldTies> ties = m_journal->Ties())
        outcome.held = static_cast<int>(ties->count);
}

void ReadingDelivery::FixValues(JournalEntry& entry) const
{
    if (!entry.sentDate.isEmpty())
        return;
    // The record keeps the server's clock: a reading whose instant is known
    // carries the server's date and time of that instant (its clock now,
    // less the reading's age), whatever the server's time zone and however
    // far off the client's clock. One kept before instants were written has
    // only the client's.
    // Its age is counted on the time since boot where it was taken in this
    // boot: a wall clock set meanwhile moves no reading.
    if (m_serverClock && TakenThisBoot(entry)) {
        const std::int64_t ageMs = m_serverClock->boot.ms - *entry.takenBootMs;
        std::tie(entry.sentDate, entry.sentTime) = ServerWallClock(m_serverClock->clientMs - ageMs);
        return;
    }
    if (entry.takenUtc && m_serverClock) {
        // Aimed at the middle of the second it was taken, so the time the
        // clock's answer took cannot move it to the next or the previous.
        std::tie(entry.sentDate, entry.sentTime) = ServerWallClock(*entry.takenUtc * 1000 + 500);
        return;
    }
    entry.sentDate = entry.date.toLatin1();
    entry.sentTime = entry.time.toLatin1();
}

bool ReadingDelivery::TakenThisBoot(const JournalEntry& entry) const
{
    return m_serverClock && !m_serverClock->boot.boot.empty() && entry.takenBootMs &&
           entry.takenBoot == QByteArrayView(m_serverClock->boot.boot);
}

std::pair<QByteArray, QByteArray> ReadingDelivery::ServerWallClock(std::int64_t clientMs) const
{
    const std::int64_t serverMs = m_serverClock->serverMs - (m_serverClock->clientMs - clientMs);
    // Whole seconds, rounded down also before the epoch.
    return DateAndTimeText(serverMs >= 0 ? serverMs / 1000 : (serverMs - 999) / 1000);
}

bool ReadingDelivery::ReadServerClock()
{
    const std::optional<std::int64_t> serverNow = m_table->ServerClockMs();
    if (!serverNow)
        return false;
    m_serverClock = ServerClock{*serverNow, m_clock.WallMilliseconds(), m_clock.SinceBoot()};
    return true;
}

std::optional<ReadingDelivery::Bound> ReadingDelivery::HighestId()
{
    std::optional<RecordTableClient::Bound> read = m_table->HighestId();
    if (!read)
        return std::nullopt;
    m_serverStart = read->serverStart.value_or(0);
    return Bound{std::move(*read), m_clock.Steady()};
}

std::optional<ReadingDelivery::Bound> ReadingDelivery::BoundForSending()
{
    // Read just before, by the look at the held readings: the same query,
    // not asked twice. Any row sent after it still lies above its ID, and
    // the statement's stamp counts from when it was read.
    constexpr auto kFresh = std::chrono::milliseconds(500);
    std::optional<Bound> bound = std::exchange(m_bound, std::nullopt);
    if (!bound || m_clock.Steady() - bound->readAt >= kFresh)
        bound = HighestId();
    // Whatever this cycle stores lies above the first of them.
    if (bound && !m_sentAbove)
        m_sentAbove = bound->read.id;
    return bound;
}

ReadingDelivery::SendStamp ReadingDelivery::Stamp(const Bound& bound) const
{
    return {bound, m_clock.WallSeconds(), m_table->ThreadId(), m_clock.SinceBoot()};
}

void ReadingDelivery::SendStamp::On(JournalEntry& mark) const
{
    mark.sentAfterId = bound.read.id;
    mark.sentUtc = utc;
    mark.sentOnThread = thread;
    mark.sentBoot = QByteArray::fromStdString(boot.boot);
    mark.sentBootMs = boot.boot.empty() ? std::nullopt : std::optional(boot.ms);
    mark.sentServerStart = bound.read.serverStart;
    // Only where the server's clock dates the row.
    mark.sentServerClock = mark.sentDate.isEmpty() ? bound.read.serverClock : QByteArray();
}

bool ReadingDelivery::StillInTime(const SendStamp& stamp)
{
    const auto marking = m_clock.Steady() - stamp.bound.readAt;
    if (marking <= kSendMargin)
        return true;
    return Stop(QStringLiteral("Journal: marking took %1 ms, past the %2 s a statement may start after its "
                               "stamp; nothing is sent, and the readings marked wait for the next cycle")
                    .arg(std::chrono::duration_cast<std::chrono::milliseconds>(marking).count())
                    .arg(kSendMargin.count()));
}
