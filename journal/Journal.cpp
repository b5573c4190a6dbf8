/*
 * Keeps temperature readings in an SQLite file, first as waiting, later as held, and lets them go
 * by number or by age. Instance calls hand a body to Read or Write, which open the database, take
 * its mutex and run the body in one transaction; a body that returns false is not committed, and
 * the reason goes to m_error. The helpers that take a JournalDatabase expect such a transaction to
 * be running already. Waiting readings are bounded by a count in MakeRoom, held ones by the hold,
 * whose limits HeldSince works out from both the wall clock and the time since boot.
 */
#include "Journal.h"

#include "WallClock.h"

#include "JournalDatabase.h"

#include <QDateTime>
#include <QFileInfo>

#include <limits>
#include <map>
#include <utility>

// Whether a held reading is within the hold, with HoldStart bound from
// the first parameter given: by its age on the time since boot where it was
// taken in this boot, else by the wall clock.
#define HELD_WITHIN_HOLD(wall, boot, bootMs)                                                                 \
    "(CASE WHEN taken_boot = ?" boot " AND taken_boot_ms IS NOT NULL THEN taken_boot_ms >= ?" bootMs         \
    " ELSE COALESCE(taken_utc, 0) >= ?" wall " END)"

namespace {

// EntryOf reads these columns by position, so the order here and the numbers there must change
// together. The left join keeps a reading that has no sending row: its columns 11 to 17 are then
// NULL.
#define VORLANE_READING_COLUMNS(boot, where)                                                                 \
    "SELECT r.number, r.taken_date, r.taken_time, r.taken_utc, r.temperature, r.servers, r.value_date, "     \
    "r.value_time, r.server_clock, r.held_on, r.held_start, s.after_id, s.utc, s.thread, s.server_start, "   \
    "s.value_date, s.value_time, s.server_clock, " boot " FROM reading r LEFT JOIN sending s "               \
    "USING (number) " where " ORDER BY r.number"
// These four fill columns 18 to 21; the query without them selects four NULLs instead, so EntryOf
// serves both.
#define VORLANE_BOOT_COLUMNS "r.taken_boot, r.taken_boot_ms, s.sent_boot, s.sent_boot_ms"
constexpr const char* kReadingColumns = VORLANE_READING_COLUMNS(VORLANE_BOOT_COLUMNS, "");
// A file an older program made and this one only reads.
constexpr const char* kReadingColumnsWithoutBoot = VORLANE_READING_COLUMNS("NULL, NULL, NULL, NULL", "");
// The held readings whose seal the server has not confirmed (see
// JournalSeal.cpp); the seal's tables come with the boot columns.
constexpr const char* kUnsealedReadingColumns = VORLANE_READING_COLUMNS(
    VORLANE_BOOT_COLUMNS, "WHERE r.state = 'held' AND r.number NOT IN (SELECT reading FROM seal_place WHERE "
                          "confirmed = 1 AND reading IS NOT NULL)");
#undef VORLANE_BOOT_COLUMNS
#undef VORLANE_READING_COLUMNS

// The same few texts on every row (the servers, the server holding it),
// shared rather than made again for each of a year's readings.
class SharedTexts {
public:
    // The reference points into m_known and holds only until the next call, which may erase or
    // move entries. EntryOf assigns it to the entry at once.
    const QString& Of(const Statement& row, int column)
    {
        // The text is asked for before its size, since SQLite may convert the column to UTF-8 on
        // the first call and the size must be that of the result. A NULL column is looked up as
        // zero bytes.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row.Handle(), column));
        const QByteArrayView bytes(text, text == nullptr ? 0 : sqlite3_column_bytes(row.Handle(), column));
        for (const auto& [known, shared] : m_known) {
            if (known == bytes)
                return shared;
        }
        // The text added first goes, however often it was used: a ninth distinct text pushes out
        // the first.
        if (m_known.size() >= 8)
            m_known.erase(m_known.begin());
        m_known.emplace_back(bytes.toByteArray(), QString::fromUtf8(bytes));
        return m_known.back().second;
    }

private:
    std::vector<std::pair<QByteArray, QString>> m_known;
};

JournalEntry EntryOf(const Statement& row, SharedTexts& texts)
{
    JournalEntry entry;
    entry.number = row.Integer(0);
    entry.date = row.Text(1);
    entry.time = row.Text(2);
    entry.takenUtc = row.MaybeInteger(3);
    entry.temperature = row.Text(4);
    entry.servers = texts.Of(row, 5);
    entry.heldOn = texts.Of(row, 9);
    entry.heldServerStart = row.MaybeInteger(10).value_or(0);
    // Marked for sending: the values it went out with are the mark's.
    entry.sentAfterId = row.MaybeUnsigned(11);
    // With a mark the date, time and server clock come from columns 15, 16 and 17 of sending,
    // without one from 6, 7 and 8 of the reading itself.
    const int values = entry.sentAfterId ? 15 : 6;
    entry.sentDate = row.Bytes(values);
    entry.sentTime = row.Bytes(values + 1);
    entry.sentServerClock = row.Bytes(values + 2);
    entry.sentUtc = row.MaybeInteger(12);
    entry.sentOnThread = row.MaybeUnsigned(13);
    entry.sentServerStart = row.MaybeInteger(14);
    entry.takenBoot = row.Bytes(18);
    entry.takenBootMs = row.MaybeInteger(19);
    entry.sentBoot = row.Bytes(20);
    entry.sentBootMs = row.MaybeInteger(21);
    return entry;
}

// Adds what it finds to history: an empty last_write leaves the last write's fields as they were
// and is no failure.
bool ReadHistory(JournalDatabase& database, WriteHistory& history)
{
    Statement& last = database.Get("SELECT server, utc, gtid FROM last_write");
    int stepped = last.Step();
    if (stepped == SQLITE_ROW) {
        history.lastServer = last.Text(0);
        history.lastUtc = last.Integer(1);
        history.lastGtid = last.Bytes(2);
        // A second step must report the end. More than one row in last_write makes the whole read
        // fail.
        stepped = last.Step();
    }
    if (stepped != SQLITE_DONE)
        return false;
    Statement& left = database.Get("SELECT server, utc FROM server_left");
    while ((stepped = left.Step()) == SQLITE_ROW)
        history.left[left.Text(0)] = left.Integer(1);
    return stepped == SQLITE_DONE;
}

} // namespace

