#include "HistoryReader.h"

#include "MySqlHandles.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::size_t kProgressEvery = 65536;

QByteArray DateOf(std::int64_t instant, ZoneClock& clock)
{
    return ToDateTime(clock.Wall(instant)).date().toString(Qt::ISODate).toLatin1();
}

// What the server says its offset is; nothing when it will not say.
std::optional<int> ServerOffset(MYSQL* handle)
{
    if (mysql_real_query(handle, kServerOffsetStatement, sizeof kServerOffsetStatement - 1) != 0)
        return std::nullopt;
    const MySqlResult result(mysql_store_result(handle));
    const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    if (row == nullptr || row[0] == nullptr)
        return std::nullopt;
    bool number = false;
    const int offset = QByteArray(row[0]).toInt(&number);
    return number ? std::optional<int>(offset) : std::nullopt;
}

// The database's tables that have a record's columns, and a name the
// viewer may use; none when the server will not say.
QStringList RecordTables(MYSQL* handle)
{
    if (mysql_real_query(handle, kRecordTablesStatement, sizeof kRecordTablesStatement - 1) != 0)
        return {};
    const MySqlResult result(mysql_store_result(handle));
    QStringList tables;
    while (const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr) {
        const QString name = QString::fromUtf8(row[0]);
        if (IsTableName(name))
            tables << name;
    }
    return tables;
}

} // namespace

Period MakePeriod(PeriodChoice choice, std::int64_t now, ZoneClock& clock, const QDate& from, const QDate& to)
{
    // Up to now, and past it: a row stored while the period is read, or by
    // a server whose clock runs ahead, is the latest, not outside.
    constexpr std::int64_t day = 86400;
    switch (choice) {
    case PeriodChoice::LastDay: return {.from = now - day};
    case PeriodChoice::LastWeek: return {.from = now - 7 * day};
    case PeriodChoice::LastMonth: return {.from = now - 30 * day};
    case PeriodChoice::LastYear: return {.from = now - 365 * day};
    case PeriodChoice::Everything: return {};
    case PeriodChoice::BetweenDates: {
        // From the first midnight to the last second of the last day, the
        // second time it strikes when clocks go back then.
        const std::int64_t last = ToSeconds(QDateTime(to, QTime(23, 59, 59)));
        return {.from = clock.Instant(ToSeconds(QDateTime(from, QTime(0, 0)))),
                .to = clock.Instant(last, clock.Instant(last))};
    }
    }
    return {};
}

std::optional<int> ZoneOffsetUnlikeServers(const History& history, ZoneClock& clock)
{
    const int offset = clock.OffsetAt(QDateTime::currentSecsSinceEpoch());
    return history.serverOffset && *history.serverOffset != offset ? std::optional<int>(offset)
                                                                   : std::nullopt;
}

QByteArray HistoryStatement(const Period& period, ZoneClock& clock, const QString& table)
{
    // The days and the ID are made here from numbers, never from typed text.
    QByteArrayList conditions;
    if (period.from && period.to)
        conditions << "date BETWEEN '" + DateOf(*period.from, clock) + "' AND '" + DateOf(*period.to, clock) +
                          "'";
    else if (period.from)
        conditions << "date >= '" + DateOf(*period.from, clock) + "'";
    else if (period.to)
        conditions << "date <= '" + DateOf(*period.to, clock) + "'";
    if (period.afterId > 0)
        conditions << "ID > " + QByteArray::number(period.afterId);
    QByteArray statement = ForTable("SELECT ID,date,time,temperature FROM web_temperature1", table);
    if (!conditions.isEmpty())
        statement += " WHERE " + conditions.join(" AND ");
    // Without it the server may answer in any order (a table whose deleted
    // rows were reused, another engine, a replica): the table's order is
    // the record's, and settles a time stored twice.
    return statement + " ORDER BY ID";
}

std::variant<QStringList, FetchFailure> FetchRecordTables(const ConnectionParams& params,
                                                          ServerCancel* cancel)
{
    const MySqlHandle handle(mysql_init(nullptr));
    if (!handle)
        return FetchFailure{QStringLiteral("Out of memory: no MySQL connection handle")};
    const CancelAttachment attachment(cancel, handle.get());
    if (!ConnectToServer(handle.get(), params))
        return FetchFailure{QString::fromUtf8(mysql_error(handle.get())),
                            cancel != nullptr && cancel->Cancelled()};
    return RecordTables(handle.get());
}

FetchOutcome FetchHistory(const ConnectionParams& params, const Period& period, const QByteArray& zoneId,
                          ServerCancel* cancel, const std::function<void(std::size_t)>& progress)
{
    const MySqlHandle handle(mysql_init(nullptr));
    if (!handle)
        return FetchFailure{QStringLiteral("Out of memory: no MySQL connection handle")};
    const CancelAttachment attachment(cancel, handle.get());
    // A failure after the operator cancelled is the cancel, whatever the
    // library says of the cut connection.
    const auto failure = [&handle, cancel] {
        return cancel != nullptr && cancel->Cancelled()
                   ? FetchFailure{QStringLiteral("Cancelled"), true}
                   : FetchFailure{QString::fromUtf8(mysql_error(handle.get()))};
    };
    if (cancel != nullptr && cancel->Cancelled())
        return FetchFailure{QStringLiteral("Cancelled"), true};
    if (!ConnectToServer(handle.get(), params))
        return failure();
    History history;
    history.serverOffset = ServerOffset(handle.get());
    ZoneClock clock = zoneId.isEmpty() ? ZoneClock() : ZoneClock(zoneId);
    history.tables = RecordTables(handle.get());
    const QByteArray statement = HistoryStatement(period, clock, params.table);
    if (mysql_real_query(handle.get(), statement.constData(), static_cast<unsigned long>(statement.size())) !=
        0)
        return failure();
    // Row by row: ten years of readings never sit in the client library
    // and in the samples at the same time.
    const MySqlResult result(mysql_use_result(handle.get()));
    if (!result)
        return failure();
    const std::int64_t from = period.from.value_or(INT64_MIN);
    const std::int64_t to = period.to.value_or(INT64_MAX);
    std::size_t rows = 0;
    std::int64_t previous = period.afterInstant;
    while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        const auto text = [&](int i) {
            return row[i] != nullptr ? std::string_view(row[i], lengths[i]) : std::string_view();
        };
        std::int64_t id = 0;
        const std::string_view idText = text(0);
        std::from_chars(idText.data(), idText.data() + idText.size(), id);
        history.lastId = std::max(history.lastId, id);
        const auto wall = ParseStoredDateTime(text(1), text(2));
        const auto celsius = ParseStoredTemperature(text(3));
        if (!wall || !celsius) {
            ++history.unreadable;
        } else {
            // In table order, a time that occurs twice is settled by the
            // reading stored before it.
            const std::int64_t t = clock.Instant(*wall, previous);
            previous = t;
            if (t >= from && t <= to)
                history.samples.push_back({t, *celsius});
        }
        if (++rows % kProgressEvery == 0 && progress)
            progress(rows);
    }
    if (mysql_errno(handle.get()) != 0)
        return failure();
    if (previous != period.afterInstant)
        history.lastInstant = previous;
    std::stable_sort(history.samples.begin(), history.samples.end(),
                     [](const Sample& a, const Sample& b) { return a.t < b.t; });
    return history;
}
