#include "RecordConnection.h"

#include "HistoryReader.h"
#include "NameTable.h"
#include "RecordTable.h"
#include "ServerList.h"
#include "ServerProbe.h"
#include "StatementRunner.h"
#include "ThresholdTable.h"
#include "ZoneClock.h"

#include "NumberText.h"
#include "ServerErrors.h"

#include <algorithm>

namespace {

constexpr std::size_t kProgressEvery = 65536;

// A thresholds row as the record's read adds it: date, time, "th tl".
std::optional<ThresholdStep> ThresholdRow(std::string_view date, std::string_view time, std::string_view pair,
                                          ZoneClock& clock)
{
    const auto wall = ParseStoredDateTime(date, time);
    const std::size_t space = pair.find(' ');
    if (!wall || space == std::string_view::npos)
        return std::nullopt;
    const auto th = ParseStoredTemperature(pair.substr(0, space));
    const auto tl = ParseStoredTemperature(pair.substr(space + 1));
    if (!th || !tl)
        return std::nullopt;
    return ThresholdStep{clock.Instant(*wall), *th, *tl};
}

// What a record's read adds to history, row by row as the server sends
// them: readings, thresholds rows (ID -2 and below) and the table's
// highest ID and count (a negative ID, no date).
class RowReader {
public:
    RowReader(const Period& period, const Period& asked, ZoneClock& clock, History& history)
        : m_period(period)
        , m_asked(asked)
        , m_clock(clock)
        , m_history(history)
        , m_previous(period.afterInstant)
    {
    }

    void Add(std::span<const FieldView> row)
    {
        const auto text = [&row](std::size_t i) { return row[i].value_or(std::string_view()); };
        const std::int64_t id = ParseNumber<std::int64_t>(text(0)).value_or(0);
        if (m_asked.withThresholds && id <= -2 && row[1]) {
            if (const auto step = ThresholdRow(text(1), text(2), text(3), m_clock))
                m_thresholds.push_back(*step);
            return;
        }
        if (id < 0 && !row[1] && AddMarker(id, text(3)))
            return;
        AddReading(id, text(1), text(2), text(3));
    }

    // Once every row is in.
    void Finish(std::size_t before)
    {
        if (m_previous != m_period.afterInstant)
            m_history.lastInstant = m_previous;
        KeepInTimeOrder(m_history.samples, before);
        // Newest first as read: in time order, the newer of two at one time last.
        std::reverse(m_thresholds.begin(), m_thresholds.end());
        std::stable_sort(m_thresholds.begin(), m_thresholds.end(),
                         [](const ThresholdStep& a, const ThresholdStep& b) { return a.t < b.t; });
        if (m_asked.withThresholds)
            m_history.thresholds = std::move(m_thresholds);
        m_history.sideMarked = m_asked.withSideMarks;
    }

private:
    // False where the row is no marker this read asked for.
    bool AddMarker(std::int64_t id, std::string_view text)
    {
        if (id == -1 && m_period.withHighestId)
            AddHighest(text);
        else if (id == -2 && m_asked.withSideMarks)
            m_history.alarmsMark = ParseNumber<std::int64_t>(text);
        else if (id == -3 && m_asked.withSideMarks)
            m_history.namesMark = ParseNumber<std::int64_t>(text);
        else
            return false;
        return true;
    }

    // "highest" or "highest count".
    void AddHighest(std::string_view marker)
    {
        const std::size_t space = marker.find(' ');
        m_history.highestId = ParseNumber<std::int64_t>(marker.substr(0, space)).value_or(0);
        if (m_period.withCount && space != std::string_view::npos)
            if (const auto count = ParseNumber<std::int64_t>(marker.substr(space + 1)))
                m_history.rows = *count;
    }

    void AddReading(std::int64_t id, std::string_view date, std::string_view time,
                    std::string_view temperature)
    {
        m_history.lastId = std::max(m_history.lastId, id);
        const auto wall = ParseStoredDateTime(date, time);
        const auto celsius = ParseStoredTemperature(temperature);
        if (!wall || !celsius) {
            ++m_history.unreadable;
            m_history.unreadableDays.push_back(StoredDay(date));
            return;
        }
        // In table order, a time that occurs twice is settled by the
        // reading stored before it.
        const std::int64_t t = m_clock.Instant(*wall, m_previous);
        m_previous = t;
        if (t >= m_period.from.value_or(INT64_MIN) && t <= m_period.to.value_or(INT64_MAX))
            m_history.samples.push_back({t, *celsius});
    }

    const Period& m_period;
    const Period& m_asked;
    ZoneClock& m_clock;
    History& m_history;
    std::vector<ThresholdStep> m_thresholds;
    std::int64_t m_previous;
};

} // namespace

RecordConnection::RecordConnection(ServerCancel* cancel)
    : m_session(cancel)
    , m_cancel(cancel)
{
}

RecordConnection::~RecordConnection() = default;

ConnectionParams RecordConnection::Reached() const
{
    ConnectionParams reached;
    if (!m_open)
        return reached;
    reached.host = m_session.Address();
    reached.user = m_session.User();
    reached.database = m_session.Database();
    return reached;
}

