// vorlane-web: the temperature record served over HTTP as JSON and CSV,
// read-only, from the same reader as vorlane-history.

#include "AlarmAcknowledger.h"
#include "CommandLine.h"
#include "ConnectionOptions.h"
#include "HttpServer.h"
#include "ListenAddress.h"
#include "OperatorOptions.h"
#include "RecordCache.h"
#include "ReportMaker.h"
#include "SealVerdicts.h"
#include "TrustedKeys.h"
#include "UserCommands.h"
#include "WebApi.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimeZone>

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <variant>

namespace {

// Writes one line to standard error and hands the exit status back, so a caller can end with a
// single return. Callers that carry on pass 0 and ignore the result.
int Said(const QString& text, int exitCode)
{
    std::fprintf(stderr, "vorlane-web: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
    return exitCode;
}

int UsageError(const QString& text) { return Said(text, 2); }

constexpr char kDefaultListen[] = "127.0.0.1:8080";
// A year's report takes a few seconds; a report still at work after this
// is stuck, not slow.
constexpr std::chrono::seconds kReportLimit{60};
// How old a verdict on the seals may grow before it is made again.
constexpr int kVerifyEvery = 600;
constexpr int kShortestVerifyEvery = 10;

void DeclareOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Serves the temperatures stored in the MySQL/MariaDB record tables (web_temperature1 and its\n"
        "like) over HTTP, read-only: a page at / and /api/tables, /api/latest, /api/summary,\n"
        "/api/series, /api/days, /api/verify, /export.csv and /report.pdf. The password comes from a MariaDB "
        "option file ([client] "
        "and\n"
        "[vorlane-web] groups; as a service, the credential mariadb.cnf), never from the command line."));
    AddHelpAndVersion(parser);
    parser.addOption({QStringLiteral("listen"),
                      QStringLiteral("The IPv4 address and port to serve on (default %1; the HTTP library "
                                     "has no IPv6).")
                          .arg(QString::fromLatin1(kDefaultListen)),
                      QStringLiteral("ADDRESS:PORT"), QString::fromLatin1(kDefaultListen)});
    parser.addOption(
        {QStringLiteral("time-zone"),
         QStringLiteral("The time zone the record's dates and times are read in (an IANA name such as "
                        "Europe/Paris); by default the system's."),
         QStringLiteral("NAME")});
    parser.addOption(
        {QStringLiteral("history-program"),
         QStringLiteral("The vorlane-history that makes /report.pdf (default: the one beside this program, "
                        "else the one on the PATH)."),
         QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("trusted-keys"),
                      QStringLiteral("The keys whose seals count, one per line as vorlane-logger "
                                     "--seal-public-key prints them: /api/verify and the page then say "
                                     "whether each record is intact."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("verify-every"),
                      QStringLiteral("Seconds a verdict on the seals stands before it is made again (%1; at "
                                     "least %2).")
                          .arg(kVerifyEvery)
                          .arg(kShortestVerifyEvery),
                      QStringLiteral("SECONDS"), QString::number(kVerifyEvery)});
    OperatorOptions::Declare(parser);
    parser.addOptions(ConnectionOptions::Declare(
        QStringLiteral("MariaDB option file with the connection and password (default: the service's "
                       "credential mariadb.cnf, else the client's own files).")));
}

// The vorlane-history beside this program, as the packages install them,
// else the one on the PATH (a build tree's).
QString HistoryProgram()
{
    QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/vorlane-history");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("vorlane-history"));
    return found.isEmpty() ? beside : found;
}

// What to serve, as the command line says, or the exit status.
struct Job {
    ConnectionParams params;
    QByteArray zone;
    QString listen;
    QString historyProgram;
    // The connection options as given, for vorlane-history to reach the
    // record the same way.
    QStringList connection;
    // Where the keys whose seals count are; empty: no verdicts.
    QString trustedKeys;
    std::chrono::seconds verifyEvery{kVerifyEvery};
    OperatorOptions::Chosen operators;
};

// --trusted-keys, read once now so a wrong file is said at start, and how
// often the verdicts are made again; an exit status when they are wrong.
std::optional<int> ReadVerifyOptions(const QCommandLineParser& parser, Job& job)
{
    bool whole = false;
    const int every = parser.value(QStringLiteral("verify-every")).toInt(&whole);
    if (!whole || every < kShortestVerifyEvery || every > 86400)
        return UsageError(QStringLiteral("--verify-every takes whole seconds from %1 to 86400, not \"%2\"")
                              .arg(kShortestVerifyEvery)
                              .arg(parser.value(QStringLiteral("verify-every"))));
    job.verifyEvery = std::chrono::seconds(every);
    if (!parser.isSet(QStringLiteral("trusted-keys")))
        return std::nullopt;
    job.trustedKeys = QFileInfo(parser.value(QStringLiteral("trusted-keys"))).absoluteFilePath();
    if (const auto trusted = ReadTrustedKeys(job.trustedKeys); std::holds_alternative<QString>(trusted))
        return UsageError(QStringLiteral("--trusted-keys: %1").arg(std::get<QString>(trusted)));
    return std::nullopt;
}

std::variant<Job, int> ReadJob(const QCoreApplication& application)
{
    QCommandLineParser parser;
    DeclareOptions(parser);
    if (const auto error = ReadCommandLine(parser, application))
        return UsageError(*error);
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("takes no arguments, only options: \"%1\"")
                              .arg(parser.positionalArguments().first()));
    Job job;
    job.params.optionGroup = QStringLiteral("vorlane-web");
    const auto given = [&parser](const QString& name) {
        return parser.isSet(name) ? std::optional<QString>(parser.value(name)) : std::nullopt;
    };
    if (const auto error = ConnectionOptions::Apply(given, job.params))
        return UsageError(*error);
    for (const QString& name : ConnectionOptions::Names()) {
        if (parser.isSet(name) && name != QStringLiteral("table"))
            job.connection << QStringLiteral("--") + name << parser.value(name);
    }
    if (job.params.optionFile.isEmpty()) {
        if (const auto credential = ConnectionOptions::CredentialFile()) {
            job.params.optionFile = *credential;
            job.connection << QStringLiteral("--defaults-file") << *credential;
        } else {
            job.params.defaultFilesGroup = job.params.optionGroup;
        }
    }
    if (const auto status = ReadVerifyOptions(parser, job))
        return *status;
    auto operators = OperatorOptions::Read(parser);
    if (const auto* error = std::get_if<QString>(&operators))
        return UsageError(*error);
    job.operators = std::get<OperatorOptions::Chosen>(operators);
    job.operators.settings.defaultTable = job.params.table;
    job.historyProgram = parser.isSet(QStringLiteral("history-program"))
                             ? parser.value(QStringLiteral("history-program"))
                             : HistoryProgram();
    if (const auto warning = ConnectionOptions::ExposedPassword(job.params.optionFile))
        Said(*warning, 0);
    job.zone = parser.value(QStringLiteral("time-zone")).toUtf8();
    if (parser.isSet(QStringLiteral("time-zone")) && !QTimeZone(job.zone).isValid())
        return UsageError(QStringLiteral("--time-zone takes a zone name such as Europe/Paris, not \"%1\"")
                              .arg(QString::fromUtf8(job.zone)));
    job.listen = parser.value(QStringLiteral("listen"));
    if (!ListenAddress::IsValid(job.listen))
        return UsageError(
            QStringLiteral("--listen wants an IPv4 ADDRESS:PORT, such as 127.0.0.1:8080, not \"%1\" "
                           "(the HTTP library has no IPv6)")
                .arg(job.listen));
    return job;
}

