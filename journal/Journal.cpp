#include "Journal.h"

#include "JournalDatabase.h"

#include <QDateTime>
#include <QFileInfo>

#include <limits>
#include <map>
#include <utility>

namespace {

constexpr const char* kReadingColumns =
    "SELECT number, taken_date, taken_time, taken_utc, temperature, servers, value_date, value_time, "
    "server_clock, sent_after_id, sent_utc, sent_thread, sent_server_start, held_on, held_start, state "
    "FROM reading ORDER BY number";

JournalEntry EntryOf(const Statement& row)
{
    JournalEntry entry;
    entry.number = row.Integer(0);
    entry.date = row.Text(1);
    entry.time = row.Text(2);
    entry.takenUtc = row.MaybeInteger(3);
    entry.temperature = row.Text(4);
    entry.servers = row.Text(5);
    entry.sentDate = row.Bytes(6);
    entry.sentTime = row.Bytes(7);
    entry.sentServerClock = row.Bytes(8);
    if (const auto id = row.MaybeInteger(9))
        entry.sentAfterId = static_cast<std::uint64_t>(*id);
    entry.sentUtc = row.MaybeInteger(10);
    if (const auto thread = row.MaybeInteger(11))
        entry.sentOnThread = static_cast<std::uint64_t>(*thread);
    entry.sentServerStart = row.MaybeInteger(12);
    entry.heldOn = row.Text(13);
    entry.heldServerStart = row.MaybeInteger(14).value_or(0);
    return entry;
}

bool ReadHistory(JournalDatabase& database, WriteHistory& history)
{
    Statement& last = database.Get("SELECT server, utc, gtid FROM last_write");
    int stepped = last.Step();
    if (stepped == SQLITE_ROW) {
        history.lastServer = last.Text(0);
        history.lastUtc = last.Integer(1);
        history.lastGtid = last.Bytes(2);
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

Journal::~Journal() = default;
Journal::Journal(Journal&&) noexcept = default;
Journal& Journal::operator=(Journal&&) noexcept = default;

std::shared_ptr<JournalDatabase> Journal::Open()
{
    std::shared_ptr<JournalDatabase> database =
        JournalDatabase::Of(m_files, m_destination.description, m_error);
    if (database)
        m_notices << database->TakeNotices();
    return database;
}

bool Journal::Write(bool durable, const std::function<bool(JournalDatabase&)>& body)
{
    const std::shared_ptr<JournalDatabase> database = Open();
    if (!database)
        return false;
    const std::lock_guard lock(database->Mutex());
    sqlite3* db = database->Handle();
    bool done = database->SetDurable(durable);
    if (done) {
        Transaction transaction(db, Transaction::Kind::Write);
        done = transaction.Began() && body(*database) && transaction.Commit();
    }
    if (!done)
        m_error = QStringLiteral("cannot write %1: %2").arg(m_files.database, SqliteError(db));
    return done;
}

bool Journal::Read(const std::function<bool(JournalDatabase&)>& body)
{
    const std::shared_ptr<JournalDatabase> database = Open();
    if (!database)
        return false;
    const std::lock_guard lock(database->Mutex());
    sqlite3* db = database->Handle();
    Transaction transaction(db, Transaction::Kind::Read);
    const bool done = transaction.Began() && body(*database) && transaction.Commit();
    if (!done)
        m_error = QStringLiteral("cannot read %1: %2").arg(m_files.database, SqliteError(db));
    return done;
}

std::int64_t Journal::HeldSince() const { return QDateTime::currentSecsSinceEpoch() - m_hold.count(); }

Journal::KeepOutcome Journal::Keep(const Reading& reading, const std::function<void()>& beforeFlush)
{
    KeepOutcome outcome;
    // One conversion to the local clock, not two.
    const QString taken = reading.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const bool kept = Write(true, [&](JournalDatabase& database) {
        Statement& waiting = database.Get("SELECT servers, COUNT(*) FROM reading WHERE state = 'waiting' "
                                          "GROUP BY servers");
        std::size_t all = 0;
        int stepped = SQLITE_ROW;
        while ((stepped = waiting.Step()) == SQLITE_ROW) {
            const auto count = static_cast<std::size_t>(waiting.Integer(1));
            all += count;
            if (SharesAServer(waiting.Text(0), Servers()))
                outcome.waitingBefore += count;
        }
        if (stepped != SQLITE_DONE)
            return false;
        if (all >= kCapacity) {
            outcome.droppedOldest = static_cast<int>(all - kCapacity + 1);
            if (!database
                     .Get("DELETE FROM reading WHERE number IN (SELECT number FROM reading WHERE state = "
                          "'waiting' ORDER BY number LIMIT ?1)")
                     .Bind(1, std::int64_t{outcome.droppedOldest})
                     .Run())
                return false;
        }
        Statement& insert =
            database.Get("INSERT INTO reading (taken_date, taken_time, taken_utc, temperature, "
                         "servers, state) VALUES (?1, ?2, ?3, ?4, ?5, 'waiting')");
        insert.Bind(1, taken.left(10)).Bind(2, taken.mid(11)).Bind(3, reading.taken.toSecsSinceEpoch());
        if (!insert.Bind(4, reading.temperature).Bind(5, Servers()).Run())
            return false;
        outcome.number = sqlite3_last_insert_rowid(database.Handle());
        if (beforeFlush)
            beforeFlush();
        return true;
    });
    if (!kept) {
        outcome.number.reset();
        outcome.droppedOldest = 0;
    }
    outcome.notices = std::exchange(m_notices, {});
    return outcome;
}

bool Journal::LoadFrom(JournalDatabase& database, JournalContents& contents,
                       std::optional<std::int64_t> heldSince)
{
    Statement& rows = database.Get(kReadingColumns);
    int stepped = SQLITE_ROW;
    while ((stepped = rows.Step()) == SQLITE_ROW) {
        JournalEntry entry = EntryOf(rows);
        if (!entry.Held())
            contents.pending.push_back(std::move(entry));
        else if (!heldSince || entry.takenUtc.value_or(0) >= *heldSince)
            contents.held.push_back(std::move(entry));
    }
    if (stepped != SQLITE_DONE)
        return false;
    Statement& last = database.Get("SELECT seq FROM sqlite_sequence WHERE name = 'reading'");
    if (last.Step() == SQLITE_ROW)
        contents.lastNumber = last.Integer(0);
    last.Reset();
    return ReadHistory(database, contents.history);
}

std::optional<JournalContents> Journal::Load()
{
    JournalContents contents;
    // With holding off, no reading is held; past the hold, none either.
    const std::int64_t heldSince =
        m_hold.count() > 0 ? HeldSince() : std::numeric_limits<std::int64_t>::max();
    const bool read =
        Read([&](JournalDatabase& database) { return LoadFrom(database, contents, heldSince); });
    return read ? std::optional(std::move(contents)) : std::nullopt;
}

std::optional<Journal::Everything> Journal::ReadAll(const QString& path, QString& error)
{
    const std::shared_ptr<JournalDatabase> database = JournalDatabase::OpenToRead(path, error);
    if (!database)
        return std::nullopt;
    Everything everything;
    Transaction transaction(database->Handle(), Transaction::Kind::Read);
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

std::optional<Journal::HeldTies> Journal::Ties()
{
    HeldTies ties;
    if (m_hold.count() <= 0)
        return Read([](JournalDatabase&) { return true; }) ? std::optional(ties) : std::nullopt;
    const bool read = Read([&](JournalDatabase& database) {
        Statement& held = database.Get("SELECT servers, held_on, held_start, COUNT(*) FROM reading "
                                       "WHERE state = 'held' AND COALESCE(taken_utc, 0) >= ?1 "
                                       "GROUP BY servers, held_on, held_start ORDER BY MIN(number)");
        held.Bind(1, HeldSince());
        int stepped = SQLITE_ROW;
        while ((stepped = held.Step()) == SQLITE_ROW) {
            if (!SharesAServer(held.Text(0), Servers()))
                continue;
            ties.count += static_cast<std::size_t>(held.Integer(3));
            const std::pair tie(held.Text(1), held.Integer(2));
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

bool Journal::Tidy()
{
    return Write(false, [this](JournalDatabase& database) {
        return database
            .Get("DELETE FROM reading WHERE state = 'held' AND (?1 OR COALESCE(taken_utc, 0) < ?2)")
            .Bind(1, std::int64_t{m_hold.count() <= 0})
            .Bind(2, HeldSince())
            .Run();
    });
}

std::optional<CycleLock> Journal::LockForCycle(const std::function<bool()>& stillWanted)
{
    if (!JournalDatabase::PrepareFolder(QFileInfo(m_files.database).path(), m_error))
        return std::nullopt;
    return CycleLock::Take(m_files.database + QStringLiteral(".cycle"), stillWanted, m_error);
}
