/*
 * Reads a temperature record over one MySQL connection and turns its rows into a History. Open
 * connects to a single server or to the first usable one of a list, and the reading methods then
 * run their statements on that same handle. ReadRows gets readings, thresholds and a row of totals
 * from one statement and tells them apart by id. Error puts a cancel first, then a missing handle,
 * then a list tried in vain, and last the library's own message.
 */
#include "RecordConnection.h"

#include "HistoryReader.h"
#include "RecordTable.h"
#include "ServerList.h"
#include "ServerProbe.h"
#include "StatementRunner.h"
#include "ThresholdTable.h"
#include "ZoneClock.h"

#include <algorithm>
#include <charconv>

#include <mysqld_error.h>

namespace {

constexpr std::size_t kProgressEvery = 65536;

// A thresholds row as the record's read adds it: date, time, "th tl".
std::optional<ThresholdStep> ThresholdRow(std::string_view date, std::string_view time, std::string_view pair,
                                          ZoneClock& clock)
{
    const auto wall = ParseStoredDateTime(date, time);
    // "21.5 19.0" is cut at its first space into th and tl, in that order. A row with no space, or
    // with a part that cannot be read, is dropped whole.
    const std::size_t space = pair.find(' ');
    if (!wall || space == std::string_view::npos)
        return std::nullopt;
    const auto th = ParseStoredTemperature(pair.substr(0, space));
    const auto tl = ParseStoredTemperature(pair.substr(space + 1));
    if (!th || !tl)
        return std::nullopt;
    return ThresholdStep{clock.Instant(*wall), *th, *tl};
}

} // namespace

RecordConnection::RecordConnection(ServerCancel* cancel)
    : m_handle(mysql_init(nullptr))
    , m_cancel(cancel)
{
    // mysql_init gives null when memory runs out. There is then nothing to attach, and Open
    // returns false.
    if (m_handle)
        m_attachment.emplace(cancel, m_handle.get());
}

RecordConnection::~RecordConnection() = default;

bool RecordConnection::Open(const ConnectionParams& params)
{
    if (!m_handle || Cancelled())
        return false;
    if (m_open)
        Close();
    // Cleared at each attempt, or Error would go on reporting an earlier list instead of the new
    // failure.
    m_walkError.clear();
    const std::vector<ServerAddress> servers = ServersInTurn(params, m_server);
    // With no list to go through, the parameters are used as they stand and the server is not
    // probed.
    if (servers.empty()) {
        m_open = ConnectToServer(m_handle.get(), params);
        return m_open;
    }
    QStringList reasons;
    for (const ServerAddress& server : servers) {
        // Tested again in each round, because Close makes a new handle after a failure and that
        // can fail too.
        if (!m_handle || Cancelled())
            return false;
        QString why;
        if (!ConnectToServer(m_handle.get(), AtServer(params, server))) {
            why = Error();
        } else {
            // A read-only server serves reads; a Galera node outside its
            // majority refuses them.
            const std::optional<ServerState> state = ProbeServer(m_handle.get(), params.table);
            // An empty reason means the server is taken. A failed probe gives its error, a Galera
            // node that is not ready gives its own reason, and other servers pass.
            why = !state ? Error() : state->galera && !state->ready ? state->WhyNotWritable() : QString();
        }
        if (why.isEmpty()) {
            m_server = server.Text();
            m_open = true;
            return true;
        }
        // The reason has been copied by now; Close replaces the handle, and the library's message
        // goes with it.
        reasons << QStringLiteral("%1: %2").arg(server.Text(), why);
        Close();
    }
    m_walkError = QStringLiteral("No server of the list answers: %1").arg(reasons.join(QStringLiteral("; ")));
    return false;
}

void RecordConnection::Close()
{
    // A handle that has connected once is not connected again: a new one.
    m_attachment.reset();
    // The attachment was dropped first because it refers to the handle given up here. The new
    // handle gets its own, so a cancel still reaches it.
    m_handle.reset(mysql_init(nullptr));
    if (m_handle)
        m_attachment.emplace(m_cancel, m_handle.get());
    m_open = false;
}

bool RecordConnection::Cancelled() const { return m_cancel != nullptr && m_cancel->Cancelled(); }

bool RecordConnection::LastErrorWasRefusal() const
{
    // A cancel, or a list tried to its end, does not count as a refusal, even if one of its
    // servers did refuse.
    return m_handle && !Cancelled() && m_walkError.isEmpty() && ServerRefused(mysql_errno(m_handle.get()));
}

QString RecordConnection::Error() const
{
    // A failure after the operator cancelled is the cancel, whatever the
    // library says of the cut connection.
    if (Cancelled())
        return QStringLiteral("Cancelled");
    if (!m_handle)
        return QStringLiteral("Out of memory: no MySQL connection handle");
    if (!m_walkError.isEmpty())
        return m_walkError;
    return QString::fromUtf8(mysql_error(m_handle.get()));
}

std::optional<int> RecordConnection::ServerOffset()
{
    // The size of the array includes the closing null character, which is not part of the
    // statement.
    if (mysql_real_query(m_handle.get(), kServerOffsetStatement, sizeof kServerOffsetStatement - 1) != 0)
        return std::nullopt;
    const MySqlResult result(mysql_store_result(m_handle.get()));
    const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    if (row == nullptr || row[0] == nullptr)
        return std::nullopt;
    bool number = false;
    // A value that is not a whole number gives no offset, instead of the 0 that toInt returns for
    // it.
    const int offset = QByteArray(row[0]).toInt(&number);
    return number ? std::optional<int>(offset) : std::nullopt;
}

