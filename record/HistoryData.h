#pragma once

#include "NumberText.h"
#include "ThermometerName.h"
#include "WallClock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ZoneClock;

// One stored reading. t is its instant (Unix seconds): the date and time as
// the table holds them, read in the viewer's time zone.
struct Sample {
    std::int64_t t = 0;
    double celsius = 0.0;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// The thermostat's thresholds from an instant on, until the next step: one
// row of the record's thresholds table.
struct ThresholdStep {
    std::int64_t t = 0;
    double th = 0.0;
    double tl = 0.0;
    friend bool operator==(const ThresholdStep&, const ThresholdStep&) = default;
};

// The readings of a period, in time order, how many rows were skipped, the
// highest ID read (a later fetch asks only for rows past it) and the instant
// of the last row read in table order (which settles the next row's time
// when clocks go back), the server's
// UTC offset when it was read (seconds east), when it told, and the tables
// of the database that hold a record.
struct History {
    std::vector<Sample> samples;
    std::int64_t unreadable = 0;
    std::int64_t lastId = 0;
    // The table's highest ID and its rows, where the read asked for them;
    // 0 when empty.
    std::optional<std::int64_t> highestId = std::nullopt;
    std::optional<std::int64_t> rows = std::nullopt;
    // The next ID of the alarms and names tables, where the read asked for
    // them and the server told (sideMarked); nothing where a table is not.
    bool sideMarked = false;
    std::optional<std::int64_t> alarmsMark = std::nullopt;
    std::optional<std::int64_t> namesMark = std::nullopt;
    std::optional<std::int64_t> lastInstant = std::nullopt;
    std::optional<int> serverOffset = std::nullopt;
    QStringList tables = {};
    // The day (WallDay) of each row that could not be read, so a period cut
    // from the record counts those of its own days.
    std::vector<std::int64_t> unreadableDays = {};
    // Every thresholds row of the record, in force from its time on, in
    // time order: each read brings them all.
    std::vector<ThresholdStep> thresholds = {};
    // What people call the thermometer, where its record names it.
    ThermometerName name = {};
    // When each of its alarms was raised, in time order; nothing where its
    // alarms cannot be read.
    std::optional<std::vector<std::int64_t>> alarmsRaised = std::nullopt;
    // The server, user and database the read went to (see
    // RecordConnection::Reached); empty where not known.
    QString reachedHost = {};
    QString reachedUser = {};
    QString reachedDatabase = {};
};

// How many of the alarms raised (in time order) came from `from` to `to`,
// inclusive; nothing where they are not known.
[[nodiscard]] std::optional<std::int64_t> AlarmsWithin(const std::optional<std::vector<std::int64_t>>& raised,
                                                       std::optional<std::int64_t> from,
                                                       std::optional<std::int64_t> to);

// What was shown brought up to date: the readings from `from` on, and the
// newer rows after them. Rows that could not be read are counted in both.
[[nodiscard]] History Followed(const History& shown, const History& newer, std::int64_t from);

// The readings of samples (in time order) from `from` to `to`, inclusive.
[[nodiscard]] std::span<const Sample> Between(std::span<const Sample> samples, std::int64_t from,
                                              std::int64_t to);
// Puts the readings from index `added` on, stored after the others, in
// time order among them; one stored late with its own time goes back to
// its place.
void KeepInTimeOrder(std::vector<Sample>& samples, std::size_t added);

// "2026-10-25T02:05:00+02:00": the wall time of an instant in the clock's
// zone with its offset, so the hour repeated in autumn stays two hours.
// Writes 25 characters; returns how many.
int FormatIso(std::int64_t instant, ZoneClock& clock, char* out);

struct Extreme {
    double celsius = 0.0;
    std::int64_t t = 0;
};

struct Summary {
    std::size_t count = 0;
    std::int64_t unreadable = 0;
    std::optional<Extreme> lowest; // the first time it was reached
    std::optional<Extreme> highest;
    // Rounded to one digit more than the readings carry ("21,5" gives 21.47).
    double mean = 0.0;
    // The mean kinetic temperature, each reading weighing the same, rounded
    // as the mean: the constant temperature that would age a product as
    // these readings did (ΔH = 83,144 kJ/mol).
    double mkt = 0.0;
};
[[nodiscard]] Summary Summarise(std::span<const Sample> samples, std::int64_t unreadable);
[[nodiscard]] inline Summary Summarise(const History& history)
{
    return Summarise(history.samples, history.unreadable);
}

// A stretch without readings: from the last reading before it, for length.
struct Outage {
    std::int64_t start = 0;
    std::int64_t length = 0;
    friend bool operator==(const Outage&, const Outage&) = default;
};
// The usual spacing of readings; more than three of them without one is an
// outage.
inline constexpr std::chrono::seconds kLoggingInterval{300};
// The pace the readings were logged at, whatever the logger's interval: the
// median of their spacings (outages are too rare to move it), at least one
// second; kLoggingInterval when there are fewer than two readings.
[[nodiscard]] std::chrono::seconds Pace(std::span<const Sample> samples);
[[nodiscard]] std::vector<Outage> FindOutages(std::span<const Sample> samples,
                                              std::chrono::seconds interval = kLoggingInterval);

// The runs of readings between the outages found in them, as index ranges
// [begin, end); past most runs, the later outages are not cut.
[[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>>
Stretches(std::span<const Sample> samples, std::span<const Outage> outages, std::size_t most);

// The readings between from and to (inclusive) cut into columns, one per
// pixel: each column keeps its first, last, lowest and highest reading, in
// time order, so no peak or dip disappears however far out the view is.
// The nearest reading outside each edge is kept too, so the line crosses
// the edges of a zoom, even one narrower than the readings' spacing.
[[nodiscard]] std::vector<Sample> Decimate(std::span<const Sample> samples, std::int64_t from,
                                           std::int64_t to, int columns);

// A point of a chart's line; no temperature marks a break, where an
// outage lies between the readings either side.
struct ChartPoint {
    std::int64_t t = 0;
    std::optional<double> celsius;
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};
// The readings between from and to, at most `most` of them (at least 2):
// all when they fit, otherwise the first, the last, and the lowest and
// highest of each equal stretch of their time, as many stretches as fit;
// with the nearest reading outside each edge where there is room, and a
// break wherever one of the outages lies between two readings kept.
[[nodiscard]] std::vector<ChartPoint> ChartLine(std::span<const Sample> samples,
                                                std::span<const Outage> outages, std::int64_t from,
                                                std::int64_t to, std::size_t most);

// Where ChartLine thins the readings, the lowest and highest of each
// stretch of their time (as many stretches as half the points), at the
// stretch's middle, for the band drawn under the line; a break wherever
// one of the outages lies between two stretches. Empty where every reading
// is drawn.
struct BandPoint {
    std::int64_t t = 0;
    std::optional<double> low;
    std::optional<double> high;
    friend bool operator==(const BandPoint&, const BandPoint&) = default;
};
[[nodiscard]] std::vector<BandPoint> ChartBand(std::span<const Sample> samples,
                                               std::span<const Outage> outages, std::int64_t from,
                                               std::int64_t to, std::size_t most);

// "time,temperature" then one line per reading: ISO 8601 date and time with
// the offset, the temperature with a full stop. False when writing failed.
bool WriteCsv(std::span<const Sample> samples, ZoneClock& clock, std::FILE* out);

// The summary, pace and outages as one JSON object, for scripts; a pace
// neither given nor measured (fewer than two readings) is null.
[[nodiscard]] std::string SummaryJson(const Summary& summary, std::optional<std::chrono::seconds> pace,
                                      std::span<const Outage> outages, ZoneClock& clock);
