/*
 * Answers each RecordTableClient question with SQL sent over m_session. Statements that name the
 * table are written for web_temperature1 and put through ForTable before any value is appended. A
 * read gives an empty optional when the server's answer is missing or unusable, and some methods
 * then look at the session's error number to tell a missing table from a real failure. One reading
 * is written through m_runner, several at once straight through m_session.
 */
#include "MySqlRecordTable.h"

#include "RecordTable.h"
#include "ReplicationPosition.h"
#include "ServerProbe.h"

#include "NumberText.h"
#include "WallClock.h"
#include <QByteArrayList>

#include <mysqld_error.h>

namespace {

// Stops before VALUES, since Insert supplies each row's date and time, where kInsertPrefix takes
// them from the server's clock.
const QByteArray kInsertColumns = "INSERT INTO web_temperature1(ID,date,time,temperature) ";

// 7 and 12 become "7,12". An empty span gives empty text, which IN () does not accept, so the
// caller must deal with that case first.
QByteArray Threads(std::span<const std::uint64_t> threads)
{
    QByteArrayList numbers;
    for (const std::uint64_t thread : threads)
        numbers << QByteArray::number(thread);
    return numbers.join(',');
}

} // namespace

// Session and runner are held by reference and must outlive this object. RowsStored and Warned
// read m_session after either kind of insert, so the runner has to write over that same session.
MySqlRecordTable::MySqlRecordTable(ServerSession& session, StatementRunner& runner, const QString& table)
    : m_session(session)
    , m_runner(runner)
    , m_table(table)
{
}

bool MySqlRecordTable::StrictInserts()
{
    // Added to the modes already set, so none of them is lost. STRICT_ALL_TABLES covers MyISAM
    // too, where a refused row ends the statement but the rows before it stay stored.
    return m_session.Send("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')");
}

bool MySqlRecordTable::SeeCertifiedWrites()
{
    // 1: reads. Elsewhere the variable is unknown, and nothing needs doing.
    return m_session.Send("SET SESSION wsrep_sync_wait = 1") ||
           m_session.ErrorNumber() == ER_UNKNOWN_SYSTEM_VARIABLE;
}

std::optional<RecordTableClient::Bound> MySqlRecordTable::HighestId()
{
    // Shared by both queries below, so the columns keep their places whether or not the table
    // exists.
    const QByteArray clocks = ", NOW(), " + ServerStartExpression(m_session.ServerInfo());
    const auto ask = [this](const QByteArray& query) -> std::optional<Bound> {
        const auto row = m_session.FirstRow(query);
        // Only the clock must be there. MAX(ID) over an empty table is NULL, which toULongLong
        // turns into 0, the same bound as for a missing table.
        if (!row || row->size() < 3 || row->at(1).isEmpty())
            return std::nullopt;
        // A start that is no number leaves serverStart empty without spoiling the rest of the
        // answer.
        bool known = false;
        const qint64 start = row->at(2).toLongLong(&known);
        return Bound{row->at(0).toULongLong(), row->at(1), known ? std::optional(start) : std::nullopt};
    };
    std::optional<Bound> bound = ask(ForTable("SELECT MAX(ID)" + clocks + " FROM web_temperature1", m_table));
    // No table yet: every row to come lies above 0.
    if (!bound && NoSuchTable(m_session.ErrorNumber()))
        bound = ask("SELECT 0" + clocks);
    return bound;
}

std::optional<std::int64_t> MySqlRecordTable::ServerClockMs()
{
    const auto row = m_session.FirstRow("SELECT NOW(3)");
    if (!row || row->empty())
        return std::nullopt;
    // A plain date and time: no time zone of the client's may shift it.
    const std::string text = row->front().toStdString();
    // NOW(3) answers 23 characters: 19 of date and time, a dot and three digits of milliseconds.
    const std::optional<std::int64_t> wall = ParseWallClock(std::string_view(text).substr(0, 19));
    // The length is checked first, as text[19] and substr(20) need a text that long. An answer
    // without its fraction is refused rather than taken as 0 ms.
    const std::optional<int> ms =
        text.size() == 23 && text[19] == '.' ? ParseNumber<int>(text.substr(20)) : std::nullopt;
    if (!wall || !ms)
        return std::nullopt;
    // 60 s and "250" give 60 * 1000 + 250 = 60250.
    return *wall * 1000 + *ms;
}

