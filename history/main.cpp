// vorlane-history: the temperature record at a glance, or as CSV for
// scripts.

#include "HistoryReader.h"
#include "HistoryWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <memory>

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

int WriteCsvFile(const ConnectionParams& params, const Period& period, const QString& path)
{
    PrepareClientLibrary();
    FetchOutcome outcome = FetchHistory(params, period);
    if (const auto* why = std::get_if<QString>(&outcome))
        return Said(*why, 1);
    const History& history = std::get<History>(outcome);
    std::FILE* out = path == QStringLiteral("-") ? stdout : std::fopen(QFile::encodeName(path).constData(), "wb");
    if (out == nullptr)
        return Said(QStringLiteral("cannot write %1").arg(path), 1);
    bool written = WriteCsv(history.samples, out);
    if (out != stdout)
        written &= std::fclose(out) == 0;
    if (!written)
        return Said(QStringLiteral("cannot write %1").arg(path), 1);
    if (history.unreadable > 0)
        Said(QStringLiteral("%1 row(s) could not be read and were left out").arg(history.unreadable), 0);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Without --csv it is a window; with it, no display is needed.
    bool csv = false;
    for (int i = 1; i < argc; ++i)
        csv |= qstrcmp(argv[i], "--csv") == 0 || qstrncmp(argv[i], "--csv=", 6) == 0 ||
               qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0 ||
               qstrcmp(argv[i], "--version") == 0;
    std::unique_ptr<QCoreApplication> application =
        csv ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlane-history"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the temperatures stored in the MySQL/MariaDB table web_temperature1 as a chart,\n"
        "or writes them as CSV (--csv). The password comes from the window's box or from a\n"
        "MariaDB option file ([client] and [vorlane-history] groups), never from the command line."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption csvFile(QStringLiteral("csv"),
                                     QStringLiteral("Write the period as CSV to FILE (- for standard output) "
                                                    "and exit, without a window."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption from(QStringLiteral("from"), QStringLiteral("First day of the period (with --csv)."),
                                  QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption to(QStringLiteral("to"), QStringLiteral("Last day of the period (with --csv)."),
                                QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption defaultsFile(QStringLiteral("defaults-file"),
                                          QStringLiteral("MariaDB option file with the connection and password."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Database server."), QStringLiteral("H"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Database user."), QStringLiteral("U"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Database name."),
                                      QStringLiteral("D"));
    const QCommandLineOption show(QStringLiteral("show"),
                                  QStringLiteral("Open the window showing this period at once: day, week, "
                                                 "month, year or all."),
                                  QStringLiteral("PERIOD"));
    parser.addOptions({csvFile, from, to, defaultsFile, host, user, database, show});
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
    if (parser.isSet(defaultsFile)) {
        if (!QFileInfo(parser.value(defaultsFile)).isReadable())
            return UsageError(QStringLiteral("cannot read the option file %1").arg(parser.value(defaultsFile)));
        params.optionFile = parser.value(defaultsFile);
    }
    if (parser.isSet(host))
        params.host = parser.value(host);
    if (parser.isSet(user))
        params.user = parser.value(user);
    if (parser.isSet(database))
        params.database = parser.value(database);

    if (parser.isSet(csvFile)) {
        std::optional<QDate> first;
        std::optional<QDate> last;
        if (parser.isSet(from) && !(first = Day(parser.value(from))))
            return UsageError(QStringLiteral("--from needs a date as YYYY-MM-DD, not \"%1\"").arg(parser.value(from)));
        if (parser.isSet(to) && !(last = Day(parser.value(to))))
            return UsageError(QStringLiteral("--to needs a date as YYYY-MM-DD, not \"%1\"").arg(parser.value(to)));
        if (first && last && *first > *last)
            return UsageError(QStringLiteral("--from comes after --to"));
        Period period;
        if (first)
            period.from = ToSeconds(QDateTime(*first, QTime(0, 0)));
        if (last)
            period.to = ToSeconds(QDateTime(*last, QTime(23, 59, 59)));
        return WriteCsvFile(params, period, parser.value(csvFile));
    }

    const QStringList periods{QStringLiteral("day"), QStringLiteral("week"), QStringLiteral("month"),
                              QStringLiteral("year"), QStringLiteral("all")};
    if (parser.isSet(show) && !periods.contains(parser.value(show)))
        return UsageError(QStringLiteral("--show takes day, week, month, year or all, not \"%1\"").arg(parser.value(show)));
    HistoryWindow window;
    window.SetConnection(params);
    window.show();
    if (parser.isSet(show))
        window.Show(static_cast<PeriodChoice>(periods.indexOf(parser.value(show))));
    return QCoreApplication::exec();
}
