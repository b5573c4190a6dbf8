#pragma once

#include "HistoryData.h"

#include <QRectF>

#include <cstdint>
#include <span>

class QPainter;
class ZoneClock;
struct FormatSettings;

// What the report's chart shows: the period's readings, broken at each
// outage, with TH and TL in force as step lines.
struct ReportChartData {
    std::span<const Sample> samples;
    std::span<const Outage> outages;
    std::span<const ThresholdStep> thresholds; // the record's, all of them
    std::int64_t from = 0;
    std::int64_t to = 0;
};

// Draws the chart in the rectangle (device pixels), its axes labelled in
// the clock's zone and the settings' formats.
void DrawReportChart(QPainter& painter, const QRectF& rect, const ReportChartData& data, ZoneClock& clock,
                     const FormatSettings& settings);
