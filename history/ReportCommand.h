#pragma once

#include "PeriodExport.h"
#include "RegionalText.h"

#include <QString>

#include <chrono>
#include <optional>

// What --report was asked: the period of the record, where the PDF goes
// (- for standard output), the pace and the regional formats of its texts.
struct ReportJob {
    Export job;
    QString pdf;
    std::optional<std::chrono::seconds> pace;
    FormatSettings settings;
};

// Writes the report; needs a QGuiApplication for its fonts. 0 when
// written, 1 when the server or the file failed (said on standard error).
[[nodiscard]] int WriteReport(ReportJob& report);