std::optional<QStringList> RecordConnection::RecordTables()
{
    // Listed again, a thresholds table made since is read.
    m_withoutThresholds.clear();
    if (mysql_real_query(m_handle.get(), kRecordTablesStatement, sizeof kRecordTablesStatement - 1) != 0)
        return std::nullopt;
    const MySqlResult result(mysql_store_result(m_handle.get()));
    if (!result)
        return std::nullopt;
    QStringList tables;
    while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const QString name = QString::fromUtf8(row[0]);
        // Other tables are left out, as the window refuses to fetch from a name that fails this
        // test.
        if (IsTableName(name))
            tables << name;
    }
    return tables;
}

bool RecordConnection::ReadRows(const Period& period, ZoneClock& clock, const QString& table,
                                History& history, const std::function<void(std::size_t)>& progress)
{
    Period asked = period;
    const auto without = m_withoutThresholds.find(table);
    // A table found to have no readable thresholds is read without them for a minute, which saves
    // a statement bound to fail. After that they are asked for again, so a table made meanwhile is
    // found.
    asked.withThresholds = period.withThresholds &&
                           (without == m_withoutThresholds.end() ||
                            std::chrono::steady_clock::now() - without->second > std::chrono::minutes(1));
    QByteArray statement = HistoryStatement(asked, clock, table);
    bool sent = Query(m_handle.get(), statement);
    // A record without a thresholds table (none recorded yet, an older
    // logger's, a view), or one this user may not read: read without.
    if (!sent && asked.withThresholds && NoThresholdsTable(table)) {
        m_withoutThresholds[table] = std::chrono::steady_clock::now();
        asked.withThresholds = false;
        statement = HistoryStatement(asked, clock, table);
        sent = Query(m_handle.get(), statement);
    }
    if (!sent)
        return false;
    // Row by row: ten years of readings never sit in the client library
    // and in the samples at the same time.
    const MySqlResult result(mysql_use_result(m_handle.get()));
    if (!result)
        return false;
    const std::int64_t from = period.from.value_or(INT64_MIN);
    const std::int64_t to = period.to.value_or(INT64_MAX);
    // The history may already hold samples; only those added from here on are put in order at the
    // end.
    const std::size_t before = history.samples.size();
    std::vector<ThresholdStep> thresholds;
    std::size_t rows = 0;
    std::int64_t previous = period.afterInstant;
    while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        const auto text = [&](int i) {
            return row[i] != nullptr ? std::string_view(row[i], lengths[i]) : std::string_view();
        };
        // Stays 0 if the text is no number, so such a row is treated as a reading and not as one
        // of the negative ids below.
        std::int64_t id = 0;
        const std::string_view idText = text(0);
        std::from_chars(idText.data(), idText.data() + idText.size(), id);
        // Threshold rows carry ids of -2 and below together with a date. The row of totals also
        // has a negative id, but no date.
        if (asked.withThresholds && id <= -2 && row[1] != nullptr) {
            if (const auto step = ThresholdRow(text(1), text(2), text(3), clock))
                thresholds.push_back(*step);
            continue;
        }
        if (period.withHighestId && id < 0 && row[1] == nullptr) {
            const std::string_view marker = text(3);
            std::int64_t highest = 0;
            // A marker of "1200 950" gives 1200 as the highest id, then 950 as the count, read
            // from one character past the first number. If nothing follows that number,
            // history.rows is left alone.
            const auto [end, error] = std::from_chars(marker.data(), marker.data() + marker.size(), highest);
            history.highestId = highest;
            std::int64_t count = 0;
            if (period.withCount && error == std::errc() && end != marker.data() + marker.size() &&
                std::from_chars(end + 1, marker.data() + marker.size(), count).ec == std::errc())
                history.rows = count;
            continue;
        }
        // Taken before the row is judged, so an unreadable one also moves lastId on and a later
        // update does not read it again.
        history.lastId = std::max(history.lastId, id);
        const auto wall = ParseStoredDateTime(text(1), text(2));
        const auto celsius = ParseStoredTemperature(text(3));
        if (!wall || !celsius) {
            ++history.unreadable;
            history.unreadableDays.push_back(StoredDay(text(1)));
        } else {
            // In table order, a time that occurs twice is settled by the
            // reading stored before it.
            const std::int64_t t = clock.Instant(*wall, previous);
            // Moves on even for a reading outside the period, since it still helps to settle the
            // next one.
            previous = t;
            if (t >= from && t <= to)
                history.samples.push_back({t, *celsius});
        }
        if (++rows % kProgressEvery == 0 && progress)
            progress(rows);
    }
    // mysql_fetch_row gives null both at the end and when the connection breaks; only the error
    // number tells a full read from one cut short.
    if (mysql_errno(m_handle.get()) != 0)
        return false;
    // Left unset when no row could be dated, so the caller does not take the starting value for a
    // reading.
    if (previous != period.afterInstant)
        history.lastInstant = previous;
    KeepInTimeOrder(history.samples, before);
    // Newest first as read: in time order, the newer of two at one time last.
    std::reverse(thresholds.begin(), thresholds.end());
    // The sort must be stable, or the order the reversal gave to steps of equal time could be
    // lost.
    std::stable_sort(thresholds.begin(), thresholds.end(),
                     [](const ThresholdStep& a, const ThresholdStep& b) { return a.t < b.t; });
    if (asked.withThresholds)
        history.thresholds = std::move(thresholds);
    return true;
}

bool RecordConnection::NoThresholdsTable(const QString& table) const
{
    const unsigned int error = mysql_errno(m_handle.get());
    // The same errors can concern the record table itself, so the message must also name the
    // thresholds table. It has to be asked before another statement replaces the error.
    return (error == ER_NO_SUCH_TABLE || error == ER_TABLEACCESS_DENIED_ERROR) &&
           QString::fromUtf8(mysql_error(m_handle.get())).contains(ThresholdTable(table));
}
