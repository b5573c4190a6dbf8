#pragma once

#include "ActivityList.h"
#include "Clock.h"
#include "CycleOutcome.h"
#include "Journal.h"
#include "MemoryReadings.h"
#include "RecordTableClient.h"
#include "ServerCancel.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// Waiting readings go in by so many per statement: a year's backlog is
// stored by the first cycle that reaches the server.
inline constexpr int kReplayBatch = 5000;
// How long after its stamp (its S mark's time and the server's clock read
// with its bound) a statement may start: past it, it does not go out.
inline constexpr std::chrono::seconds kSendMargin{2};

// Takes one cycle's readings to the server exactly once, whatever is lost
// on the way: the reading is kept in the journal before the cycle waits on
// the server; each INSERT is marked, on disk, before it goes out; and a
// reading whose answer never came is settled later by what the table then
// holds, never by sending it blindly again. Without a journal the reading
// goes to the server as it is, or is lost.
// The rules alone: the journal and the record's table are its tools, and
// every rule that depends on time reads the clock given.
class ReadingDelivery {
public:
    ReadingDelivery(IActivityList& list, std::optional<Journal> journal, const ServerCancel* cancel,
                    const Clock& clock = Clock::System());

    // Where readings the journal cannot keep wait, for as long as the
    // program runs (see MemoryReadings); without it such a reading is kept
    // only if the server stores it at once.
    void SetMemory(MemoryReadings* memory) { m_memory = memory; }

    // What the journal finds on opening goes into the record's audit trail
    // too (see RecordSeal).
    void SetAudited(bool audited)
    {
        m_audited = audited;
        if (m_journal)
            m_journal->SetSealing(audited);
    }

    // How long a stored reading is held (see Journal::SetHold).
    void SetHold(std::chrono::seconds hold)
    {
        if (m_journal)
            m_journal->SetHold(hold);
    }

    // Keeps the cycle's reading, if it has one, and lists what keeping it
    // found; beforeFlush runs between its write and its flush and must not
    // wait. Call once, before anything that can wait on the server.
    void Keep(const Reading* reading, const std::function<void()>& beforeFlush);
    [[nodiscard]] bool Kept() const { return m_own.has_value(); }
    // Not kept by the journal, but in memory.
    [[nodiscard]] bool KeptInMemory() const { return m_ownInMemory.has_value(); }

    // The readings in doubt were sent on another server than this one (a
    // list's earlier choice, or unknown since the program started): their
    // statements cannot be seen here, so they wait out the write time
    // limit before they are settled.
    void SetSentElsewhere(bool elsewhere) { m_sentElsewhere = elsewhere; }

    // The table the statements go to, until Detach, and the server's name
    // (its address as the list gives it). What the last server was asked,
    // and why sending stopped there, holds for it alone.
    void Attach(RecordTableClient& table, const QString& server);
    // Notes where this server's writes went, for a list of servers.
    void Detach();

    // Why a server the record left for another must not take it yet: it
    // lacks the last write made since (see WriteHistory); empty when it may.
    // By its replication stream where the writes gave their place in it,
    // else by the newest held readings stored elsewhere since it was left.
    // A Galera node is not judged here.
    [[nodiscard]] QString WhyLeftBehind(RecordTableClient& table, const QString& server, bool galera);

    // Waits for the journal's cycle lock, so no other program sends the same
    // readings; false, listed, when the cycle must store nothing of the
    // journal's (error tells why).
    bool Lock(QString& error);
    // Stores the readings earlier cycles could not, oldest first, after
    // settling those whose answer was lost and making those the server lost
    // since it took them wait again. False when the cycle must send
    // nothing more: a reading in doubt is not settled yet, or the server
    // ended an INSERT at its time limit (the table is busy).
    bool Replay(CycleOutcome& outcome);
    // Why sending stopped this cycle (see Replay); empty while it may go on.
    [[nodiscard]] const QString& WhyStopped() const { return m_stopped; }