bool RecordConnection::Open(const ConnectionParams& params)
{
    if (!m_session.HasHandle() || Cancelled())
        return false;
    if (m_open)
        Close();
    m_walkError.clear();
    const std::vector<ServerAddress> servers = ServersInTurn(params, m_server);
    if (servers.empty()) {
        m_open = m_session.Connect(params);
        return m_open;
    }
    QStringList reasons;
    for (const ServerAddress& server : servers) {
        if (!m_session.HasHandle() || Cancelled())
            return false;
        QString why;
        if (!m_session.Connect(AtServer(params, server))) {
            why = Error();
        } else {
            // A read-only server serves reads; a Galera node outside its
            // majority refuses them.
            const std::optional<ServerState> state = ProbeServer(m_session, params.table);
            why = !state ? Error() : state->galera && !state->ready ? state->WhyNotWritable() : QString();
        }
        if (why.isEmpty()) {
            m_server = server.Text();
            m_open = true;
            return true;
        }
        reasons << QStringLiteral("%1: %2").arg(server.Text(), why);
        Close();
    }
    m_walkError = QStringLiteral("No server of the list answers: %1").arg(reasons.join(QStringLiteral("; ")));
    return false;
}

void RecordConnection::Close()
{
    // A handle that has connected once is not connected again: a new one.
    m_session.Close();
    m_open = false;
}

bool RecordConnection::Cancelled() const { return m_cancel != nullptr && m_cancel->Cancelled(); }

bool RecordConnection::LastErrorWasRefusal() const
{
    return m_session.HasHandle() && !Cancelled() && m_walkError.isEmpty() &&
           ServerRefused(m_session.ErrorNumber());
}

QString RecordConnection::Error() const
{
    // A failure after the operator cancelled is the cancel, whatever the
    // library says of the cut connection.
    if (Cancelled())
        return QStringLiteral("Cancelled");
    if (!m_walkError.isEmpty())
        return m_walkError;
    return m_session.ErrorText();
}

std::optional<int> RecordConnection::ServerOffset()
{
    const auto row = m_session.FirstRow(kServerOffsetStatement);
    if (!row || row->empty())
        return std::nullopt;
    return ParseNumber<int>(row->front().toStdString());
}

std::optional<QStringList> RecordConnection::RecordTables()
{
    // Listed again, a thresholds table made since is read.
    m_withoutThresholds.clear();
    if (!m_session.Send(kRecordTablesStatement))
        return std::nullopt;
    QStringList tables;
    for (const AnswerRow& row : m_session.Answer()) {
        const QString name = m_session.FromServer(row.front());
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
    asked.withThresholds = period.withThresholds &&
                           (without == m_withoutThresholds.end() ||
                            std::chrono::steady_clock::now() - without->second > std::chrono::minutes(1));
    // Elsewhere the catalogue's counters may be hours old (MySQL 8 keeps
    // them a day): the side tables are then read on a clock.
    asked.withSideMarks = period.withSideMarks && m_session.IsMariaDb();
    // Row by row: ten years of readings never sit in the client library
    // and in the samples at the same time.
    const std::size_t before = history.samples.size();
    std::size_t rows = 0;
    RowReader reader(period, asked, clock, history);
    const auto each = [&](std::span<const FieldView> row) {
        reader.Add(row);
        if (++rows % kProgressEvery == 0 && progress)
            progress(rows);
    };
    bool read = m_session.Stream(HistoryStatement(asked, clock, table), each);
    // A record without a thresholds table (none recorded yet, an older
    // logger's, a view), or one this user may not read: read without.
    if (!read && rows == 0 && asked.withThresholds && NoThresholdsTable(table)) {
        m_withoutThresholds[table] = std::chrono::steady_clock::now();
        asked.withThresholds = false;
        read = m_session.Stream(HistoryStatement(asked, clock, table), each);
    }
    if (!read)
        return false;
    reader.Finish(before);
    return true;
}

bool RecordConnection::ReadName(const QString& table, ThermometerName& name)
{
    name = {};
    if (const auto row = m_session.FirstRow(NewestName(table)); row && row->size() == 2) {
        name = NameOfRow(row->at(0), row->at(1));
        return true;
    }
    const unsigned int error = m_session.ErrorNumber();
    return error == 0 || NoSuchTable(error) || TableAccessDenied(error);
}

bool RecordConnection::ReadAlarms(const QString& table, std::vector<OpenAlarm>& open)
{
    open.clear();
    if (auto found = OpenAlarms(m_session, table)) {
        open = std::move(*found);
        return true;
    }
    return TableAccessDenied(m_session.ErrorNumber());
}

bool RecordConnection::ReadRaisedAlarms(const QString& table, std::int64_t& lastRow,
                                        std::optional<std::vector<std::int64_t>>& raised)
{
    const auto found = RaisedAlarms(m_session, table, lastRow);
    if (!found) {
        raised.reset();
        return TableAccessDenied(m_session.ErrorNumber());
    }
    if (!raised)
        raised.emplace();
    for (const RaisedAlarm& alarm : *found) {
        lastRow = alarm.id;
        // Raised rows come in the order their alarms rose, but one that
        // waited in a journal may come after later ones.
        raised->insert(std::upper_bound(raised->begin(), raised->end(), alarm.instant), alarm.instant);
    }
    return true;
}

bool RecordConnection::NoThresholdsTable(const QString& table) const
{
    const unsigned int error = m_session.ErrorNumber();
    return (NoSuchTable(error) || TableAccessDenied(error)) &&
           m_session.ErrorText().contains(ThresholdTable(table));
}
