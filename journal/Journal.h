#pragma once

#include "CycleLock.h"
#include "JournalLines.h"
#include "JournalName.h"
#include "ServerConnection.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// Where readings wait until the server has them: one file per destination
// (see JournalName), owner-only, in the folder given, one event per line
// (see JournalLines), so a reading is appended once and never rewritten while a cycle runs. The
// file is rewritten with only what is still pending once it has grown, or
// when a reading is kept behind damaged lines.
//
// Every call reads or writes the file under an inter-process lock (flock on
// a lock file beside it), so two programs on one journal, or the window's
// thread and a cycle, never lose or mix a line. A cycle that stores readings
// holds a second lock, CycleLock, for as long as it sends them.
//
// The lock file also counts the changes to the journal: every writer counts
// one up before it writes, so the process knows by the count alone whether
// what it last read or wrote still holds, and reads the file again only
// when another program has changed it. Every cycle makes its own Journal;
// what the process knows of the file outlives them.
struct JournalFileState;

class Journal {
public:
    // A leap year of five-minute readings, so a year's outage loses none;
    // past that the oldest are dropped.
    static constexpr std::size_t kCapacity = 366 * 288;

    // The file is named from everything that decides where a row goes,
    // the table included.
    Journal(const QString& directory, const ConnectionParams& params);

    // How long a reading stays in the file once the server has it, counted
    // from when it was taken: a server that loses it meanwhile (a power
    // cut, a replica promoted before it had it) can be given it again. Held
    // readings past it go when the file is next written again; none turns
    // holding off.
    static constexpr std::chrono::seconds kDefaultHold{24 * 60 * 60};
    void SetHold(std::chrono::seconds hold) { m_hold = hold; }

    [[nodiscard]] const QString& Path() const { return m_path; }
    // The servers its readings are kept for (see JournalEntry::servers):
    // two programs with unrelated lists of servers may share one file.
    [[nodiscard]] const QString& Servers() const { return m_servers; }
    // Where readings the server will never take are kept for the operator.
    [[nodiscard]] QString SetAsidePath() const;
    // Why the last call failed, for the activity list.
    [[nodiscard]] const QString& Error() const { return m_error; }

    struct KeepOutcome {
        std::optional<std::int64_t> number; // nothing: the reading could not be kept
        int droppedOldest = 0;              // to stay within the capacity
        int damagedLines = 0;               // found and tidied away
        int takenOver = 0;                  // from a journal of the older naming
        std::size_t waitingBefore = 0;      // readings already waiting for these servers
    };
    // Appends the reading and flushes it to disk; beforeFlush, if given,
    // runs between the two, under the journal's lock: it must not wait.
    [[nodiscard]] KeepOutcome Keep(const Reading& reading, const std::function<void()>& beforeFlush = {});

    [[nodiscard]] std::optional<JournalContents> Load();

    // The held readings of this journal's servers (see Servers): how many,
    // and each server and start they are held on; counted where the process
    // knows the file, without copying a reading.
    struct HeldTies {
        std::size_t count = 0;
        std::vector<std::pair<QString, std::int64_t>> on;
    };
    [[nodiscard]] std::optional<HeldTies> Ties();
    // Where the record's writes went (see WriteHistory), the same way.
    [[nodiscard]] std::optional<WriteHistory> History();