    // The cycle's part on a server attached: Lock, Replay, then the cycle's
    // own reading (outcome.notTaken empty), into outcome. A reading the
    // journal could not keep goes out even where the replay stopped, alone:
    // it waits nowhere else. False when nothing was sent, not locked.
    bool Deliver(const Reading& reading, CycleOutcome& outcome);

    // How the INSERT of the cycle's own reading went.
    enum class Sent {
        Stored,
        ValueRefused,
        Failed,
        NotSent,
        // Another program's cycle sent it, its answer lost: settled later.
        SentElsewhere,
        // Another program's cycle settled it: stored it, or set it aside
        // as one the server will never take.
        StoredElsewhere,
        SetAsideElsewhere,
    };
    [[nodiscard]] Sent SendOwn(const Reading& reading);
    // Marks the reading SendOwn stored as settled; runs while the server
    // lists the newest row.
    void ConfirmOwn();

    // The rows of the table on this server that hold these held readings
    // (oldest first), each claimed by one reading, as looking for held
    // readings matches them; nothing for a reading it lacks. Nothing at all
    // when the table cannot be read.
    [[nodiscard]] std::optional<std::vector<std::optional<RecordTableClient::Row>>>
    RowsHolding(std::span<const JournalEntry> held);
    // The journal, while the cycle holds its lock; else nothing.
    [[nodiscard]] Journal* LockedJournal() { return m_lock && m_journal ? &*m_journal : nullptr; }

    // Ends the cycle's use of the journal: tidied, and the counts of
    // readings still waiting and of those held given, as the journal holds
    // them.
    void Finish(CycleOutcome& outcome);

private:
    [[nodiscard]] bool Cancelled() const { return m_cancel != nullptr && m_cancel->Cancelled(); }
    // Whether the reading was taken for a list that shares a server with
    // this cycle's.
    [[nodiscard]] bool ForThisList(const JournalEntry& entry) const
    {
        return SharesAServer(entry.servers, m_journal->Servers());
    }
    // Lists what keeping found: notices, and the oldest dropped.
    void ListKeeping(const Journal::KeepOutcome& kept);
    // The cycle's reading, which the journal could not keep.
    void KeepInMemory(const Reading& reading);
    // Readings kept in memory go into a journal that can be written again.
    void TakeInFromMemory();
    // Sends the readings kept in memory, oldest first; false when sending
    // has to stop.
    bool DeliverFromMemory(CycleOutcome& outcome);
    bool SendFromMemory(JournalEntry& entry, CycleOutcome& outcome);
    bool StoredFromMemory(const JournalEntry& entry, CycleOutcome& outcome);
    // Forgets the statement a reading went out in, not its values.
    static void Unmark(JournalEntry& entry);
    // Notes in outcome that the last statement found the table needing
    // repair.
    void NameDamage(CycleOutcome& outcome) const;
    // The server's last error number, for the rules on failures.
    [[nodiscard]] unsigned int Failure() const { return m_table->ErrorNumber(); }

    // Gives a waiting reading the date and time it goes out with, once.
    void FixValues(JournalEntry& entry) const;
    // Whether the reading was taken in the boot the server's clock was read
    // in, so its age is known on the time since boot.
    [[nodiscard]] bool TakenThisBoot(const JournalEntry& entry) const;
    // The server's date and time at a client instant, by the clock read.
    [[nodiscard]] std::pair<QByteArray, QByteArray> ServerWallClock(std::int64_t clientMs) const;
    // The highest ID in the table, and the server's clock and start read
    // with it, asked without listing: any row an INSERT sent after this
    // makes lies above the ID, and a CURTIME() it runs is not before that
    // clock.
    struct Bound {
        RecordTableClient::Bound read;
        // When it was read, by the steady clock.
        std::chrono::steady_clock::time_point readAt;
    };
    [[nodiscard]] std::optional<Bound> HighestId();
    // The bound the held readings were checked with, while it is fresh
    // enough to stamp a statement with; read again otherwise.
    [[nodiscard]] std::optional<Bound> BoundForSending();
    // What the S mark of a reading about to go out above the bound holds,
    // and when (by the steady clock) it was stamped.
    struct SendStamp {
        Bound bound;
        std::int64_t utc;
        std::uint64_t thread;
        Clock::BootInstant boot;
        void On(JournalEntry& mark) const;
    };
    [[nodiscard]] SendStamp Stamp(const Bound& bound) const;
    // Whether the marks reached the disk soon enough after their stamp for
    // the statement to start within the margin its settlement allows; if
    // not, nothing goes out, and the readings wait as in doubt.
    bool StillInTime(const SendStamp& stamp);
    // Reads the server's clock, to date readings by it.
    bool ReadServerClock();