// Who may sign in and what they may do, kept where the API finds them.
struct OperatorDesk {
    Operators operators;
    std::optional<AlarmAcknowledger> acknowledger;
    std::optional<OperatorApi> api;
};

// The users file read and the acknowledgements' login set up, as the job
// says; the exit status where the file cannot be used.
std::optional<int> OpenDesk(const Job& job, RecordCache& cache, OperatorDesk& desk)
{
    if (!job.operators.users.isEmpty()) {
        auto read = Operators::Read(job.operators.users);
        if (const auto* why = std::get_if<QString>(&read))
            return UsageError(QStringLiteral("--users: %1").arg(*why));
        desk.operators = std::move(std::get<Operators>(read));
        if (desk.operators.Empty())
            Said(QStringLiteral("%1 names no operator: nobody can sign in").arg(job.operators.users), 0);
    }
    if (!job.operators.writeOptionFile.isEmpty()) {
        if (const auto warning = ConnectionOptions::ExposedPassword(job.operators.writeOptionFile))
            Said(*warning, 0);
        // The same server and database; the user and password the file's.
        ConnectionParams params = job.params;
        params.user.reset();
        params.password.reset();
        params.optionFile = job.operators.writeOptionFile;
        params.defaultFilesGroup.clear();
        desk.acknowledger.emplace(params);
    }
    desk.api.emplace(desk.operators, desk.acknowledger ? &*desk.acknowledger : nullptr, cache,
                     job.operators.settings, [](const QString& line) { Said(line, 0); });
    return std::nullopt;
}

