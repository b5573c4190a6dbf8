// vorlane-history: the temperature record at a glance, or as CSV for
// scripts.

#include "CommandLine.h"
#include "ConnectionOptions.h"
#include "DailyFigures.h"
#include "ErrorText.h"
#include "HistoryReader.h"
#include "HistoryWindow.h"
#include "PeriodExport.h"
#include "RecordCheck.h"
#include "ReportCommand.h"
#include "ReportOptions.h"
#include "ServerWorker.h"
#include "ThermostatTime.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QTimeZone>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace {

// Status 2 marks a wrong command line, apart from the 1 of a fetch or a write that failed.
int UsageError(const QString& text) { return Said(text, 2); }

int WriteCsvFile(Export& job, const QString& path)
{
    // Fetched before the file is opened: "wb" empties an existing file, so a server that does not
    // answer leaves the earlier CSV as it was.
    const std::optional<History> history = Fetch(job);
    if (!history)
        return 1;
    std::FILE* out =
        path == QStringLiteral("-") ? stdout : std::fopen(QFile::encodeName(path).constData(), "wb");
    const auto cannotWrite = [&path] {
        return Said(QStringLiteral("cannot write %1: %2").arg(path, ErrorText(errno)), 1);
    };
    if (out == nullptr)
        return cannotWrite();
    bool written = WriteCsv(history->samples, job.clock, out);
    // Closing writes out what is still buffered, so a full disk may show only here; &= keeps a
    // failure of WriteCsv even when the close succeeds. Standard output is not ours to close.
    if (out != stdout)
        written &= std::fclose(out) == 0;
    if (!written)
        return cannotWrite();
    return 0;
}

int WriteSummary(Export& job, std::optional<std::chrono::seconds> givenPace)
{
    const std::optional<History> history = Fetch(job);
    if (!history)
        return 1;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // The end handed over is never later than now: for a period that ends tonight, asked at noon,
    // it is noon. An open end becomes now too. The alarms are still chosen by the period's own
    // bounds.
    const std::string json =
        PeriodSummaryJson(history->samples, history->unreadable, history->thresholds,
                          std::min(job.period.to.value_or(now), now), job.clock,
                          AlarmsWithin(history->alarmsRaised, job.period.from, job.period.to), givenPace) +
        '\n';
    if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0)
        return Said(QStringLiteral("cannot write the summary"), 1);
    return 0;
}

// --days: the period's days, each with its figures, as CSV.
int WriteDays(Export& job, std::optional<std::chrono::seconds> givenPace)
{
    const std::optional<History> history = Fetch(job);
    if (!history)
        return 1;
    const std::vector<DayFigures> days =
        DaysOfPeriod(*history, history->samples, job.period, job.clock, givenPace);
    // Written straight to standard output: --days takes no file name, unlike --csv.
    if (!WriteDaysCsv(days, job.clock, stdout))
        return Said(QStringLiteral("cannot write the days"), 1);
    return 0;
}

// --verify and what goes with it.
void DeclareVerifyOptions(QCommandLineParser& parser)
{
    parser.addOption(
        {QStringLiteral("verify"),
         QStringLiteral("Check the record against its seals, trusting only the keys of --trusted-keys, and "
                        "report each row changed, removed or added and each bad seal; exit 0 when intact, "
                        "3 when not, 1 when it cannot check.")});
    parser.addOption(
        {QStringLiteral("trusted-keys"),
         QStringLiteral("With --verify: the file of the public keys whose seals count, one a line "
                        "as vorlane-logger --seal-public-key prints them."),
         QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("witness"),
                      QStringLiteral("With --verify: a checkpoint noted outside the database (the logger's "
                                     "\"seal checkpoint\" line); a chain that ends before it lost rows."),
                      QStringLiteral("PLACE:HASH")});
    parser.addOption(
        {QStringLiteral("json"), QStringLiteral("With --verify: the report as one JSON object.")});
}