    // Marks the reading and sends it by insert; keptBeforeLock: the cycle's
    // own reading, kept before the cycle held the journal's cycle lock, so
    // another program may have sent it meanwhile.
    Sent SendRecorded(JournalEntry* mark, const std::function<bool()>& insert,
                      const Reading* keptBeforeLock = nullptr);
    // Marks the reading before it goes out; NotSent (listed) when it must not.
    Sent MarkBeforeSending(JournalEntry& mark, const Reading* keptBeforeLock);
    // What a failed INSERT of one reading leaves: in doubt, refused, or
    // refused for its value.
    Sent AfterFailedInsert(const JournalEntry& mark);
    // Nothing more goes out this cycle, and why, listed; false.
    bool Stop(const QString& why);
    // The same, the journal not read or written; or the server not answering.
    bool StopForJournal();
    bool StopForServer();
    // The readings waiting for this list, taken before the cycle's own, in
    // the order they go out: in doubt first, grouped by their statement.
    [[nodiscard]] std::optional<std::vector<JournalEntry>> WaitingInOrder();
    // One reading by itself, listed; false when the replay has to stop.
    bool ReplayOne(JournalEntry& entry, CycleOutcome& outcome);
    // Up to kReplayBatch readings in one statement. When the server refuses
    // it part way, the rows it stored are settled, the refused reading goes
    // by itself, and the rest in a batch again. False when the replay has
    // to stop.
    bool ReplayBatch(std::span<JournalEntry> batch, CycleOutcome& outcome);
    // After the server refused a batch sent above the bound part way.
    bool SettleRefusedBatch(std::uint64_t bound, std::span<JournalEntry> batch, CycleOutcome& outcome);
    // Where the server may have lost held readings (another server, or this
    // one started again since it took them), looks for them there: the
    // newest it lacks wait again, to go out with the readings waiting; a
    // gap before the newest it holds is listed and let go. False when the
    // cycle must send nothing.
    bool LookAtHeld(CycleOutcome& outcome);
    // Whether every held reading is tied to this server, since its start.
    [[nodiscard]] bool AllHeldHere(const Journal::HeldTies& ties) const;
    // The rows from the newest back to the oldest held reading's date, in
    // the order stored; nothing when the table cannot be read.
    [[nodiscard]] std::optional<std::vector<RecordTableClient::Row>>
    RowsSinceOldest(std::span<const JournalEntry> held);
    // Looks the held readings of this list up on this server and settles
    // what it lacks.
    bool LookUpHeld(std::vector<JournalEntry> held, CycleOutcome& outcome);
    // What looking found, for held readings in the order taken and whether
    // each was found: the newest missing wait again (with their values as
    // stored); the others missing are let go, and listed.
    struct HeldLook {
        std::vector<JournalEntry> waitAgain;
        std::vector<std::int64_t> letGo;
        QStringList missing;
    };
    [[nodiscard]] static HeldLook Sorted(std::span<const JournalEntry> held, const std::vector<bool>& found);
    // Notes that the last statement stored readings, and where it put them
    // in the server's replication stream.
    void Wrote();
    // Marks readings the server took as stored, held on this server, and
    // counts them; false, listed, when the journal could not be written.
    bool Stored(std::span<const JournalEntry> stored, CycleOutcome& outcome);
    // Readings whose statement (one INSERT, of one or many rows) went out
    // above the ID bound and whose answer never came: those the table holds
    // are settled, the others sent again. False when the replay has to stop.
    bool SettleInDoubt(std::uint64_t bound, std::span<JournalEntry> readings, CycleOutcome& outcome);
    // On a Galera node, reads wait until the node has applied every write
    // the cluster certified before them. False when the server refused.
    bool SeeCertifiedWrites();
    // Whether the statement that sent these readings may still run on the
    // server; nothing when the server cannot say.
    [[nodiscard]] std::optional<bool> MayStillRun(std::span<const JournalEntry> readings);
    // The server's wall clock (yyyy-MM-dd HH:mm:ss) within which a row the
    // server's clock dated can be this reading's; the second is empty where
    // nothing bounds it.
    [[nodiscard]] std::pair<QByteArray, QByteArray> SentWindow(const JournalEntry& entry) const;
    // The same for a held reading the server's clock dated, whose statement
    // was answered.
    [[nodiscard]] static std::pair<QByteArray, QByteArray> HeldWindow(const JournalEntry& entry);
    // Which of the readings the table holds above the bound, each matched
    // to a row of its own by what identifies it. Nothing if the table
    // cannot be read.
    [[nodiscard]] std::optional<std::vector<bool>> StoredOf(std::uint64_t bound,
                                                            std::span<const JournalEntry> readings);
    using Row = RecordTableClient::Row;
    // The rows from the newest back to those dated before since (or all).
    [[nodiscard]] std::optional<std::vector<Row>> RowsBackTo(RecordTableClient& table,
                                                             const QByteArray& since);
    // How many of the newest held readings another server than this one
    // holds the table lacks; nothing when it cannot be read.
    [[nodiscard]] std::optional<std::size_t> HeldLacking(RecordTableClient& table, const QString& server);
    // Which of the readings the rows hold, each claiming a row of its own.
    [[nodiscard]] std::vector<bool> Match(std::span<const Row> rows,
                                          std::span<const JournalEntry> readings) const;
    // The same, with the row each claimed (its index in rows).
    [[nodiscard]] std::vector<std::optional<std::size_t>> Claim(std::span<const Row> rows,
                                                                std::span<const JournalEntry> readings) const;

