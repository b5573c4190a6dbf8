#pragma once

#include "AlarmEvent.h"
#include "Clock.h"
#include "CycleLock.h"
#include "JournalDestination.h"
#include "JournalEntry.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class JournalDatabase;
class Statement;

// Where readings wait until the server has them: one SQLite database per
// destination (see JournalFiles), owner-only, in the folder given. Every
// call is one transaction, so a crash leaves each step done or not done,
// never half; two programs on one journal are kept apart by SQLite's locks,
// and a cycle that stores readings holds CycleLock besides, for as long as
// it sends them.
class Journal {
public:
    // A leap year of five-minute readings, so a year's outage loses none;
    // past that the oldest are dropped.
    static constexpr std::size_t kCapacity = std::size_t{366} * 288;

    Journal(const QString& directory, const JournalDestination& destination);
    // The journal file at path, found among a folder's journals by what it
    // is for (see ReadAll), for an operator's act on it.
    [[nodiscard]] static Journal At(const QString& path, const QString& description);
    ~Journal();
    Journal(Journal&&) noexcept;
    Journal& operator=(Journal&&) noexcept;

    // How long a reading stays in the journal once the server has it,
    // counted from when it was taken: a server that loses it meanwhile (a
    // power cut, a replica promoted before it had it) can be given it again.
    // Held readings past it go at the next Tidy; none turns holding off.
    static constexpr std::chrono::seconds kDefaultHold{24 * 60 * 60};
    void SetHold(std::chrono::seconds hold)
    {
        m_hold = hold;
        m_tidied = false;
    }

    // The record is sealed from this journal (see JournalSeal.cpp): a stored
    // reading stays held until the server has its seal, whatever the hold,
    // so a backlog older than the hold is sealed too.
    void SetSealing(bool sealing) { m_sealing = sealing; }

    // The clock marks and holds are dated by; the system's unless given.
    // It must outlive the journal.
    void SetClock(const Clock& clock) { m_clock = &clock; }

    [[nodiscard]] const QString& Path() const { return m_files.database; }
    // The servers its readings are kept for (see JournalEntry::servers):
    // two programs with unrelated lists of servers may share one journal.
    [[nodiscard]] const QString& Servers() const { return m_destination.servers; }
    // Where readings the server will never take are kept for the operator:
    // in the journal itself.
    [[nodiscard]] const QString& SetAsidePath() const { return m_files.database; }
    // Why the last call failed, for the activity list.
    [[nodiscard]] const QString& Error() const { return m_error; }
    // The same, without the file's name: what the system said where it
    // said anything ("No space left on device").
    [[nodiscard]] const QString& Failure() const { return m_failure; }

    struct KeepOutcome {
        std::optional<std::int64_t> number; // nothing: the reading could not be kept
        int droppedOldest = 0;              // to stay within the capacity
        std::size_t waitingBefore = 0;      // readings already waiting for these servers
        // What opening the journal found: a damaged file moved aside, an
        // earlier text journal taken in.
        QStringList notices;
    };
    // Keeps the reading, on disk before it returns; beforeFlush, if given,
    // runs once it is written and before it is flushed: it must not wait.
    [[nodiscard]] KeepOutcome Keep(const Reading& reading, const std::function<void()>& beforeFlush = {});

    // Takes in readings kept elsewhere meanwhile (in memory, while the
    // journal could not be written), in one transaction, on disk before it
    // returns: each waits as if kept here, with the mark it went out with,
    // if it did. droppedOldest as for Keep; number is the last one's.
    [[nodiscard]] KeepOutcome TakeIn(std::span<const JournalEntry> readings);

    [[nodiscard]] std::optional<JournalContents> Load();
    // How many readings wait for this journal's servers (see Servers).
    [[nodiscard]] std::optional<std::size_t> Waiting();

    // The held readings of this journal's servers (see Servers): how many,
    // and each server and start they are held on.
    struct HeldTies {
        std::size_t count = 0;
        std::vector<std::pair<QString, std::int64_t>> on;
    };
    [[nodiscard]] std::optional<HeldTies> Ties();
    // Where the record's writes went (see WriteHistory).
    [[nodiscard]] std::optional<WriteHistory> History();

    // A reading the server will never take, kept for the operator.
    struct SetAsideReading {
        std::int64_t number = 0;
        QString date;
        QString time;
        QString temperature;
        QString why;
        std::int64_t setAsideUtc = 0;
    };
    [[nodiscard]] std::optional<std::vector<SetAsideReading>> SetAsideReadings();

    // What the journal at path holds, read as it is (nothing made, changed
    // or taken in), for a person to look at; every held reading, whatever
    // the hold.
    struct Everything {
        JournalContents contents;
        std::vector<SetAsideReading> setAside;
        QString destination;
    };
    [[nodiscard]] static std::optional<Everything> ReadAll(const QString& path, QString& error);

