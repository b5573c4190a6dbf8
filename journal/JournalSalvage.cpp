// What of a damaged journal can still be read, copied row by row.
//
// Debian's libsqlite3 has no recovery API: each table is read in the order
// of its key, and where a damaged page stops the read, it goes on past the
// rows that page held, one key at a time.
#include "JournalDatabase.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>

namespace {

using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinaliser>;

struct Table {
    const char* name;
    const char* key; // an integer key, or nullptr: read in one pass
    int columns;
    // The columns copied, or nullptr: all of them.
    const char* named = nullptr;
};

// Readings keep their numbers, so marks and numbering go on unchanged;
// where they were taken and sent on the time since boot is not copied
// (their wall clock dates them), so a file from before those columns is
// salvaged alike.
constexpr Table kReadings{
    "reading", "number", 13,
    "number, taken_date, taken_time, taken_utc, temperature, servers, state, value_date, "
    "value_time, server_clock, refused_utc, held_on, held_start"};
constexpr Table kMarks{"sending", "number", 8,
                       "number, after_id, utc, thread, server_start, value_date, value_time, server_clock"};
constexpr Table kSetAside{"set_aside", "number", 6};
// The write history: lost, the next write starts it again.
constexpr Table kLastWrite{"last_write", "only", 4};
constexpr Table kServersLeft{"server_left", nullptr, 2};

StatementPtr Prepared(sqlite3* db, const QByteArray& sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &raw, nullptr) != SQLITE_OK)
        return nullptr;
    return StatementPtr(raw);
}

StatementPtr InsertFor(sqlite3* to, const Table& table)
{
    QByteArray sql = QByteArray("INSERT OR IGNORE INTO ") + table.name;
    if (table.named != nullptr)
        sql += QByteArray(" (") + table.named + ')';
    sql += " VALUES (?";
    for (int i = 1; i < table.columns; ++i)
        sql += ",?";
    return Prepared(to, sql + ')');
}

// The highest key the damaged file may hold, as far as it can tell.
std::int64_t HighestKey(sqlite3* from, const Table& table, std::int64_t seen)
{
    std::int64_t highest = seen;
    for (const QByteArray& sql :
         {QByteArray("SELECT MAX(") + table.key + ") FROM " + table.name,
          QByteArray("SELECT seq FROM sqlite_sequence WHERE name = '") + table.name + "'"}) {
        const StatementPtr query = Prepared(from, sql);
        if (query && sqlite3_step(query.get()) == SQLITE_ROW)
            highest = std::max<std::int64_t>(highest, sqlite3_column_int64(query.get(), 0));
    }
    return highest;
}

// Copies the rows from the key first on while they read: the key after the
// last row copied, and whether the read reached the end.
std::pair<std::int64_t, bool> CopyFrom(sqlite3* from, const Table& table, sqlite3_stmt* insert,
                                       std::int64_t first, int& copied)
{
    QByteArray sql =
        QByteArray("SELECT ") + (table.named != nullptr ? table.named : "*") + " FROM " + table.name;
    if (table.key != nullptr)
        sql += QByteArray(" WHERE ") + table.key + " >= ?1 ORDER BY " + table.key;
    const StatementPtr rows = Prepared(from, sql);
    if (!rows || sqlite3_column_count(rows.get()) != table.columns)
        return {first, true};
    if (table.key != nullptr)
        sqlite3_bind_int64(rows.get(), 1, first);
    std::int64_t next = first;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(rows.get())) == SQLITE_ROW) {
        for (int i = 0; i < table.columns; ++i)
            sqlite3_bind_value(insert, i + 1, sqlite3_column_value(rows.get(), i));
        next = sqlite3_column_int64(rows.get(), 0) + 1;
        if (sqlite3_step(insert) == SQLITE_DONE && sqlite3_changes(sqlite3_db_handle(insert)) > 0)
            ++copied;
        sqlite3_reset(insert);
    }
    return {next, stepped == SQLITE_DONE || table.key == nullptr};
}

// Numbers lost with a damaged page are not given again: the new journal
// numbers on from the highest the damaged one knew.
void NumberOnFrom(sqlite3* to, const Table& table, std::int64_t highest)
{
    const QByteArray sql =
        QByteArray("UPDATE sqlite_sequence SET seq = MAX(seq, ?1) WHERE name = '") + table.name + "'";
    const StatementPtr update = Prepared(to, sql);
    if (!update)
        return;
    sqlite3_bind_int64(update.get(), 1, highest);
    if (sqlite3_step(update.get()) != SQLITE_DONE || sqlite3_changes(to) > 0)
        return;
    const StatementPtr insert =
        Prepared(to, QByteArray("INSERT INTO sqlite_sequence (name, seq) VALUES ('") + table.name + "', ?1)");
    if (insert) {
        sqlite3_bind_int64(insert.get(), 1, highest);
        (void)sqlite3_step(insert.get());
    }
}

int SalvageTable(sqlite3* from, sqlite3* to, const Table& table)
{
    const StatementPtr insert = InsertFor(to, table);
    if (!insert)
        return 0;
    int copied = 0;
    // Each pass: the key it stopped at, and whether the rest could be read.
    std::pair<std::int64_t, bool> copy = CopyFrom(from, table, insert.get(), 1, copied);
    if (table.key == nullptr)
        return copied;
    const std::int64_t highest = HighestKey(from, table, copy.first - 1);
    while (!copy.second && copy.first <= highest)
        copy = CopyFrom(from, table, insert.get(), copy.first + 1, copied);
    if (table.name == kReadings.name)
        NumberOnFrom(to, table, highest);
    return copied;
}

} // namespace

int SalvageJournal(sqlite3* from, sqlite3* to)
{
    Transaction transaction(to, Transaction::Kind::Write);
    if (!transaction.Began())
        return 0;
    const int readings = SalvageTable(from, to, kReadings) + SalvageTable(from, to, kSetAside);
    // A mark whose reading was lost is no use; one whose reading is kept
    // still guards it.
    (void)SalvageTable(from, to, kMarks);
    (void)Execute(to, "DELETE FROM sending WHERE number NOT IN (SELECT number FROM reading)");
    (void)SalvageTable(from, to, kLastWrite);
    (void)SalvageTable(from, to, kServersLeft);
    return transaction.Commit() ? readings : 0;
}