// QCommandLineParser warns when asked about an option it does not know, so each name tested
// further down has to be declared here or in the helpers called from here.
void DeclareOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Shows the temperatures stored in the MySQL/MariaDB table web_temperature1 (or --table) as a chart,\n"
        "or writes them as CSV (--csv), a summary (--summary), each day's figures (--days) or a report to\n"
        "sign as a PDF (--report). The password comes from the window's box or from a\n"
        "MariaDB option file ([client] and [vorlane-history] groups), never from the command line."));
    AddHelpAndVersion(parser);
    parser.addOption(
        {QStringLiteral("csv"),
         QStringLiteral("Write the period as CSV to FILE (- for standard output) and exit, without a "
                        "window."),
         QStringLiteral("FILE")});
    parser.addOption(
        {QStringLiteral("summary"),
         QStringLiteral("Print the period's summary (count, lowest, highest, mean, pace, outages) "
                        "as one JSON object and exit, without a window.")});
    DeclareReportOptions(parser);
    parser.addOption(
        {QStringLiteral("days"),
         QStringLiteral(
             "Print each day of the period with its count, lowest, highest, mean and time past the "
             "thresholds, as CSV, and exit, without a window.")});
    DeclareVerifyOptions(parser);
    parser.addOption(
        {QStringLiteral("from"),
         QStringLiteral("First day of the period (with --csv, --summary, --days, --report or --verify)."),
         QStringLiteral("YYYY-MM-DD")});
    parser.addOption(
        {QStringLiteral("to"),
         QStringLiteral("Last day of the period (with --csv, --summary, --days, --report or --verify)."),
         QStringLiteral("YYYY-MM-DD")});
    parser.addOption(
        {QStringLiteral("time-zone"),
         QStringLiteral(
             "The time zone the record's dates and times are read in (an IANA name such as "
             "Europe/Paris); by default the system's, or in the window the one last chosen there."),
         QStringLiteral("NAME")});
    parser.addOption(
        {QStringLiteral("show"),
         QStringLiteral("Open the window showing this period at once: day, week, month, year or all."),
         QStringLiteral("PERIOD")});
    parser.addOption(
        {QStringLiteral("interval"),
         QStringLiteral("The logger's interval: more than three of them without a reading is an outage. "
                        "By default, the median spacing of the period's readings."),
         QStringLiteral("SECONDS")});
    parser.addOptions(
        ConnectionOptions::Declare(QStringLiteral("MariaDB option file with the connection and password.")));
}

// The days --from and --to name, in the clock's zone, or a usage message.
std::variant<Period, QString> ChosenDays(const QCommandLineParser& parser, ZoneClock& clock)
{
    std::optional<QDate> first;
    std::optional<QDate> last;
    // Each name is paired with the day it fills, so both options share one check and one message.
    // An option left out leaves its day empty, and DaysPeriod gets that side open.
    for (const auto& [name, day] : {std::pair{"from", &first}, std::pair{"to", &last}}) {
        const QString option = QString::fromLatin1(name);
        // The assignment is part of the test: ParseDay gives nothing for a text that is no date,
        // and the message is returned.
        if (parser.isSet(option) && !(*day = ParseDay(parser.value(option))))
            return QStringLiteral("--%1 needs a date as YYYY-MM-DD, not \"%2\"")
                .arg(option, parser.value(option));
    }
    // Equal days pass, as a period of one day. With one side open there is nothing to compare.
    if (first && last && *first > *last)
        return QStringLiteral("--from comes after --to");
    return DaysPeriod(first, last, clock);
}

// What the window is to show, as the command line said.
struct WindowJob {
    ConnectionParams params;
    // Empty when --interval was not given.
    std::optional<std::chrono::seconds> pace;
    // Empty when --time-zone was not given; ShowWindow then leaves the window's zone alone.
    QByteArray zone;
    // Kept apart from params.table, which alone does not tell whether the name came from the
    // command line.
    bool tableGiven = false;
    // Empty unless --show was given; the window then opens without a period being asked for.
    std::optional<PeriodChoice> show;
};

// The window, or a usage message.
std::variant<WindowJob, QString> WindowAsked(const QCommandLineParser& parser, const ConnectionParams& params,
                                             std::optional<std::chrono::seconds> pace, const QByteArray& zone)
{
    // Refused rather than ignored, or the window would open on another period than the one typed.
    if (parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("to")))
        return QStringLiteral(
            "--from and --to choose the period of --csv or --summary; the window has its own boxes");
    // Filled by position: a field added to WindowJob has to take the same place here.
    WindowJob job{params, pace, zone, parser.isSet(QStringLiteral("table")), std::nullopt};
    if (parser.isSet(QStringLiteral("show"))) {
        // The order is that of PeriodChoice, since the position found is cast to it: "month" is at
        // 2 and becomes the choice of value 2. A change to the enum's order must be made here too.
        const QStringList periods{QStringLiteral("day"), QStringLiteral("week"), QStringLiteral("month"),
                                  QStringLiteral("year"), QStringLiteral("all")};
        const QString show = parser.value(QStringLiteral("show"));
        if (!periods.contains(show))
            return QStringLiteral("--show takes day, week, month, year or all, not \"%1\"").arg(show);
        job.show = static_cast<PeriodChoice>(periods.indexOf(show));
    }
    return job;
}