Journal::Journal(const QString& directory, const JournalDestination& destination)
    : m_destination(destination)
    , m_files(JournalFiles::In(directory, destination))
{
}

// The files the constructor chose from the folder are replaced at once, so the database opened is
// the one at path, whatever its name.
Journal Journal::At(const QString& path, const QString& description)
{
    Journal journal(QFileInfo(path).path(), JournalDestination{{}, {}, description});
    journal.m_files = JournalFiles{path, {}};
    return journal;
}

Journal::~Journal() = default;
Journal::Journal(Journal&&) noexcept = default;
Journal& Journal::operator=(Journal&&) noexcept = default;

// Called at the start of every Read and Write. Without a database there is no handle to ask for a
// cause, so the failure is the same text as the error.
std::shared_ptr<JournalDatabase> Journal::Open()
{
    std::shared_ptr<JournalDatabase> database =
        JournalDatabase::Of(m_files, m_destination.description, m_error);
    if (database)
        m_notices << database->TakeNotices();
    else
        m_failure = m_error;
    return database;
}

// The locals' order matters: the transaction is declared last and so ends first, while the mutex
// is still held, and the database outlives them both.
bool Journal::Write(bool durable, const std::function<bool(JournalDatabase&)>& body)
{
    const std::shared_ptr<JournalDatabase> database = Open();
    if (!database)
        return false;
    const std::lock_guard lock(database->Mutex());
    // The error is read before the rollback clears it.
    const auto failed = [&] {
        m_error =
            QStringLiteral("cannot write %1: %2").arg(m_files.database, SqliteError(database->Handle()));
        m_failure = SqliteCause(database->Handle());
        return false;
    };
    // Set under the mutex, as the connection is shared: another Write on it cannot change the
    // setting before this one commits.
    if (!database->SetDurable(durable))
        return failed();
    Transaction transaction = database->Begin(Transaction::Kind::Write);
    // Each step runs only if the one before it succeeded, and a failure in any of them ends in
    // failed(), which returns false.
    return (transaction.Began() && body(*database) && transaction.Commit()) || failed();
}

// One transaction around the whole body lets several queries see the same state of the file, as
// LoadFrom needs for its readings, last number and history. A failing body sets m_error only;
// m_failure changes here just when Open fails.
bool Journal::Read(const std::function<bool(JournalDatabase&)>& body)
{
    const std::shared_ptr<JournalDatabase> database = Open();
    if (!database)
        return false;
    const std::lock_guard lock(database->Mutex());
    Transaction transaction = database->Begin(Transaction::Kind::Read);
    if (transaction.Began() && body(*database) && transaction.Commit())
        return true;
    m_error = QStringLiteral("cannot read %1: %2").arg(m_files.database, SqliteError(database->Handle()));
    return false;
}

