#include "HistoryReader.h"

#include "AlarmTable.h"
#include "MySqlHandles.h"
#include "NameTable.h"
#include "ThresholdTable.h"

#include <algorithm>
#include <charconv>

namespace {

QByteArray DateOf(std::int64_t instant, ZoneClock& clock)
{
    return ToDateTime(clock.Wall(instant)).date().toString(Qt::ISODate).toLatin1();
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

std::optional<QDate> ParseDay(const QString& text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    return day.isValid() && text.size() == 10 ? std::optional<QDate>(day) : std::nullopt;
}

Period DaysPeriod(std::optional<QDate> first, std::optional<QDate> last, ZoneClock& clock)
{
    const Period days = MakePeriod(PeriodChoice::BetweenDates, 0, clock, first.value_or(QDate(1970, 1, 1)),
                                   last.value_or(QDate(1970, 1, 1)));
    Period period;
    if (first)
        period.from = days.from;
    if (last)
        period.to = days.to;
    return period;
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
    QByteArray records = ForTable("SELECT ID,date,time,temperature FROM web_temperature1", table);
    if (!conditions.isEmpty())
        records += " WHERE " + conditions.join(" AND ");
    // Without it the server may answer in any order (a table whose deleted
    // rows were reused, another engine, a replica): the table's order is
    // the record's, and settles a time stored twice.
    records += " ORDER BY ID";
    if (!period.withHighestId && !period.withThresholds && !period.withSideMarks)
        return records;
    // The rows added after the record's own, in parts of their own: an
    // ORDER BY over the whole union would sort a decade of readings again.
    // A part's order holds where it has a LIMIT; this one has all rows.
    QByteArray statement = '(' + records + " LIMIT 18446744073709551615)";
    // One row more with no date: ID -1 and the highest ID (and the count)
    // as its text. Where nothing is new, it alone tells that nothing was
    // lost.
    if (period.withHighestId)
        statement +=
            ForTable(period.withCount ? " UNION ALL (SELECT -1,NULL,NULL,CONCAT(COALESCE(MAX(ID),0),' ',"
                                        "COUNT(*)) FROM web_temperature1)"
                                      : " UNION ALL (SELECT -1,NULL,NULL,COALESCE(MAX(ID),0) FROM "
                                        "web_temperature1)",
                     table);
    // Every thresholds row, its ID made negative below the marker's: few,
    // and read whole, since the one in force when the period begins may be
    // older than the period.
    if (period.withThresholds)
        statement += " UNION ALL (" + ThresholdRowsForUnion(table) + ')';
    // IDs -2 and -3 with no date: the side tables' next IDs, from the
    // server's catalogue, so a table not made yet is no row, not a failure.
    if (period.withSideMarks)
        for (const auto& [marker, side] :
             {std::pair{"-2", AlarmTable(table)}, std::pair{"-3", NameTable(table)}})
            statement += QByteArray(" UNION ALL (SELECT ") + marker +
                         ",NULL,NULL,CONCAT(COALESCE(AUTO_INCREMENT,0)) FROM information_schema.TABLES "
                         "WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='" +
                         side.toLatin1() + "')";
    return statement;
}

std::variant<QStringList, FetchFailure> FetchRecordTables(const ConnectionParams& params,
                                                          ServerCancel* cancel)
{
    RecordConnection connection(cancel);
    if (!connection.Open(params))
        return FetchFailure{connection.Error(), connection.Cancelled()};
    return connection.RecordTables().value_or(QStringList());
}

FetchOutcome FetchHistory(const ConnectionParams& params, const Period& period, const QByteArray& zoneId,
                          ServerCancel* cancel, const std::function<void(std::size_t)>& progress)
{
    RecordConnection connection(cancel);
    if (!connection.Open(params))
        return FetchFailure{connection.Error(), connection.Cancelled()};
    History history;
    const ConnectionParams reached = connection.Reached();
    history.reachedHost = reached.host.value_or(QString());
    history.reachedUser = reached.user.value_or(QString());
    history.reachedDatabase = reached.database.value_or(QString());
    history.serverOffset = connection.ServerOffset();
    ZoneClock clock = ZoneClock(zoneId);
    history.tables = connection.RecordTables().value_or(QStringList());
    std::int64_t alarmRow = 0;
    if (!connection.ReadRows(period, clock, params.table, history, progress) ||
        !connection.ReadName(params.table, history.name) ||
        !connection.ReadRaisedAlarms(params.table, alarmRow, history.alarmsRaised))
        return FetchFailure{connection.Error(), connection.Cancelled()};
    return history;
}

PeriodReadings Within(const History& record, const Period& period, ZoneClock& clock)
{
    // The rows a fetch of the period would have found unreadable: those of
    // its days.
    const std::int64_t firstDay = period.from ? WallDay(clock.Wall(*period.from)) : INT64_MIN;
    const std::int64_t lastDay = period.to ? WallDay(clock.Wall(*period.to)) : INT64_MAX;
    const auto unreadable =
        std::count_if(record.unreadableDays.begin(), record.unreadableDays.end(),
                      [&](std::int64_t day) { return day >= firstDay && day <= lastDay; });
    return {Between(record.samples, period.from.value_or(INT64_MIN), period.to.value_or(INT64_MAX)),
            static_cast<std::int64_t>(unreadable)};
}
