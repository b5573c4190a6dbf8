#pragma once

#include "HistoryData.h"
#include "RegionalText.h"
#include "ReportFigures.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>

class QIODevice;

// Where a report's readings come from and who made it, for its header.
struct ReportSource {
    QString table;
    QString server;
    QString database;
    QString zone;
    std::int64_t madeAt = 0;
    QString maker; // "vorlane-history 1.4.0"
    // What people call the thermometer, where its record names it.
    ThermometerName name = {};
};

// Everything one report shows.
struct ReportInput {
    ReportSource source;
    ReportFigures figures;
    std::span<const Sample> samples; // of the period, in time order
    std::span<const ThresholdStep> thresholds;
    FormatSettings settings;
};

// Writes the report as an A4 PDF, fonts embedded, to out (open for
// writing). False when the device would not take it.
[[nodiscard]] bool WriteReportPdf(const ReportInput& input, QIODevice& out);