// The hold is in seconds, the boot clock in milliseconds. With a hold of 3600 at wall time 10000
// and 5000000 ms since boot, the limits are 6400 and 1400000. Soon after a boot the second is
// negative, which every reading taken in this boot satisfies.
Journal::HoldStart Journal::HeldSince() const
{
    const Clock::BootInstant since = m_clock->SinceBoot();
    const std::int64_t holdMs = m_hold.count() * 1000;
    return {m_clock->WallSeconds() - m_hold.count(), QByteArray::fromStdString(since.boot),
            since.ms - holdMs};
}

// The same rule as HELD_WITHIN_HOLD, for entries already in memory; the two must change together.
// A reading exactly at the limit is still within the hold. One without a taken time counts as
// taken at 0.
bool Journal::HoldStart::Holds(const JournalEntry& entry) const
{
    if (!boot.isEmpty() && entry.takenBoot == boot && entry.takenBootMs)
        return *entry.takenBootMs >= bootMs;
    return entry.takenUtc.value_or(0) >= wall;
}

// Fills three parameters in a row, starting at at: wall, boot, bootMs. The numbers given to
// HELD_WITHIN_HOLD must follow that order. A NULL boot equals nothing in SQL, so the wall clock
// then decides.
Statement& Journal::HoldStart::Bind(Statement& statement, int at) const
{
    return statement.Bind(at, wall).BindOrNull(at + 1, boot).Bind(at + 2, bootMs);
}

// Only readings that share a server with this journal are returned; the file may hold others
// waiting.
std::optional<std::size_t> Journal::Waiting()
{
    std::size_t all = 0;
    std::size_t ours = 0;
    if (!Read([&](JournalDatabase& database) { return CountWaiting(database, all, ours); }))
        return std::nullopt;
    return ours;
}

Journal::KeepOutcome Journal::Keep(const Reading& reading, const std::function<void()>& beforeFlush)
{
    const JournalEntry entry = JournalEntry::Waiting(reading, Servers());
    return KeepAll(std::span(&entry, 1), beforeFlush);
}

// Runs before count new readings are inserted, in the same write. The capacity is for the whole
// file, so the oldest go whichever servers they are for, while waitingBefore counts only this
// journal's. Were the capacity 100, 98 waiting and 5 new would drop 3.
bool Journal::MakeRoom(JournalDatabase& database, std::size_t count, KeepOutcome& outcome) const
{
    std::size_t all = 0;
    if (!CountWaiting(database, all, outcome.waitingBefore))
        return false;
    if (all + count <= kCapacity)
        return true;
    // Counted again once the oldest are dropped: they wait no more.
    outcome.droppedOldest = static_cast<int>(std::min(all, all + count - kCapacity));
    return DropOldest(database, outcome.droppedOldest) && CountWaiting(database, all, outcome.waitingBefore);
}

std::optional<std::int64_t> Journal::InsertWaiting(JournalDatabase& database, const JournalEntry& entry)
{
    Statement& insert = database.Get("INSERT INTO reading (taken_date, taken_time, taken_utc, temperature, "
                                     "servers, state, taken_boot, taken_boot_ms) "
                                     "VALUES (?1, ?2, ?3, ?4, ?5, 'waiting', ?6, ?7)");
    insert.Bind(1, entry.date).Bind(2, entry.time).BindOrNull(3, entry.takenUtc);
    // Milliseconds since boot mean nothing without the boot they count from, so they are stored
    // only along with it.
    insert.BindOrNull(6, entry.takenBoot)
        .BindOrNull(7, entry.takenBoot.isEmpty() ? std::nullopt : entry.takenBootMs);
    if (!insert.Bind(4, entry.temperature).Bind(5, entry.servers).Run())
        return std::nullopt;
    // SQLite keeps this id per connection, so it must be read before another insert on the same
    // one.
    return sqlite3_last_insert_rowid(database.Handle());
}