int ShowWindow(const WindowJob& job)
{
    int status = 0;
    {
        // The inner block destroys the window before Abandoned is asked below, so the answer takes
        // in whatever its destruction did about a running fetch.
        HistoryWindow window;
        // The connection, the pace, the zone and the table are all set before Show asks for a
        // period, so that first request is made with the values from the command line.
        window.SetConnection(job.params);
        window.SetPace(job.pace);
        if (!job.zone.isEmpty())
            window.SetTimeZone(job.zone);
        if (job.tableGiven)
            window.SetTable(job.params.table);
        window.show();
        if (job.show)
            window.Show(*job.show);
        status = QCoreApplication::exec();
    }
    // A fetch that would not stop in time (stuck in a name lookup) still
    // runs: leave without tearing the client library down under it.
    if (ServerWorker::Abandoned())
        std::quick_exit(status);
    return status;
}

// --verify: the days are the record's own dates, as stored.
int Verify(const QCommandLineParser& parser, const ConnectionParams& params)
{
    // The fields go in by position: no witness yet and both days open, to be filled below as the
    // options are read.
    RecordCheck check{params,
                      parser.value(QStringLiteral("trusted-keys")),
                      std::nullopt,
                      {},
                      parser.isSet(QStringLiteral("json"))};
    if (check.trustedKeys.isEmpty())
        return UsageError(QStringLiteral("--verify needs --trusted-keys FILE: the keys whose seals count"));
    // ParseWitness runs only when the option was given; without it the witness stays empty, which
    // is no error.
    if (parser.isSet(QStringLiteral("witness")) &&
        !(check.witness = ParseWitness(parser.value(QStringLiteral("witness")))))
        return UsageError(QStringLiteral("--witness takes PLACE:HASH as the logger prints it, not \"%1\"")
                              .arg(parser.value(QStringLiteral("witness"))));
    // The same two options as in ChosenDays, but kept as text rather than turned into instants: no
    // clock or zone takes part in a check.
    for (const auto& [name, day] : {std::pair{"from", &check.days.from}, std::pair{"to", &check.days.to}}) {
        const QString option = QString::fromLatin1(name);
        if (!parser.isSet(option))
            continue;
        const auto parsed = ParseDay(parser.value(option));
        if (!parsed)
            return UsageError(QStringLiteral("--%1 needs a date as YYYY-MM-DD, not \"%2\"")
                                  .arg(option, parser.value(option)));
        *day = parsed->toString(Qt::ISODate).toLatin1();
    }
    // Comparing the texts compares the dates, as ISO dates have zeros filled in and the year
    // first: "2026-02-10" sorts before "2026-11-02". An empty side is open and must not be
    // compared, since it would sort before every date.
    if (!check.days.from.isEmpty() && !check.days.to.isEmpty() && check.days.from > check.days.to)
        return UsageError(QStringLiteral("--from comes after --to"));
    return CheckRecord(check);
}

// A usage message when more than one output is asked for, or an option is
// given without the output it goes with.
std::optional<QString> OutputsClash(const QCommandLineParser& parser)
{
    // Counted rather than tested in pairs, so a further output needs only its name in the list.
    int outputs = 0;
    for (const char* output : {"csv", "summary", "days", "verify", "report"})
        outputs += parser.isSet(QString::fromLatin1(output)) ? 1 : 0;
    if (outputs > 1)
        return QStringLiteral(
            "--csv, --summary, --days, --report and --verify are outputs of their own: choose one");
    QList<std::pair<QString, QString>> belonging;
    for (const char* name : {"trusted-keys", "witness", "json"})
        belonging.append({QString::fromLatin1(name), QStringLiteral("verify")});
    // Taken from ReportOptions.cpp, so an option added to that list is checked here without a
    // change.
    for (const QString& name : ReportOptionNames())
        belonging.append({name, QStringLiteral("report")});
    for (const auto& [name, output] : belonging) {
        // So --json without --verify is a usage error instead of an option without effect. The
        // first such option found is the one named.
        if (parser.isSet(name) && !parser.isSet(output))
            return QStringLiteral("--%1 goes with --%2").arg(name, output);
    }
    return std::nullopt;
}

// Called for each application object made, here and in main. The name and version also go into the
// report, through InputOf in ReportCommand.cpp.
void NameTheProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("vorlane-history"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));
}

