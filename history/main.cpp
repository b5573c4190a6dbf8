// vorlane-history: the temperature record at a glance, or as CSV for
// scripts.

#include "ConnectionOptions.h"
#include "HistoryReader.h"
#include "HistoryWindow.h"
#include "ServerWorker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTimeZone>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace {

int Said(const QString& text, int exitCode)
{
    std::fprintf(stderr, "vorlane-history: %s\n", text.toUtf8().constData());
    return exitCode;
}

int UsageError(const QString& text) { return Said(text, 2); }

std::optional<QDate> Day(const QString& text)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    return day.isValid() && text.size() == 10 ? std::optional<QDate>(day) : std::nullopt;
}

// What --csv and --summary share: the zone, the period and the fetch.
struct Export {
    ConnectionParams params;
    ZoneClock clock;
    Period period;
};

// The period's history, with what the operator should know of it on
// standard error; nothing when the fetch failed (said too).
std::optional<History> Fetch(Export& job)
{
    PrepareClientLibrary();
    FetchOutcome outcome = FetchHistory(job.params, job.period, job.clock.Zone().id());
    if (const auto* why = std::get_if<FetchFailure>(&outcome)) {
        Said(why->text, 1);
        return std::nullopt;
    }
    History& history = std::get<History>(outcome);
    if (const auto offset = ZoneOffsetUnlikeServers(history, job.clock))
        Said(QStringLiteral(
                 "warning: the server's clock is at %1, %2 at %3; the record's times are read in %2")
                 .arg(OffsetText(*history.serverOffset), QString::fromLatin1(job.clock.Zone().id()),
                      OffsetText(*offset)),
             0);
    if (history.unreadable > 0)
        Said(QStringLiteral("%1 row(s) could not be read and were left out").arg(history.unreadable), 0);
    return std::move(history);
}

int WriteCsvFile(Export& job, const QString& path)
{
    const std::optional<History> history = Fetch(job);
    if (!history)
        return 1;
    std::FILE* out =
        path == QStringLiteral("-") ? stdout : std::fopen(QFile::encodeName(path).constData(), "wb");
    if (out == nullptr)
        return Said(QStringLiteral("cannot write %1").arg(path), 1);
    bool written = WriteCsv(history->samples, job.clock, out);
    if (out != stdout)
        written &= std::fclose(out) == 0;
    if (!written)
        return Said(QStringLiteral("cannot write %1").arg(path), 1);
    return 0;
}

int WriteSummary(Export& job, std::optional<std::chrono::seconds> givenPace)
{
    const std::optional<History> history = Fetch(job);
    if (!history)
        return 1;
    const std::chrono::seconds pace = givenPace.value_or(Pace(history->samples));
    const std::string json =
        SummaryJson(Summarise(*history), pace, FindOutages(history->samples, pace), job.clock) + '\n';
    if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() || std::fflush(stdout) != 0)
        return Said(QStringLiteral("cannot write the summary"), 1);
    return 0;
}

// Without --csv it is a window. With it, and for anything that ends before a
// window would open (help, version, a period without --csv), no display is
// needed.
bool NeedsNoDisplay(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        for (const char* option : {"--csv", "--summary", "--from", "--to"}) {
            if (argument == option || argument.startsWith(QByteArray(option) + '='))
                return true;
        }
        if (argument == "--help" || argument == "-h" || argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

void DeclareOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Shows the temperatures stored in the MySQL/MariaDB table web_temperature1 (or --table) as a chart,\n"
        "or writes them as CSV (--csv). The password comes from the window's box or from a\n"
        "MariaDB option file ([client] and [vorlane-history] groups), never from the command line."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(
        {QStringLiteral("csv"),
         QStringLiteral("Write the period as CSV to FILE (- for standard output) and exit, without a "
                        "window."),
         QStringLiteral("FILE")});
    parser.addOption(
        {QStringLiteral("summary"),
         QStringLiteral("Print the period's summary (count, lowest, highest, mean, pace, outages) "
                        "as one JSON object and exit, without a window.")});
    parser.addOption({QStringLiteral("from"),
                      QStringLiteral("First day of the period (with --csv or --summary)."),
                      QStringLiteral("YYYY-MM-DD")});
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("Last day of the period (with --csv or --summary)."),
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
    for (const auto& [name, day] : {std::pair{"from", &first}, std::pair{"to", &last}}) {
        const QString option = QString::fromLatin1(name);
        if (parser.isSet(option) && !(*day = Day(parser.value(option))))
            return QStringLiteral("--%1 needs a date as YYYY-MM-DD, not \"%2\"")
                .arg(option, parser.value(option));
    }
    if (first && last && *first > *last)
        return QStringLiteral("--from comes after --to");
    const Period days = MakePeriod(PeriodChoice::BetweenDates, 0, clock, first.value_or(QDate(1970, 1, 1)),
                                   last.value_or(QDate(1970, 1, 1)));
    Period period;
    if (first)
        period.from = days.from;
    if (last)
        period.to = days.to;
    return period;
}

// The pace --interval gives, none, or a usage message.
std::variant<std::optional<std::chrono::seconds>, QString> GivenPace(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("interval")))
        return std::nullopt;
    bool whole = false;
    const QString text = parser.value(QStringLiteral("interval"));
    const qlonglong seconds = text.toLongLong(&whole);
    if (!whole || seconds < 1 || seconds > 86400)
        return QStringLiteral("--interval takes whole seconds from 1 to 86400, not \"%1\"").arg(text);
    return std::chrono::seconds(seconds);
}