// Sorts the rows into waiting and held. Without heldSince every held reading is taken; with it,
// those past the hold are left out here but stay in the file until LetGoPastHold deletes them.
bool Journal::LoadFrom(JournalDatabase& database, JournalContents& contents,
                       const std::optional<HoldStart>& heldSince)
{
    Statement& rows = database.Get(database.HasBootColumns() ? kReadingColumns : kReadingColumnsWithoutBoot);
    SharedTexts texts;
    int stepped = SQLITE_ROW;
    while ((stepped = rows.Step()) == SQLITE_ROW) {
        JournalEntry entry = EntryOf(rows, texts);
        if (!entry.Held())
            contents.waiting.push_back(std::move(entry));
        else if (!heldSince || heldSince->Holds(entry))
            contents.held.push_back(std::move(entry));
    }
    if (stepped != SQLITE_DONE)
        return false;
    // SQLite keeps the highest number ever given here, even after the rows are deleted: with
    // readings 1 to 5 inserted and all gone, this is still 5. Before the first insert there is no
    // row, and lastNumber stays as it was.
    Statement& last = database.Get("SELECT seq FROM sqlite_sequence WHERE name = 'reading'");
    if (last.Step() == SQLITE_ROW)
        contents.lastNumber = last.Integer(0);
    // The statement was not stepped to its end. Left on its row it would stay active and keep
    // SQLite's read open.
    last.Reset();
    return ReadHistory(database, contents.history);
}

bool Journal::UnsealedFrom(JournalDatabase& database, std::vector<JournalEntry>& held)
{
    // The query leaves out NULL readings in seal_place for a reason: NOT IN against a list with a
    // NULL is never true, and one such row could hide every unsealed reading.
    Statement& rows = database.Get(kUnsealedReadingColumns);
    SharedTexts texts;
    int stepped = SQLITE_ROW;
    while ((stepped = rows.Step()) == SQLITE_ROW)
        held.push_back(EntryOf(rows, texts));
    return stepped == SQLITE_DONE;
}

std::optional<JournalContents> Journal::Load()
{
    JournalContents contents;
    // With holding off, no reading is held; past the hold, none either.
    const HoldStart heldSince =
        m_hold.count() > 0 ? HeldSince() : HoldStart{std::numeric_limits<std::int64_t>::max(), {}, 0};
    const bool read =
        Read([&](JournalDatabase& database) { return LoadFrom(database, contents, heldSince); });
    return read ? std::optional(std::move(contents)) : std::nullopt;
}

// Reads a file by its path alone, with no Journal: held readings come whatever their age, and
// errors go to the caller's text. A file with no destination row is still read, with the
// destination left unset.
std::optional<Journal::Everything> Journal::ReadAll(const QString& path, QString& error)
{
    const std::shared_ptr<JournalDatabase> database = JournalDatabase::OpenToRead(path, error);
    if (!database)
        return std::nullopt;
    Everything everything;
    Transaction transaction = database->Begin(Transaction::Kind::Read);
    Statement& about = database->Get("SELECT value FROM about WHERE name = 'destination'");
    if (transaction.Began() && about.Step() == SQLITE_ROW)
        everything.destination = about.Text(0);
    about.Reset();
    if (!transaction.Began() || !LoadFrom(*database, everything.contents, std::nullopt) ||
        !SetAsideFrom(*database, everything.setAside)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, SqliteError(database->Handle()));
        return std::nullopt;
    }
    return everything;
}

// Counts the held readings within the hold that share a server with this journal, and gathers the
// distinct pairs of server and start they are held on.
std::optional<Journal::HeldTies> Journal::Ties()
{
    HeldTies ties;
    // With holding off there is nothing to count, but the empty read still reports a file that
    // cannot be opened.
    if (m_hold.count() <= 0)
        return Read([](JournalDatabase&) { return true; }) ? std::optional(ties) : std::nullopt;
    const bool read = Read([&](JournalDatabase& database) {
        Statement& held = database.Get("SELECT servers, held_on, held_start, COUNT(*) FROM reading "
                                       "WHERE state = 'held' AND " HELD_WITHIN_HOLD(
                                           "1", "2", "3") " "
                                                          "GROUP BY servers, held_on, held_start");
        HeldSince().Bind(held, 1);
        int stepped = SQLITE_ROW;
        while ((stepped = held.Step()) == SQLITE_ROW) {
            if (!SharesAServer(held.Text(0), Servers()))
                continue;
            ties.count += static_cast<std::size_t>(held.Integer(3));
            const std::pair tie(held.Text(1), held.Integer(2));
            // Rows are grouped by the servers text too, so one pair can come twice: groups of 3
            // and 2 readings with different servers but the same pair add 5 to the count and one
            // tie.
            if (std::ranges::find(ties.on, tie) == ties.on.end())
                ties.on.push_back(tie);
        }
        return stepped == SQLITE_DONE;
    });
    return read ? std::optional(std::move(ties)) : std::nullopt;
}

std::optional<WriteHistory> Journal::History()
{
    WriteHistory history;
    const bool read = Read([&history](JournalDatabase& database) { return ReadHistory(database, history); });
    return read ? std::optional(std::move(history)) : std::nullopt;
}