// Everything but the window, before any window exists: help, version,
// wrong options, --csv, --summary and --report need no display. The exit status, or
// the window to show, or the report to write.
std::variant<int, WindowJob, ReportJob> RunWithoutDisplay(int& argc, char* argv[])
{
    // Qt allows one application object at a time. This one ends with the function, which is why
    // the window and the report are handed back to main instead of being run here.
    const QCoreApplication application(argc, argv);
    NameTheProgram();
    QCommandLineParser parser;
    DeclareOptions(parser);
    if (const auto error = ReadCommandLine(parser, application))
        return UsageError(*error);

    ConnectionParams params;
    params.optionGroup = QStringLiteral("vorlane-history");
    // Gives only what was really typed, so ConnectionOptions can tell an option left out from one
    // with a value.
    const auto given = [&parser](const QString& name) {
        return parser.isSet(name) ? std::optional<QString>(parser.value(name)) : std::nullopt;
    };
    if (const auto error = ConnectionOptions::Apply(given, params))
        return UsageError(*error);
    if (const auto warning = ConnectionOptions::ExposedPassword(params.optionFile))
        Said(*warning, 0);

    // Checked before an output is chosen: a bad --interval is a usage error even for --verify,
    // which has no use for a pace.
    const auto pace = PaceGiven(given(QStringLiteral("interval")));
    if (const auto* error = std::get_if<QString>(&pace))
        return UsageError(*error);
    const QByteArray zone = parser.value(QStringLiteral("time-zone")).toUtf8();
    if (parser.isSet(QStringLiteral("time-zone")) && !QTimeZone(zone).isValid())
        return UsageError(QStringLiteral("--time-zone takes a zone name such as Europe/Paris, not \"%1\"")
                              .arg(QString::fromUtf8(zone)));

    // From here on at most one output is asked for, so the order of the branches below decides
    // nothing between them.
    if (const auto clash = OutputsClash(parser))
        return UsageError(*clash);
    const bool csv = parser.isSet(QStringLiteral("csv"));
    const bool summary = parser.isSet(QStringLiteral("summary"));
    const bool days = parser.isSet(QStringLiteral("days"));
    // Verify makes its own reading of --from and --to, so it leaves before ChosenDays is reached.
    if (parser.isSet(QStringLiteral("verify")))
        return Verify(parser, params);
    if (parser.isSet(QStringLiteral("report"))) {
        // Passed as a function because the clock does not exist yet: ReportAsked makes it from the
        // command line or the configuration file, then calls back for the days in that zone.
        auto job = ReportAsked(parser, [&parser](ZoneClock& clock) { return ChosenDays(parser, clock); });
        if (const auto* error = std::get_if<QString>(&job))
            return UsageError(*error);
        return std::get<ReportJob>(std::move(job));
    }
    if (csv || summary || days) {
        // The period starts out empty and is filled below, as ChosenDays needs the job's own clock
        // to find where the days begin and end.
        Export job{params, ZoneClock(zone), {}};
        const auto period = ChosenDays(parser, job.clock);
        if (const auto* error = std::get_if<QString>(&period))
            return UsageError(*error);
        job.period = std::get<Period>(period);
        if (summary)
            return WriteSummary(job, std::get<0>(pace));
        if (days)
            return WriteDays(job, std::get<0>(pace));
        // Only --csv is left at this point; the summary and the days have already returned with
        // their pace.
        if (parser.isSet(QStringLiteral("interval")))
            return UsageError(
                QStringLiteral("--interval sets the pace of the window's outages; --csv finds none"));
        return WriteCsvFile(job, parser.value(QStringLiteral("csv")));
    }
    auto window = WindowAsked(parser, params, std::get<0>(pace), zone);
    if (const auto* error = std::get_if<QString>(&window))
        return UsageError(*error);
    return std::get<WindowJob>(std::move(window));
}

void WithoutRuntimeFolderWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Matched by the start of the text, so only this one warning is dropped; every other message
    // still reaches standard error, in Qt's usual format.
    if (!text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR")))
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

int main(int argc, char* argv[])
{
    // The three outcomes: a status when the work is done or refused, a report still to draw, or a
    // window to open. The last two need an application object of another kind.
    std::variant<int, WindowJob, ReportJob> asked = RunWithoutDisplay(argc, argv);
    if (const int* status = std::get_if<int>(&asked))
        return *status;
    if (auto* report = std::get_if<ReportJob>(&asked)) {
        // Fonts without a display: the report is drawn, never shown. A
        // service has no runtime folder, and the report needs none.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Installed before the application is made, so that messages from its construction pass
        // through it too.
        qInstallMessageHandler(WithoutRuntimeFolderWarning);
        // Declared out here so that it outlives the callback: WriteReport draws the PDF after the
        // callback has returned, and a local inside it would be gone by then, with the fonts.
        std::optional<QGuiApplication> application;
        // The callback runs on this thread while the fetch runs on another, so the application is
        // made on the main thread, as Qt requires.
        return WriteReport(*report, [&] {
            application.emplace(argc, argv);
            NameTheProgram();
        });
    }
    // Made only once a window is certain, as it needs a display: the other outputs have returned
    // and also work where there is none.
    const QApplication application(argc, argv);
    NameTheProgram();
    return ShowWindow(std::get<WindowJob>(asked));
}