// The signals that stop the server: blocked in every thread, and waited
// for by the main one.
sigset_t StopSignals()
{
    // The same set serves for blocking the signals and for sigwait, so a signal added here is
    // covered in both places.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    return stop;
}

int Main(int argc, char* argv[])
{
    // Before any thread starts, so all of them inherit it.
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // The answers' large temporaries (a decade's spacings, a series) go back
    // to the system when freed, rather than stay in one malloc arena per
    // HTTP thread.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024); // NOLINT(concurrency-mt-unsafe): before any thread

    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlane-web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));
    auto read = ReadJob(application);
    if (const int* status = std::get_if<int>(&read))
        return *status;
    const Job& job = std::get<Job>(read);
    if (job.operators.manage == QLatin1String("add-user"))
        return AddUser(job.operators.users, job.operators.name);
    if (job.operators.manage == QLatin1String("remove-user"))
        return RemoveUser(job.operators.users, job.operators.name);

    PrepareClientLibrary();
    RecordCache cache(job.params, job.zone, std::chrono::seconds(5),
                      [](const QString& line) { Said(line, 0); });
    const HistoryRunner history(job.historyProgram, job.connection, job.zone);
    const ReportMaker reports(history, kReportLimit);
    std::optional<SealVerdicts> verdicts;
    if (!job.trustedKeys.isEmpty())
        verdicts.emplace(history, job.params, job.trustedKeys, job.verifyEvery);
    OperatorDesk desk;
    if (const auto status = OpenDesk(job, cache, desk))
        return *status;
    const WebApi api(cache, job.params.table, &reports, verdicts ? &*verdicts : nullptr, &*desk.api);
    auto server = HttpServer::Listen(job.listen, api);
    if (const auto* why = std::get_if<QString>(&server))
        return Said(*why, 2);
    Said(QStringLiteral("serving the record on http://%1/").arg(job.listen), 0);
    // Said at once, not at the first request: a server that will not answer.
    // (Where it does not, the cache has said why, with each server's reason.)
    const auto tables = cache.Tables();
    if (const auto* listing = std::get_if<RecordCache::Listing>(&tables))
        Said(QStringLiteral("the database answers: %1 record table(s)").arg(listing->tables.size()), 0);
    else if (std::get<RecordCache::Failure>(tables).text == QLatin1String(RecordCache::kNotYet))
        Said(QStringLiteral("the database has not answered within %1 s; the page says so until it does")
                 .arg(RecordCache::kFirstWait.count()),
             0);
    int signal = 0;
    sigwait(&stop, &signal);
    Said(QStringLiteral("stopping"), 0);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) { return RunMain("vorlane-web", Main, argc, argv); }
