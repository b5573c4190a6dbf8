#pragma once

#include "HistoryData.h"
#include "ThermostatTime.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What a period's report says of its readings: the same figures as the
// summary, with the readings the pace leads one to expect, the thresholds
// in force at the start and each change within.
struct ReportFigures {
    std::int64_t from = 0;
    std::int64_t to = 0; // inclusive; no later than when the report was made
    Summary summary;
    std::chrono::seconds pace{kLoggingInterval};
    bool paceGiven = false;
    bool paceMeasured = false;
    std::int64_t expected = 0;
    std::vector<Outage> outages;
    ThresholdTime past;
    std::optional<ThresholdStep> atStart;
    std::vector<ThresholdStep> changes;
};

// The figures of the readings between from and to (inclusive), cut at now:
// the hours of a day not yet over expect no reading.
[[nodiscard]] ReportFigures FigureReport(const History& history, std::int64_t from, std::int64_t to,
                                         std::int64_t now, std::optional<std::chrono::seconds> pace);