int ShowWindow(const QCommandLineParser& parser, const ConnectionParams& params,
               std::optional<std::chrono::seconds> pace, const QByteArray& zone)
{
    const QStringList periods{QStringLiteral("day"), QStringLiteral("week"), QStringLiteral("month"),
                              QStringLiteral("year"), QStringLiteral("all")};
    const QString show = parser.value(QStringLiteral("show"));
    if (parser.isSet(QStringLiteral("show")) && !periods.contains(show))
        return UsageError(QStringLiteral("--show takes day, week, month, year or all, not \"%1\"").arg(show));
    int status = 0;
    {
        HistoryWindow window;
        window.SetConnection(params);
        window.SetPace(pace);
        if (!zone.isEmpty())
            window.SetTimeZone(zone);
        if (parser.isSet(QStringLiteral("table")))
            window.SetTable(params.table);
        window.show();
        if (parser.isSet(QStringLiteral("show")))
            window.Show(static_cast<PeriodChoice>(periods.indexOf(show)));
        status = QCoreApplication::exec();
    }
    // A fetch that would not stop in time (stuck in a name lookup) still
    // runs: leave without tearing the client library down under it.
    if (ServerWorker::Abandoned())
        std::quick_exit(status);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> application = NeedsNoDisplay(argc, argv)
                                                        ? std::make_unique<QCoreApplication>(argc, argv)
                                                        : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlane-history"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));

    QCommandLineParser parser;
    DeclareOptions(parser);
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("vorlane-history %s\n", VORLANE_VERSION);
        return 0;
    }

    ConnectionParams params;
    params.optionGroup = QStringLiteral("vorlane-history");
    const auto given = [&parser](const QString& name) {
        return parser.isSet(name) ? std::optional<QString>(parser.value(name)) : std::nullopt;
    };
    if (const auto error = ConnectionOptions::Apply(given, params))
        return UsageError(*error);

    const auto pace = GivenPace(parser);
    if (const auto* error = std::get_if<QString>(&pace))
        return UsageError(*error);
    const QByteArray zone = parser.value(QStringLiteral("time-zone")).toUtf8();
    if (parser.isSet(QStringLiteral("time-zone")) && !QTimeZone(zone).isValid())
        return UsageError(QStringLiteral("--time-zone takes a zone name such as Europe/Paris, not \"%1\"")
                              .arg(QString::fromUtf8(zone)));

    const bool csv = parser.isSet(QStringLiteral("csv"));
    const bool summary = parser.isSet(QStringLiteral("summary"));
    if (csv && summary)
        return UsageError(QStringLiteral("--csv and --summary are two outputs: choose one"));
    if (csv || summary) {
        Export job{params, zone.isEmpty() ? ZoneClock() : ZoneClock(zone), {}};
        const auto days = ChosenDays(parser, job.clock);
        if (const auto* error = std::get_if<QString>(&days))
            return UsageError(*error);
        job.period = std::get<Period>(days);
        if (summary)
            return WriteSummary(job, std::get<0>(pace));
        if (parser.isSet(QStringLiteral("interval")))
            return UsageError(
                QStringLiteral("--interval sets the pace of the window's outages; --csv finds none"));
        return WriteCsvFile(job, parser.value(QStringLiteral("csv")));
    }
    if (parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("to")))
        return UsageError(QStringLiteral(
            "--from and --to choose the period of --csv or --summary; the window has its own boxes"));
    return ShowWindow(parser, params, std::get<0>(pace), zone);
}
