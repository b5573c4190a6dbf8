#pragma once

#include "HistoryData.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The thresholds in force at an instant: the last step at or before it.
[[nodiscard]] std::optional<ThresholdStep> InForceAt(std::span<const ThresholdStep> steps, std::int64_t t);

// The steps over [from, to] for a chart: the one in force at `from`, moved
// to it, then each that starts within.
[[nodiscard]] std::vector<ThresholdStep> StepsOver(std::span<const ThresholdStep> steps, std::int64_t from,
                                                   std::int64_t to);

// How long the readings spent at or above the TH in force (at or below the
// TL): each counts the time to the next reading, at most one pace; the last
// one, to `end` at most.
struct ThresholdTime {
    std::int64_t aboveTh = 0;
    std::int64_t belowTl = 0;
};
[[nodiscard]] ThresholdTime TimePast(std::span<const Sample> samples, std::span<const ThresholdStep> steps,
                                     std::chrono::seconds pace, std::int64_t end);

// A period's summary as JSON, for vorlane-history --summary and the web
// server's /api/summary alike: the summary, its pace and outages, the
// thresholds in force at `end`, the time spent past them, and the alarms
// raised in the period (null where not known). The pace, when not given,
// is the readings' own.
[[nodiscard]] std::string PeriodSummaryJson(std::span<const Sample> samples, std::int64_t unreadable,
                                            std::span<const ThresholdStep> steps, std::int64_t end,
                                            ZoneClock& clock, std::optional<std::int64_t> alarms,
                                            std::optional<std::chrono::seconds> pace = {});