// The columns are in the order of SetAsideReading's fields, which the braces fill by position.
bool Journal::SetAsideFrom(JournalDatabase& database, std::vector<SetAsideReading>& readings)
{
    Statement& rows = database.Get("SELECT number, taken_date, taken_time, temperature, why, set_aside_utc "
                                   "FROM set_aside ORDER BY number");
    int stepped = SQLITE_ROW;
    while ((stepped = rows.Step()) == SQLITE_ROW)
        readings.push_back(
            {rows.Integer(0), rows.Text(1), rows.Text(2), rows.Text(3), rows.Text(4), rows.Integer(5)});
    return stepped == SQLITE_DONE;
}

std::optional<std::vector<Journal::SetAsideReading>> Journal::SetAsideReadings()
{
    std::vector<SetAsideReading> readings;
    const bool read =
        Read([&readings](JournalDatabase& database) { return SetAsideFrom(database, readings); });
    return read ? std::optional(std::move(readings)) : std::nullopt;
}

// Grouped by the servers text, so the comparison with this journal's servers runs once for each
// distinct text, not for each reading. With 4 waiting for a shared server and 6 for others, all is
// 10 and ours 4.
bool Journal::CountWaiting(JournalDatabase& database, std::size_t& all, std::size_t& ours) const
{
    Statement& waiting = database.Get("SELECT servers, COUNT(*) FROM reading WHERE state = 'waiting' "
                                      "GROUP BY servers");
    all = 0;
    ours = 0;
    int stepped = SQLITE_ROW;
    while ((stepped = waiting.Step()) == SQLITE_ROW) {
        const auto count = static_cast<std::size_t>(waiting.Integer(1));
        all += count;
        if (SharesAServer(waiting.Text(0), Servers()))
            ours += count;
    }
    return stepped == SQLITE_DONE;
}

// Turns a count into a number to delete up to. With 4, 7 and 9 waiting and a count of 2, offset 1
// finds 7, and 4 and 7 go. The count must be at least 1; if fewer wait than that, no row is found
// and the caller's write fails.
bool Journal::DropOldest(JournalDatabase& database, int count)
{
    Statement& last = database.Get("SELECT number FROM reading WHERE state = 'waiting' ORDER BY number "
                                   "LIMIT 1 OFFSET ?1");
    last.Bind(1, std::int64_t{count - 1});
    if (last.Step() != SQLITE_ROW)
        return false;
    const std::int64_t upTo = last.Integer(0);
    last.Reset();
    return database.Get("DELETE FROM sending WHERE number <= ?1").Bind(1, upTo).Run() &&
           database.Get("DELETE FROM reading WHERE state = 'waiting' AND number <= ?1").Bind(1, upTo).Run();
}

bool Journal::LetGoPastHold(JournalDatabase& database) const
{
    // Sealing, a reading goes only once the server has its seal.
    Statement& letGo =
        database.Get("DELETE FROM reading WHERE state = 'held' AND (?1 OR NOT " HELD_WITHIN_HOLD(
            "2", "3", "4") ") AND "
                           "(NOT ?5 OR number IN (SELECT reading FROM seal_place WHERE confirmed = 1 AND "
                           "reading IS NOT NULL))");
    // Parameter 1 lets every held reading go when holding is off, and 5 asks for a confirmed seal
    // when sealing is on. Both tests must pass, so an unsealed reading stays even with holding
    // off. HeldSince fills 2 to 4 below.
    letGo.Bind(1, std::int64_t{m_hold.count() <= 0}).Bind(5, std::int64_t{m_sealing});
    return HeldSince().Bind(letGo, 2).Run();
}

// The flag counts once: the exchange clears it, so the next call deletes again unless it was set
// anew. The write need not be durable, since a delete that is lost is repeated by a later call and
// Load leaves out readings past the hold meanwhile.
bool Journal::Tidy()
{
    // Done with the readings this object held: one transaction fewer a cycle.
    if (std::exchange(m_tidied, false))
        return true;
    return Write(false, [this](JournalDatabase& database) { return LetGoPastHold(database); });
}

std::optional<CycleLock> Journal::LockForCycle(const std::function<bool()>& stillWanted)
{
    // The lock file lies beside the database, so the folder must be there first; the lock may be
    // asked for before anything has opened the journal. For a database "a.db" the file is
    // "a.db.cycle".
    if (!JournalDatabase::PrepareFolder(QFileInfo(m_files.database).path(), m_error))
        return std::nullopt;
    return CycleLock::Take(m_files.database + QStringLiteral(".cycle"), stillWanted, m_error);
}