    // The mark that makes a repeat detectable, on disk before it returns:
    // each entry's sentAfterId, sentUtc, sentOnThread, sentServerStart and,
    // for a reading whose values the program gives, sentDate and sentTime,
    // else sentServerClock.
    bool MarkSending(std::span<const JournalEntry> marks);
    // The same for one reading whose date and time the server's clock gives.
    bool MarkSending(std::int64_t number, std::uint64_t afterId, std::uint64_t thread = 0);
    // What marking a reading kept before the cycle held its lock found:
    // another program's cycle may have sent it meanwhile, as a waiting one,
    // and stored it, or set it aside as one the server will never take.
    enum class FirstSend { Marked, Failed, SentElsewhere, StoredElsewhere, SetAsideElsewhere };
    // The mark, only if the reading still waits and nobody has sent it.
    [[nodiscard]] FirstSend MarkSendingFirst(const JournalEntry& mark, const Reading& reading);
    // The server refused its INSERT: that statement stored nothing, but an
    // earlier one whose answer was lost may have, so its mark stays.
    bool MarkRefused(std::int64_t number);
    bool MarkStored(std::int64_t number);
    // The same for a batch of readings, in one transaction.
    bool MarkStored(std::span<const std::int64_t> numbers);
    // The same, holding those taken within the hold with their values as
    // stored (sentDate and sentTime, or sentServerClock) and the server
    // that took them (its name and start, see JournalEntry::heldOn).
    bool MarkStored(std::span<const JournalEntry> stored, const QString& server, std::int64_t serverStart);
    // What a server found holding fewer of the held readings than it took
    // says, in one transaction: waitAgain wait again, to go out with their
    // values as stored (sentDate and sentTime); letGo are no longer held;
    // and every other held reading of its lists is on that server, since
    // its start.
    bool SettleHeld(std::span<const JournalEntry> waitAgain, std::span<const std::int64_t> letGo,
                    const QString& server, std::int64_t serverStart);
    // Notes that readings were stored on server now, the last of them at
    // the replication position gtid (empty: none known); see WriteHistory.
    bool NoteWrite(const QString& server, const QByteArray& gtid);
    // Settles the reading and keeps it, with why, among those set aside.
    bool SetAside(const JournalEntry& entry, const QString& why);

    // Deletes the held readings taken before the hold (all of them with
    // holding off), in one transaction of its own. Skipped once after a
    // MarkStored of held readings, which deletes them in its own
    // transaction; waiting and set-aside readings are never touched.
    bool Tidy();

    // The record was emptied or made anew on purpose: every held reading
    // goes, with its place in the seal's chain, so none is stored again
    // there; the audit trail says so, with the event made from how many
    // went, in the same transaction. How many went; nothing when it failed.
    [[nodiscard]] std::optional<std::int64_t> ForgetHeld(const std::function<QString(std::int64_t)>& event);

    // The record's seal (see JournalSeal.cpp). A chain's newest place and
    // its hash, and the newest checkpoint the server took.
    struct SealHead {
        std::int64_t place = 0;
        QByteArray hash;
        std::int64_t checkedPlace = 0;
        QByteArray checkedHash;
    };
    // A place given to a held reading (by its number) or an event.
    struct SealPlace {
        std::int64_t place = 0;
        bool reading = false;
        std::int64_t number = 0;
        QByteArray detail;
        QByteArray hash;
    };
    // An event of the audit trail, waiting for its place.
    struct SealEvent {
        std::int64_t number = 0;
        std::int64_t utc = 0;
        QByteArray detail;
    };
    // What a cycle has to seal: the chain's head (nothing: not known here),
    // the places given whose seals the server has not confirmed, the
    // events waiting, and the held readings whose seal the server has not
    // confirmed (with a place or not yet).
    struct SealWork {
        std::optional<SealHead> head;
        std::vector<SealPlace> unconfirmed;
        std::vector<SealEvent> events;
        std::vector<JournalEntry> unsealed;
    };
    [[nodiscard]] std::optional<SealWork> SealWorkFor(const QByteArray& chain);
    // The chain's head alone; nothing where it has none here.
    [[nodiscard]] std::optional<SealHead> SealHeadOf(const QByteArray& chain);
    // An event for the audit trail, on disk before it returns.
    bool NoteEvent(const QString& detail);
    // New places, on disk before their seals go out: the readings' and the
    // events' (which wait no more), and the chain's head after them.
    bool PlaceInChain(const QByteArray& chain, const SealHead& head, std::span<const SealPlace> places,
                      std::span<const std::int64_t> eventsPlaced);
    // The server holds the seals of these places, and the checkpoint
    // (checkedPlace, checkedHash) of head.
    bool ConfirmSeals(const QByteArray& chain, std::span<const std::int64_t> places, const SealHead& checked);
    // A server lost readings, and their seals with them: every place's
    // seal goes out again.
    bool UnconfirmSeals();
    // Whether a held reading is past the hold (see SetHold).
    [[nodiscard]] bool PastHold(const JournalEntry& entry) const
    {
        return m_hold.count() <= 0 || !HeldSince().Holds(entry);
    }
    // Held readings no server holds any more and past the hold: their seal
    // is given up, and they go with their places.
    bool LetGoUnsealed(std::span<const std::int64_t> numbers);

