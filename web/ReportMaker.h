#pragma once

#include "HistoryRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <optional>
#include <variant>

class QDate;

// Makes a period's PDF report by running vorlane-history --report, one at a
// time and within a time limit: the server keeps no graphical library, a
// fault in drawing ends that program and not the server, and the report is
// the command line's, byte for byte the same content.
class ReportMaker {
public:
    ReportMaker(const HistoryRunner& history, std::chrono::seconds limit);

    struct Refused {
        int status = 503; // the HTTP status to answer
        QString text;
        bool busy = false;
    };
    // The PDF of the table's days, or why there is none.
    [[nodiscard]] std::variant<QByteArray, Refused>
    Make(const QString& table, const std::optional<QDate>& from, const std::optional<QDate>& to) const;

    // A report is a few hundred kilobytes; more is a fault, not a report.
    static constexpr qint64 kMostBytes = qint64{32} * 1024 * 1024;

private:
    const HistoryRunner& m_history;
    std::chrono::seconds m_limit;
    mutable std::mutex m_making;
};
