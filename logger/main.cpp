// vorlane-logger: the thermometer's record kept without a desktop.

#include "AlarmCalls.h"
#include "AlarmNotifier.h"
#include "AlertNotifier.h"
#include "CommandLine.h"
#include "EventLines.h"
#include "JournalDump.h"
#include "Logger.h"
#include "LoggerOptions.h"
#include "MetricsExporter.h"
#include "SealKey.h"
#include "SystemdNotifier.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <variant>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// Leaves with a text: on standard output for 0, else on standard error.
int LeaveWith(const QString& text, int code)
{
    std::FILE* to = code == 0 ? stdout : stderr;
    std::fputs(text.toUtf8().constData(), to);
    if (!text.endsWith(u'\n'))
        std::fputc('\n', to);
    return code;
}

// For a file of trusted keys; the key is never made here.
int PrintSealPublicKey(const QString& path)
{
    const auto line = PublicKeyLineOf(path);
    if (const auto* why = std::get_if<QString>(&line))
        return LeaveWith(QStringLiteral("vorlane-logger: %1\n").arg(*why), 1);
    return LeaveWith(QString::fromLatin1(std::get<QByteArray>(line)) + u'\n', 0);
}

// SIGTERM and SIGINT reach the event loop through a pipe: the handler
// itself may do nothing else.
bool CatchStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return false;
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    ::sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
    return true;
}

// The logger and its observers, until it is stopped or finishes.
int Run(const LoggerOptions& options, EventLines& out)
{
    Logger logger(options, out);
    SystemdNotifier systemd(logger, out);
    std::unique_ptr<MetricsExporter> metrics;
    if (!options.metricsAddress.isEmpty()) {
        auto listening = MetricsExporter::Listen(options.metricsAddress, logger);
        if (const auto* error = std::get_if<QString>(&listening)) {
            // A setting to change, not a fault to restart for.
            out.Print(QStringLiteral("vorlane-logger: %1").arg(*error));
            return 2;
        }
        metrics = std::get<std::unique_ptr<MetricsExporter>>(std::move(listening));
    }
    std::unique_ptr<AlertNotifier> alerts;
    if (!options.alertCommand.isEmpty())
        alerts = std::make_unique<AlertNotifier>(logger, options, out);
    std::unique_ptr<AlarmNotifier> alarms;
    if (options.alarms.Active())
        alarms = std::make_unique<AlarmNotifier>(logger, options, out);
    QSocketNotifier stopping(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopping, &QSocketNotifier::activated, &logger, [&logger, &out, &systemd] {
        out.Print(QStringLiteral("Stopping"));
        systemd.Stopping();
        logger.Stop();
        QCoreApplication::quit();
    });
    // Queued: the answer may come before the loop runs.
    QObject::connect(
        &logger, &Logger::Finished, QCoreApplication::instance(),
        [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    logger.Start();
    systemd.Ready();
    return QCoreApplication::exec();
}

int Main(int argc, char* argv[])
{
    // Qt's own event loop, not glib's: the logger wakes several times a
    // second for ever, and glib's loop costs as much again on each wake-up.
    // Nothing here needs glib.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlane-logger"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));

    const auto parsed = ParseLoggerOptions(QCoreApplication::arguments());
    if (const auto* exit = std::get_if<LoggerExit>(&parsed))
        return LeaveWith(exit->text, exit->code);
    const LoggerOptions& options = std::get<LoggerOptions>(parsed);
    if (options.journalDump) {
        const JournalAnswer dump = DumpJournal(options);
        return LeaveWith(dump.text, dump.code);
    }
    if (options.forgetHeld) {
        const JournalAnswer forgot = ForgetHeld(options);
        return LeaveWith(forgot.text, forgot.code);
    }
    if (options.sealPublicKey)
        return PrintSealPublicKey(options.sealKey);
    if (options.alarms.list) {
        const LoggerExit listed = ListAlarms(options);
        return LeaveWith(listed.text, listed.code);
    }
    if (options.alarms.acknowledge) {
        const LoggerExit acknowledged = AcknowledgeAlarm(options);
        return LeaveWith(acknowledged.text, acknowledged.code);
    }

    EventLines out;
    for (const QString& warning : options.warnings)
        out.Print(warning);
    if (!CatchStopSignals())
        return 1;
    const int status = Run(options, out);
    // A cycle that would not stop in time: its reading is in the journal.
    if (CycleWorker::Abandoned())
        std::quick_exit(status);
    return status;
}

} // namespace

int main(int argc, char* argv[]) { return RunMain("vorlane-logger", Main, argc, argv); }