    // Alarms (see JournalAlarms.cpp). The steps, on disk before it returns,
    // each given its sequence.
    bool NoteAlarmEvents(std::vector<AlarmEvent>& events);
    // The oldest steps the server does not have yet, at most most of them.
    [[nodiscard]] std::optional<std::vector<AlarmEvent>> AlarmEventsToSend(int most);
    // The server has every step through this sequence.
    bool AlarmEventsSent(std::int64_t throughSequence);
    // Every step of the alarms not closed, in order, for the next run.
    [[nodiscard]] std::optional<std::vector<AlarmEvent>> OpenAlarmEvents();
    // The highest alarm number this journal gave.
    [[nodiscard]] std::optional<std::int64_t> HighestAlarm();

    using CycleLock = ::CycleLock;
    // Waits for the lock, asking stillWanted every so often; nothing when it
    // answers no or the lock file cannot be made.
    [[nodiscard]] std::optional<CycleLock> LockForCycle(const std::function<bool()>& stillWanted);

private:
    // Runs body in one transaction on the open journal; durable ones are on
    // the disk when it returns. False, with Error(), when any step fails.
    bool Write(bool durable, const std::function<bool(JournalDatabase&)>& body);
    bool Read(const std::function<bool(JournalDatabase&)>& body);
    [[nodiscard]] std::shared_ptr<JournalDatabase> Open();
    // Where the hold begins: on the wall clock, and on the time since boot
    // for readings taken in this boot.
    struct HoldStart {
        std::int64_t wall = 0;
        QByteArray boot;
        std::int64_t bootMs = 0;
        [[nodiscard]] bool Holds(const JournalEntry& entry) const;
        // Binds wall, boot and bootMs from parameter at on.
        Statement& Bind(Statement& statement, int at) const;
    };
    [[nodiscard]] HoldStart HeldSince() const;
    bool LetGoPastHold(JournalDatabase& database) const;
    // The readings waiting, all and those for this journal's servers.
    bool CountWaiting(JournalDatabase& database, std::size_t& all, std::size_t& ours) const;
    // Room for count readings more, the oldest dropped past the capacity;
    // the readings waiting before them counted into outcome.
    bool MakeRoom(JournalDatabase& database, std::size_t count, KeepOutcome& outcome) const;
    // Keep and TakeIn: the readings, with their marks if they went out, in
    // one durable transaction; beforeFlush runs after the writes.
    [[nodiscard]] KeepOutcome KeepAll(std::span<const JournalEntry> readings,
                                      const std::function<void()>& beforeFlush);
    // A waiting reading, marks aside; its number.
    static std::optional<std::int64_t> InsertWaiting(JournalDatabase& database, const JournalEntry& entry);
    // The count oldest waiting readings, to stay within the capacity.
    static bool DropOldest(JournalDatabase& database, int count);
    // The readings, with the held ones taken since heldSince (all: none
    // given).
    static bool LoadFrom(JournalDatabase& database, JournalContents& contents,
                         const std::optional<HoldStart>& heldSince);
    static bool SetAsideFrom(JournalDatabase& database, std::vector<SetAsideReading>& readings);
    // The held readings whose seal the server has not confirmed, past the
    // hold too, in the order kept.
    static bool UnsealedFrom(JournalDatabase& database, std::vector<JournalEntry>& held);

    // The marks MarkSendingFirst made, by number: a cycle that tries
    // another server after a refusal finds its own mark, not another
    // program's.
    struct SentMark {
        std::optional<std::uint64_t> afterId;
        std::optional<std::int64_t> utc;
        std::optional<std::uint64_t> thread;
        bool operator==(const SentMark&) const = default;
    };
    std::map<std::int64_t, SentMark> m_ownMarks;

    JournalDestination m_destination;
    JournalFiles m_files;
    QString m_error;
    QString m_failure;
    std::chrono::seconds m_hold = kDefaultHold;
    const Clock* m_clock = &Clock::System();
    QStringList m_notices;
    bool m_tidied = false; // by the last MarkStored of held readings, since the last Tidy
    bool m_sealing = false;
};
