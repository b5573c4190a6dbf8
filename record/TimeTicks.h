#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class ZoneClock;
struct FormatSettings;

// A mark on the time axis, at a round wall-clock value of the zone: a whole
// minute, hour, midnight, first of a month or of a year.
struct TimeTick {
    std::int64_t t = 0; // the instant
    QDateTime wall;     // what the zone's clock reads then
    bool showDate = false;
    bool showTime = false;
};

// At most `most` ticks between the instants from and to, on the roundest
// step that gives that many: 1, 5, 10, 15 or 30 minutes, 1, 2, 3, 6 or 12
// hours, 1 or 2 days, weeks from Monday, 1, 3 or 6 months, 1, 2, 5, 10...
// years. Times of day show the date at midnight (and on the first tick).
[[nodiscard]] std::vector<TimeTick> TimeTicks(std::int64_t from, std::int64_t to, int most, ZoneClock& clock);

// The same ticks as labels in the settings' date format with the time
// as HH:mm, each with its instant.
[[nodiscard]] std::vector<std::pair<QString, std::int64_t>> TimeTickLabels(std::int64_t from, std::int64_t to,
                                                                           int most, ZoneClock& clock,
                                                                           const FormatSettings& settings);