    // The mark that makes a repeat detectable, on disk before it returns:
    // each entry's sentAfterId, sentUtc, sentOnThread and, for a reading
    // whose values the program gives, sentDate and sentTime.
    bool MarkSending(std::span<const JournalEntry> marks);
    // The same for one reading whose date and time the server's clock gives.
    bool MarkSending(std::int64_t number, std::uint64_t afterId, std::uint64_t thread = 0);
    // What marking a reading kept before the cycle held its lock found:
    // another program's cycle may have sent it meanwhile, as a waiting one.
    enum class FirstSend { Marked, Failed, SentElsewhere, SettledElsewhere };
    // The mark, only if the reading still waits under its number and
    // nobody has sent it.
    [[nodiscard]] FirstSend MarkSendingFirst(const JournalEntry& mark, const Reading& reading);
    bool MarkRefused(std::int64_t number);
    bool MarkStored(std::int64_t number);
    // The same for a batch of readings, in one write.
    bool MarkStored(std::span<const std::int64_t> numbers);
    // The same, holding those taken within the hold with their values as
    // stored (sentDate and sentTime, or sentServerClock) and the server
    // that took them (its name and start, see JournalEntry::heldOn).
    bool MarkStored(std::span<const JournalEntry> stored, const QString& server, std::int64_t serverStart);
    // What a server found holding fewer of the held readings than it took
    // says, in one write: waitAgain wait again, to go out with their values
    // as stored (sentDate and sentTime); letGo are no longer held; and every
    // other held reading of its lists is on that server, since its start.
    bool SettleHeld(std::span<const JournalEntry> waitAgain, std::span<const std::int64_t> letGo,
                    const QString& server, std::int64_t serverStart);
    // Notes that readings were stored on server now, the last of them at
    // the replication position gtid (empty: none known); see WriteHistory.
    bool NoteWrite(const QString& server, const QByteArray& gtid);
    // Settles the reading and keeps it, with why, in the set-aside file.
    bool SetAside(const JournalEntry& entry, const QString& why);

    // Rewrites the file with the pending readings alone once it has grown.
    bool Tidy();

    using CycleLock = ::CycleLock;
    // Waits for the lock, asking stillWanted every so often; nothing when it
    // answers no or the lock file cannot be made.
    [[nodiscard]] std::optional<CycleLock> LockForCycle(const std::function<bool()>& stillWanted);

private:
    class FileGuard;
    // Counts one change up before the first write under the held lock;
    // false, and nothing may be written, when it cannot.
    bool BeginChange();
    bool AppendLine(const QByteArray& line, bool flushToDisk, const std::function<void()>& beforeFlush = {});
    [[nodiscard]] std::optional<JournalContents> LoadLocked(const QString& path);
    bool RewriteLocked(const std::vector<JournalEntry>& pending, const std::vector<JournalEntry>& held,
                       const WriteHistory& history);
    // The readings as the lines leave them: those waiting, and those stored
    // and still within the hold.
    [[nodiscard]] JournalContents Contents(const JournalLines::Entries& entries, std::int64_t lastNumber,
                                           int damagedLines, const WriteHistory& history) const;
    // Cuts the file back to its first line, where nothing waits in it any
    // more, so the next reading finds it short.
    bool CutLocked();
    // The same, instead of marking them, when the readings being settled
    // are all that waits in a short file.
    bool CutBackLocked(std::span<const std::int64_t> settling);
    // Keep, where the process knows the file whole; nothing when it must be
    // read first.
    std::optional<KeepOutcome> KeepKnown(const Reading& reading, const std::function<void()>& beforeFlush);
    [[nodiscard]] JournalEntry EntryOf(const Reading& reading, std::int64_t number) const;
    int TakeOverOlderLocked(std::vector<JournalEntry>& pending, std::int64_t& lastNumber);
    // Appends the readings of an older file moved aside, unless this file
    // already says it holds them; false when they could not be.
    bool TakeOver(const QString& takenOver, std::vector<JournalEntry>& pending, std::int64_t& lastNumber);
    [[nodiscard]] bool AlreadyTakenOver(const QByteArray& line) const;
    bool EnsureDirectory();

    QString m_directory;
    QString m_path;
    QString m_servers;
    QStringList m_olderPaths;
    QByteArray m_header;
    QString m_error;
    std::chrono::seconds m_hold = kDefaultHold;
    bool m_directoryReady = false;
    bool m_cutBack = false; // its last change cut the file back
    // While the lock is held: what the process knows of the file, the
    // change count the lock holds, and whether this holder has counted its
    // change yet.
    JournalFileState* m_state = nullptr;
    std::uint64_t m_generation = 0;
    bool m_changing = false;
    // The change count and the file this object's last change left, when
    // that change was written whole: while they hold, nobody else has
    // written the file since.
    struct WrittenState {
        std::uint64_t generation = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        bool operator==(const WrittenState&) const = default;
    };
    [[nodiscard]] WrittenState Written() const;
    // What the process knows of the file is still the file.
    [[nodiscard]] bool CacheHolds() const;
    std::optional<WrittenState> m_mine;
    // What Keep left in the file, for the next Load while nothing, this
    // object's own marks included, has changed it since.
    std::optional<JournalContents> m_kept;
};