    // The readings found stored, and those not found.
    [[nodiscard]] static std::pair<std::vector<JournalEntry>, std::vector<JournalEntry>>
    SplitByStored(std::span<const JournalEntry> readings, const std::vector<bool>& stored);

    IActivityList& m_list;
    const ServerCancel* m_cancel;
    const Clock& m_clock;
    std::optional<Journal> m_journal;
    MemoryReadings* m_memory = nullptr;
    // The cycle's own reading, when memory holds it, and why the journal
    // failed this cycle.
    std::optional<std::int64_t> m_ownInMemory;
    QString m_journalFailure;
    std::optional<Journal::CycleLock> m_lock;
    RecordTableClient* m_table = nullptr;
    QString m_server;
    // The server's start, as the last bound read it; 0 when it cannot say.
    std::int64_t m_serverStart = 0;
    std::optional<Bound> m_bound;
    // The ID the first statement this cycle sent on this server went out
    // above.
    std::optional<std::uint64_t> m_sentAbove;
    // Something was stored on this server, the last at that GTID.
    bool m_wrote = false;
    QByteArray m_lastGtid;
    // The held readings this cycle made wait again, the server having lost
    // them.
    std::vector<std::int64_t> m_restoring;
    // The cycle's own reading: its number in the journal, how many waited
    // before it, its mark, and whether SendOwn stored it.
    std::optional<std::int64_t> m_own;
    JournalEntry m_ownMark;
    std::size_t m_waitingBefore = 0;
    bool m_ownStored = false;
    bool m_sentElsewhere = false;
    bool m_audited = false;
    bool m_seesCertifiedWrites = false;
    // Why nothing more goes out this cycle (see Replay); empty while
    // sending may go on.
    QString m_stopped;
    // The server's wall clock (as a plain date and time) and the client's,
    // in ms since the epoch, and the time since boot, when it was read.
    struct ServerClock {
        std::int64_t serverMs = 0;
        std::int64_t clientMs = 0;
        Clock::BootInstant boot;
    };
    std::optional<ServerClock> m_serverClock;
};
