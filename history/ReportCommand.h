#pragma once

#include "PeriodExport.h"
#include "RegionalText.h"
#include "SmtpMail.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// Where a written report is mailed to, when it is.
struct ReportMail {
    QStringList to;
    QString from;
    SmtpServer server;
};

// What --report was asked: the period of the record and its days as
// named, where the PDF goes (a file, - for standard output, or a folder
// of reports), the pace, the regional formats of its texts and the mail.
struct ReportJob {
    Export job;
    std::pair<std::optional<QDate>, std::optional<QDate>> days;
    QString pdf;
    QString folder;
    std::optional<std::chrono::seconds> pace;
    FormatSettings settings = FormatSettings::FromSystem();
    ReportMail mail;
};

// Writes the report, and mails it where asked. whileFetching is called as
// the record is being read, to make the QGuiApplication the drawing needs
// for its fonts. 0 when done, 1 when the server, the file or the mail
// failed (said on standard error).
[[nodiscard]] int WriteReport(ReportJob& report, const std::function<void()>& whileFetching);
