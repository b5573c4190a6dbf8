#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

// Small owners for SQLite's handles, each with its finaliser.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

struct StatementFinaliser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// A prepared statement, bound by position (from 1) and read by column
// (from 0). Text goes in and out as UTF-8; an empty optional is NULL.
class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* statement)
        : m_statement(statement)
    {
    }
    [[nodiscard]] bool Valid() const { return m_statement != nullptr; }
    [[nodiscard]] sqlite3_stmt* Handle() const { return m_statement.get(); }

    Statement& Bind(int at, std::int64_t value);
    Statement& Bind(int at, const QString& text);
    Statement& Bind(int at, const QByteArray& text);
    // An empty text, or no value, binds NULL.
    Statement& BindOrNull(int at, const QByteArray& text);
    Statement& BindOrNull(int at, std::optional<std::int64_t> value);
    // Server IDs and thread numbers, which the server gives unsigned.
    Statement& BindOrNull(int at, std::optional<std::uint64_t> value);

    // SQLITE_ROW, SQLITE_DONE or an error.
    [[nodiscard]] int Step();
    // Steps a statement that returns no row; true once done.
    [[nodiscard]] bool Run();
    void Reset();

    [[nodiscard]] std::int64_t Integer(int column) const;
    [[nodiscard]] std::optional<std::int64_t> MaybeInteger(int column) const;
    [[nodiscard]] std::optional<std::uint64_t> MaybeUnsigned(int column) const;
    [[nodiscard]] QString Text(int column) const;
    [[nodiscard]] QByteArray Bytes(int column) const;
    [[nodiscard]] bool IsNull(int column) const;

private:
    std::unique_ptr<sqlite3_stmt, StatementFinaliser> m_statement;
};

// Statements prepared once per connection and reset for each use, found
// by the address of their text: sql is a string literal.
class StatementCache {
public:
    // The statement for this SQL, reset; an invalid one when it cannot be
    // prepared (sqlite3_errmsg says why).
    [[nodiscard]] Statement& Get(sqlite3* db, const char* sql);
    void Clear() { m_statements.clear(); }

private:
    std::unordered_map<const char*, Statement> m_statements;
};

// A transaction that rolls back unless committed. Immediate ones take the
// write lock at once, so two writers wait on each other at BEGIN (bounded by
// the busy time-out) instead of failing half way.
class Transaction {
public:
    enum class Kind { Read, Write };
    // With statements, BEGIN and COMMIT are prepared once, not each time.
    Transaction(sqlite3* db, Kind kind, StatementCache* statements = nullptr);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    [[nodiscard]] bool Began() const { return m_began; }
    [[nodiscard]] bool Commit();

private:
    [[nodiscard]] bool Run(const char* sql);

    sqlite3* m_db;
    StatementCache* m_statements;
    bool m_began = false;
    bool m_done = false;
};

// Runs SQL that returns no row; false on any error.
[[nodiscard]] bool Execute(sqlite3* db, const char* sql);

// The connection's last error, for a message.
[[nodiscard]] QString SqliteError(sqlite3* db);
// What the system said of the last error where it said anything ("No
// space left on device"), else SQLite's own words.
[[nodiscard]] QString SqliteCause(sqlite3* db);
