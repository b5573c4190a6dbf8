#pragma once

#include "HistoryData.h"
#include "RecordConnection.h"
#include "ThermostatTime.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ZoneClock;

// One day of the record in the zone (23 or 25 hours when the clocks
// change): its readings summed up and the time they spent past the
// thresholds, each counting to the next reading, at most one pace, the last
// up to the day's end. No time past them where no thresholds were in force.
struct DayFigures {
    std::int64_t day = 0; // days from 1970-01-01, as WallDay counts them
    Summary summary;
    std::optional<ThresholdTime> past;
};

// Every day from firstDay to lastDay, those without a reading too, of
// readings in time order.
[[nodiscard]] std::vector<DayFigures> EachDay(std::span<const Sample> samples,
                                              std::span<const ThresholdStep> steps, std::chrono::seconds pace,
                                              std::int64_t firstDay, std::int64_t lastDay, ZoneClock& clock);

// The days of the readings' own first and last, in the zone; nothing
// without readings.
[[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>> DaysOf(std::span<const Sample> samples,
                                                                          ZoneClock& clock);

// The days of a period (its ends open: the readings' first and last day) of
// a record's readings in it, at the pace given or their own.
[[nodiscard]] std::vector<DayFigures> DaysOfPeriod(const History& record, std::span<const Sample> samples,
                                                   const Period& period, ZoneClock& clock,
                                                   std::optional<std::chrono::seconds> pace = {});

// [{"day": "2026-10-25", "count": 300, "lowest": 4.5, "lowest_at": "…",
// "highest", "highest_at", "mean", "above_th_seconds", "below_tl_seconds"},
// ...]
[[nodiscard]] std::string DaysJson(std::span<const DayFigures> days, ZoneClock& clock);
// The same as CSV: those names as the header, then a line a day, empty
// fields where JSON has null. False when writing failed.
bool WriteDaysCsv(std::span<const DayFigures> days, ZoneClock& clock, std::FILE* out);