std::optional<RecordTableClient::AtWork>
MySqlRecordTable::ThreadsAtWork(std::span<const std::uint64_t> recent, std::span<const std::uint64_t> past)
{
    // Gives one column of the query: a count of the listed threads that are busy, or a plain 0 for
    // an empty list. This session is left out, as it is at work on this very query.
    const auto atWork = [](std::span<const std::uint64_t> threads, const QByteArray& doing) -> QByteArray {
        if (threads.empty())
            return "0";
        return "(SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID IN (" + Threads(threads) +
               ") AND ID <> CONNECTION_ID() AND COMMAND <> 'Sleep'" + doing + ")";
    };
    // Thread numbers start over with the server, so its start is read in the same row as the
    // counts. For past threads being busy is not enough: their statement must hold an INSERT into
    // this table, with any text before it.
    const QByteArray query =
        "SELECT " + atWork(recent, {}) + ", " +
        atWork(past, ForTable(" AND INFO LIKE '%INSERT INTO web_temperature1%'", m_table)) + ", " +
        ServerStartExpression(m_session.ServerInfo());
    const auto row = m_session.FirstRow(query);
    // A missing count means unknown, not idle, so it must not turn into false.
    if (!row || row->size() < 3 || row->at(0).isEmpty() || row->at(1).isEmpty())
        return std::nullopt;
    bool known = false;
    const qint64 start = row->at(2).toLongLong(&known);
    return AtWork{row->at(0).toLongLong() > 0, row->at(1).toLongLong() > 0,
                  known ? std::optional(start) : std::nullopt};
}

std::optional<std::vector<RecordTableClient::Row>> MySqlRecordTable::Rows(const QByteArray& query)
{
    if (!m_session.Send(query))
        return std::nullopt;
    std::vector<Row> rows;
    rows.reserve(m_session.Answer().size());
    // A row with a null date, time or temperature is passed over, so the result can be shorter
    // than the answer. Without a fourth column the ID is 0.
    for (const AnswerRow& row : m_session.Answer()) {
        if (row.size() >= 3 && row[0] && row[1] && row[2])
            rows.push_back({*row[0] + ' ' + *row[1], m_session.FromServer(row[2]),
                            row.size() > 3 && row[3] ? row[3]->toULongLong() : 0});
    }
    return rows;
}

std::optional<std::vector<RecordTableClient::Row>> MySqlRecordTable::RowsAbove(std::uint64_t id)
{
    // A missing table is a failure here, whereas RowsBelow answers it with no rows.
    return Rows(ForTable("SELECT date,time,temperature,ID FROM web_temperature1 WHERE ID > ", m_table) +
                QByteArray::number(id) + " ORDER BY ID");
}

// With id 50 and count 10 this reads the ten highest IDs under 50. Passing the lowest ID returned
// to the next call goes on from there without repeating a row.
std::optional<std::vector<RecordTableClient::Row>>
MySqlRecordTable::RowsBelow(std::optional<std::uint64_t> id, int count)
{
    // By the primary key: a decade's record is not read for a day's rows.
    std::optional<std::vector<Row>> rows =
        Rows(ForTable("SELECT date,time,temperature,ID FROM web_temperature1", m_table) +
             (id ? " WHERE ID < " + QByteArray::number(*id) : QByteArray()) + " ORDER BY ID DESC LIMIT " +
             QByteArray::number(count));
    // A server without the table holds none of them.
    if (!rows && NoSuchTable(m_session.ErrorNumber()))
        return std::vector<Row>{};
    return rows;
}

bool MySqlRecordTable::InsertNow(const QString& temperature)
{
    // kInsertPrefix ends inside the open bracket, after the server's date and time, so the quoted
    // temperature and ")" complete it.
    return m_runner.RunWrite(ForTable(kInsertPrefix, m_table) + m_session.Quoted(temperature) + ")");
}

bool MySqlRecordTable::Insert(std::span<const Values> readings)
{
    // There must be at least one reading, or nothing would follow VALUES. The NULL in each row
    // lets the server assign the ID.
    QByteArray statement = ForTable(kInsertColumns, m_table) + "VALUES ";
    for (const Values& reading : readings) {
        // Date and time hold digits and separators alone, as the journal
        // checks them when it reads them: nothing to escape.
        statement += (&reading == readings.data() ? "(" : ",(") + QByteArray("NULL,'") + reading.date +
                     "','" + reading.time + "'," + m_session.Quoted(reading.temperature) + ")";
    }
    if (readings.size() == 1)
        return m_runner.RunWrite(statement);
    return m_session.Send(m_runner.Limited(statement));
}

std::optional<bool> MySqlRecordTable::HoldsWrite(const QByteArray& gtid)
{
    // The leading :: is needed: the member of the same name hides the free function.
    return ::HoldsWrite(m_session, gtid);
}
