#pragma once

#include "HistoryData.h"
#include "RecordConnection.h"
#include "RecordTable.h"
#include "ServerCancel.h"
#include "ServerConnection.h"
#include "ZoneClock.h"

#include <QString>

#include <functional>
#include <limits>
#include <optional>
#include <variant>

// The periods the window offers.
enum class PeriodChoice { LastDay, LastWeek, LastMonth, LastYear, Everything, BetweenDates };
// now is an instant; the days between dates are the zone's.
[[nodiscard]] Period MakePeriod(PeriodChoice choice, std::int64_t now, ZoneClock& clock,
                                const QDate& from = {}, const QDate& to = {});

// A day as the programs take it: YYYY-MM-DD, nothing else.
[[nodiscard]] std::optional<QDate> ParseDay(const QString& text);
// The whole days from first to last, in the clock's zone; a day left out
// leaves the period open on that side.
[[nodiscard]] Period DaysPeriod(std::optional<QDate> first, std::optional<QDate> last, ZoneClock& clock);

// Why a fetch brought nothing: the library's error text, or the operator's
// cancel.
struct FetchFailure {
    QString text;
    bool cancelled = false;
};
using FetchOutcome = std::variant<History, FetchFailure>;
// Fetches a period of the record's table (params.table) from the server, row
// by row, with the names of the tables that hold a record, and reads its
// wall times in the zone (an IANA name; empty, the system's).
// Blocking: run it off the window's thread. progress is called every so
// many rows with the count read so far.
[[nodiscard]] FetchOutcome FetchHistory(const ConnectionParams& params, const Period& period,
                                        const QByteArray& zoneId, ServerCancel* cancel = nullptr,
                                        const std::function<void(std::size_t)>& progress = {});

// The database's tables that hold a record, as a fetch lists them.
[[nodiscard]] std::variant<QStringList, FetchFailure> FetchRecordTables(const ConnectionParams& params,
                                                                        ServerCancel* cancel = nullptr);

// The part of a whole record a fetch of the period would bring: its
// readings (a view into the record's) and how many rows of its days could
// not be read.
struct PeriodReadings {
    std::span<const Sample> samples;
    std::int64_t unreadable = 0;
};
[[nodiscard]] PeriodReadings Within(const History& record, const Period& period, ZoneClock& clock);

// The statement that fetches the period: only the days it covers in the
// clock's zone, and only the rows after afterId; with the rows the period
// asks for beside them (the highest ID, the thresholds).
[[nodiscard]] QByteArray HistoryStatement(const Period& period, ZoneClock& clock,
                                          const QString& table = kRecordTable);

// The statement that lists the database's tables with a record's columns.
inline constexpr char kRecordTablesStatement[] =
    "SELECT TABLE_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
    "AND COLUMN_NAME IN ('date','time','temperature') GROUP BY TABLE_NAME "
    "HAVING COUNT(DISTINCT COLUMN_NAME) = 3 ORDER BY TABLE_NAME";

// The zone's UTC offset now, when the server's (as the fetch found it)
// differs: the record keeps the server's clock, so its times read in the
// zone are off by the difference.
[[nodiscard]] std::optional<int> ZoneOffsetUnlikeServers(const History& history, ZoneClock& clock);

// The statement that asks the server its UTC offset, in seconds.
inline constexpr char kServerOffsetStatement[] = "SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW())";
