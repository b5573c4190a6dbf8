/*
 * Plays a database server from memory: rows sit in one vector in ID order, and the reads answer
 * from it. Both insert methods build rows and hand them to Take, which uses up one scripted step
 * per call and settles what is stored, which error is set and what the caller is told.
 */
#include "ScriptedTable.h"

#include "WallClock.h"

#include <QStringList>

#include <errmsg.h>
#include <mysqld_error.h>

QByteArray ScriptedTable::Now() const
{
    return WallClockText(m_clock.WallSeconds() + serverClockOffset.count());
}

void ScriptedTable::Restart(std::size_t keep)
{
    // The ID counter is left alone: with rows 1 to 5 and keep 3, the next row gets 6. The min
    // stops a larger keep from growing the vector with blank rows.
    serverStart = m_clock.WallSeconds();
    rows.resize(std::min(keep, rows.size()));
}

void ScriptedTable::AddOthersRow(const QString& temperature, std::chrono::seconds offset)
{
    rows.push_back({WallClockText(m_clock.WallSeconds() + offset.count()), temperature, m_nextId++});
}

std::optional<RecordTableClient::Bound> ScriptedTable::HighestId()
{
    return Bound{rows.empty() ? 0 : rows.back().id, Now(), serverStart};
}

std::optional<RecordTableClient::AtWork> ScriptedTable::ThreadsAtWork(std::span<const std::uint64_t> recent,
                                                                      std::span<const std::uint64_t> past)
{
    atWorkAsked = true;
    AtWork answer = atWork;
    // Threads can be at work only if the caller named some, so an empty list overrides the test's
    // setting.
    answer.recent = answer.recent && !recent.empty();
    answer.pastInsert = answer.pastInsert && !past.empty();
    answer.serverStart = serverStart;
    return answer;
}

std::optional<std::vector<RecordTableClient::Row>> ScriptedTable::RowsAbove(std::uint64_t id)
{
    std::vector<Row> above;
    for (const Row& row : rows) {
        if (row.id > id)
            above.push_back(row);
    }
    return above;
}

std::optional<std::vector<RecordTableClient::Row>> ScriptedTable::RowsBelow(std::optional<std::uint64_t> id,
                                                                            int count)
{
    std::vector<Row> below;
    // Newest first. The count limits rows taken, not rows passed over: of IDs 1 to 5, id 4 and
    // count 2 give 3, 2.
    for (auto row = rows.rbegin(); row != rows.rend() && static_cast<int>(below.size()) < count; ++row) {
        if (!id || row->id < *id)
            below.push_back(*row);
    }
    return below;
}

void ScriptedTable::Fail(unsigned int error, const QString& text)
{
    m_error = error;
    m_errorText = text;
}

bool ScriptedTable::Take(const std::vector<Row>& incoming)
{
    ++inserts;
    m_error = 0;
    m_stored = 0;
    const Next next = m_script.empty() ? Next::Store : m_script.front();
    if (!m_script.empty())
        m_script.pop_front();
    // This failure and the next two return before the loop: no row, no ID used up, the GTID
    // unchanged.
    if (next == Next::LoseAnswer) {
        Fail(CR_SERVER_LOST, QStringLiteral("Lost connection to server during query"));
        return false;
    }
    if (next == Next::DuplicateKey) {
        Fail(ER_DUP_ENTRY, QStringLiteral("Duplicate entry '173' for key 'PRIMARY'"));
        return false;
    }
    if (next == Next::TimeLimit) {
        Fail(ER_STATEMENT_TIMEOUT,
             QStringLiteral("Query execution was interrupted (max_statement_time exceeded)"));
        return false;
    }
    // Strict, and a table that does not roll back: the rows before a value
    // it refuses stay stored.
    for (Row row : incoming) {
        // Twenty UTF-16 units still fit. If the second of three rows is too long, the first stays,
        // m_stored is 1 and the GTID keeps its old value.
        if (row.temperature.size() > 20) {
            Fail(ER_DATA_TOO_LONG, QStringLiteral("Data too long for column 'temperature' at row 1"));
            return false;
        }
        row.id = m_nextId++;
        rows.push_back(row);
        ++m_stored;
    }
    m_gtid = nextGtid;
    // Rows, count and GTID are already updated here; only the error and the result report failure.
    if (next == Next::StoreAndLoseAnswer) {
        Fail(CR_SERVER_LOST, QStringLiteral("Lost connection to server during query"));
        return false;
    }
    return true;
}

bool ScriptedTable::InsertNow(const QString& temperature) { return Take({{Now(), temperature, 0}}); }

bool ScriptedTable::Insert(std::span<const Values> readings)
{
    std::vector<Row> incoming;
    for (const Values& values : readings)
        incoming.push_back({values.date + ' ' + values.time, values.temperature, 0});
    return Take(incoming);
}

QStringList ScriptedTable::Temperatures() const
{
    QStringList temperatures;
    for (const Row& row : rows)
        temperatures << row.temperature;
    return temperatures;
}
