// The journal's tables, made once per file.
#include "JournalDatabase.h"

namespace {

// A reading's life in the journal: waiting until a server confirms it, then
// held for a while (see Journal::SetHold) with the server that took it;
// settled readings are deleted. Numbers are never reused (AUTOINCREMENT),
// so a mark always names the reading it was made for. The values a reading
// is held with, or waits again with, are its own; those it was sent with
// are its mark's.
constexpr const char* kSchema = R"(
CREATE TABLE reading (
    number INTEGER PRIMARY KEY AUTOINCREMENT,
    taken_date TEXT NOT NULL,
    taken_time TEXT NOT NULL,
    taken_utc INTEGER,
    temperature TEXT NOT NULL,
    servers TEXT NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('waiting', 'held')),
    value_date TEXT,
    value_time TEXT,
    server_clock TEXT,
    refused_utc INTEGER,
    held_on TEXT,
    held_start INTEGER,
    taken_boot TEXT,
    taken_boot_ms INTEGER
);
-- The mark of a waiting reading's INSERT, on disk before it goes out: a
-- row of its own, so a batch of a backlog is marked by appending.
CREATE TABLE sending (
    number INTEGER PRIMARY KEY,
    after_id INTEGER NOT NULL,
    utc INTEGER,
    thread INTEGER,
    server_start INTEGER,
    value_date TEXT,
    value_time TEXT,
    server_clock TEXT,
    sent_boot TEXT,
    sent_boot_ms INTEGER
);
CREATE TABLE set_aside (
    number INTEGER PRIMARY KEY,
    taken_date TEXT NOT NULL,
    taken_time TEXT NOT NULL,
    temperature TEXT NOT NULL,
    why TEXT NOT NULL,
    set_aside_utc INTEGER NOT NULL
);
CREATE TABLE last_write (
    only INTEGER PRIMARY KEY CHECK (only = 1),
    server TEXT NOT NULL,
    utc INTEGER NOT NULL,
    gtid TEXT
);
CREATE TABLE server_left (server TEXT PRIMARY KEY, utc INTEGER NOT NULL);
CREATE TABLE imported (
    file TEXT NOT NULL,
    inode INTEGER NOT NULL,
    size INTEGER NOT NULL,
    readings INTEGER NOT NULL,
    imported_utc INTEGER NOT NULL,
    PRIMARY KEY (file, inode, size)
);
CREATE TABLE about (name TEXT PRIMARY KEY, value TEXT NOT NULL);
)";

} // namespace

bool JournalDatabase::HasBootColumns()
{
    if (m_bootColumns < 0) {
        Statement& columns =
            Get("SELECT COUNT(*) FROM pragma_table_info('reading') WHERE name = 'taken_boot'");
        m_bootColumns = columns.Valid() && columns.Step() == SQLITE_ROW ? int(columns.Integer(0) > 0) : 0;
        columns.Reset();
    }
    return m_bootColumns > 0;
}

bool JournalDatabase::AddBootColumns()
{
    // Where a reading was taken on the time since boot came after the first
    // files: added to them in place. An older program reads the file as
    // before, and leaves the columns empty.
    if (HasBootColumns())
        return true;
    sqlite3* db = m_db.get();
    Transaction transaction(db, Transaction::Kind::Write);
    if (!transaction.Began())
        return false;
    m_bootColumns = -1;
    if (!HasBootColumns() && (!Execute(db, "ALTER TABLE reading ADD COLUMN taken_boot TEXT") ||
                              !Execute(db, "ALTER TABLE reading ADD COLUMN taken_boot_ms INTEGER") ||
                              !Execute(db, "ALTER TABLE sending ADD COLUMN sent_boot TEXT") ||
                              !Execute(db, "ALTER TABLE sending ADD COLUMN sent_boot_ms INTEGER")))
        return false;
    m_statements.Clear();
    m_bootColumns = 1;
    return transaction.Commit();
}

bool JournalDatabase::AddInPlace(const char* newest, const char* schema)
{
    Statement& made = Get("SELECT COUNT(*) FROM sqlite_master WHERE name = ?1");
    made.Bind(1, QByteArray(newest));
    const bool done = made.Valid() && made.Step() == SQLITE_ROW && made.Integer(0) > 0;
    made.Reset();
    if (done)
        return true;
    sqlite3* db = m_db.get();
    Transaction transaction(db, Transaction::Kind::Write);
    if (!transaction.Began() || !Execute(db, schema))
        return false;
    m_statements.Clear();
    return transaction.Commit();
}

bool JournalDatabase::AddReadingIndexes()
{
    // Each cycle counts the waiting readings and the held ones by their
    // server and age: read from these two indexes alone, never the day's
    // rows (the state too, or SQLite reads each row for it). They replaced
    // the first files' index of held readings, in place; an older program
    // reads the file as before.
    return AddInPlace(
        "reading_held_by_age",
        "CREATE INDEX IF NOT EXISTS reading_waiting ON reading (servers, state) WHERE state = 'waiting'; "
        "CREATE INDEX IF NOT EXISTS reading_held_by_age ON reading (servers, held_on, held_start, "
        "taken_boot, taken_boot_ms, taken_utc, state) WHERE state = 'held'; "
        "DROP INDEX IF EXISTS reading_held;");
}

bool JournalDatabase::CreateSchema(const QString& description)
{
    sqlite3* db = m_db.get();
    Transaction transaction(db, Transaction::Kind::Write);
    if (!transaction.Began())
        return false;
    // Another process may have made it meanwhile.
    Statement& version = Get("PRAGMA user_version");
    const bool made = version.Step() == SQLITE_ROW && version.Integer(0) > 0;
    version.Reset();
    if (made)
        return true;
    const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(kVersion);
    if (!Execute(db, kSchema) || !Execute(db, setVersion.constData()))
        return false;
    m_statements.Clear();
    if (!Get("INSERT INTO about (name, value) VALUES ('destination', ?1)").Bind(1, description).Run())
        return false;
    return transaction.Commit();
}
