/*
 * Runs SQL through prepared statements that are kept for reuse, and wraps transactions that roll
 * back unless committed. A caller gets a statement from the cache, binds its values, then either
 * calls Run, which steps once and resets, or steps through the rows and calls Reset. Get resets a
 * statement it already has, so asking for the same SQL again ends a read still going on through
 * it.
 */
#include "Sqlite.h"

#include "ErrorText.h"

#include <cerrno>
#include <cstring>

Statement& Statement::Bind(int at, std::int64_t value)
{
    sqlite3_bind_int64(m_statement.get(), at, value);
    return *this;
}

Statement& Statement::Bind(int at, const QString& text) { return Bind(at, text.toUtf8()); }

Statement& Statement::Bind(int at, const QByteArray& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the QString overload passes a
    // temporary that is gone after the call.
    sqlite3_bind_text(m_statement.get(), at, text.constData(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindOrNull(int at, const QByteArray& text)
{
    if (text.isEmpty()) {
        sqlite3_bind_null(m_statement.get(), at);
        return *this;
    }
    return Bind(at, text);
}

Statement& Statement::BindOrNull(int at, std::optional<std::int64_t> value)
{
    if (!value) {
        sqlite3_bind_null(m_statement.get(), at);
        return *this;
    }
    return Bind(at, *value);
}

Statement& Statement::BindOrNull(int at, std::optional<std::uint64_t> value)
{
    // SQLite's integers are signed, so a value above 9223372036854775807 is stored as negative,
    // and MaybeUnsigned turns it back: 18446744073709551615 is kept as -1.
    return BindOrNull(at, value ? std::optional(static_cast<std::int64_t>(*value)) : std::nullopt);
}

int Statement::Step() { return sqlite3_step(m_statement.get()); }

bool Statement::Run()
{
    // A statement that returns a row counts as failed here, as only SQLITE_DONE is success.
    const int result = Step();
    sqlite3_reset(m_statement.get());
    return result == SQLITE_DONE;
}

void Statement::Reset()
{
    sqlite3_reset(m_statement.get());
    sqlite3_clear_bindings(m_statement.get());
}

std::int64_t Statement::Integer(int column) const { return sqlite3_column_int64(m_statement.get(), column); }

std::optional<std::int64_t> Statement::MaybeInteger(int column) const
{
    return IsNull(column) ? std::nullopt : std::optional(Integer(column));
}

std::optional<std::uint64_t> Statement::MaybeUnsigned(int column) const
{
    const std::optional<std::int64_t> value = MaybeInteger(column);
    return value ? std::optional(static_cast<std::uint64_t>(*value)) : std::nullopt;
}

QString Statement::Text(int column) const { return QString::fromUtf8(Bytes(column)); }

QByteArray Statement::Bytes(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
    // The length is asked for after the text, so it counts the bytes of the UTF-8 form.
    return text == nullptr ? QByteArray() : QByteArray(text, sqlite3_column_bytes(m_statement.get(), column));
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL;
}

Statement& StatementCache::Get(sqlite3* db, const char* sql)
{
    Statement& cached = m_statements[sql];
    // Every use binds all its parameters again: they need no clearing.
    if (cached.Valid()) {
        sqlite3_reset(cached.Handle());
        return cached;
    }
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) == SQLITE_OK)
        cached = Statement(prepared);
    // SQL that did not prepare leaves an entry that is not Valid, and the next Get tries it again.
    return cached;
}

Transaction::Transaction(sqlite3* db, Kind kind, StatementCache* statements)
    : m_db(db)
    , m_statements(statements)
{
    // IMMEDIATE takes the write lock at the start, so what is checked inside the transaction
    // cannot be changed by another writer before it commits.
    m_began = Run(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (m_began && !m_done)
        (void)Run("ROLLBACK");
}

bool Transaction::Commit()
{
    if (!m_began || m_done)
        return false;
    // A failed COMMIT leaves m_done false, so the destructor still rolls back.
    m_done = Run("COMMIT");
    return m_done;
}

bool Transaction::Run(const char* sql)
{
    if (m_statements == nullptr)
        return Execute(m_db, sql);
    Statement& statement = m_statements->Get(m_db, sql);
    return statement.Valid() && statement.Run();
}

bool Execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString SqliteError(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

QString SqliteCause(sqlite3* db)
{
    // SQLite keeps no errno for a full disk (its write came back short).
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_FULL)
        return ErrorText(ENOSPC);
    if (const int system = sqlite3_system_errno(db); system != 0)
        return ErrorText(system);
    return SqliteError(db);
}
