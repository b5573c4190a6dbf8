#pragma once

#include "ReportCommand.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <variant>

class QCommandLineParser;

// --report and the options that go with it only, among them --config: a
// file of the same settings ("name = value", the long options' names) for
// the nightly unit, the command line over it.
void DeclareReportOptions(QCommandLineParser& parser);
[[nodiscard]] QStringList ReportOptionNames();

// The days --from and --to name in the clock's zone, or a usage message.
using DaysAsked = std::function<std::variant<Period, QString>(ZoneClock&)>;

// The report the command line and its configuration ask for, or a usage
// message. Without --from and --to, yesterday in the record's zone.
[[nodiscard]] std::variant<ReportJob, QString> ReportAsked(const QCommandLineParser& parser,
                                                           const DaysAsked& days);
