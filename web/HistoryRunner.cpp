/*
 * Runs a program as a child process and collects its output, waiting in short slices so that a
 * time limit or a stop flag can end it early. Each Run() has its own QProcess and only reads the
 * members.
 */
#include "HistoryRunner.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <utility>

namespace {

constexpr int kStopCheckMs = 100;

} // namespace

HistoryRunner::HistoryRunner(QString program, QStringList connection, QByteArray zone)
    : m_program(std::move(program))
    , m_connection(std::move(connection))
    , m_zone(std::move(zone))
{
}

std::variant<HistoryRunner::Ran, QString>
HistoryRunner::Run(QStringList arguments, std::chrono::seconds limit, const std::atomic<bool>* stop) const
{
    arguments += m_connection;
    if (!m_zone.isEmpty())
        arguments << QStringLiteral("--time-zone") << QString::fromUtf8(m_zone);
    QProcess history;
    // The server blocks its stop signals for its own threads; the program
    // stops as any program does.
    history.setChildProcessModifier([] {
        // Runs in the child between fork and exec. A signal mask survives exec, so a blocked
        // SIGTERM would stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
    });
    history.start(m_program, arguments);
    if (!history.waitForStarted())
        return QStringLiteral("%1 did not start: %2").arg(m_program, history.errorString());
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    bool finished = false;
    // A limit of 2 s is 2000 ms, looked at about every 100 ms. A program that ends during the last
    // slice still counts as finished.
    while (!finished && waited.elapsed() < std::chrono::milliseconds(limit).count() &&
           (stop == nullptr || !stop->load())) {
        finished = history.waitForFinished(kStopCheckMs);
        out += history.readAllStandardOutput();
    }
    if (!finished) {
        history.kill();
        // Collects the killed child before QProcess is destroyed; the output so far is dropped.
        history.waitForFinished();
        return stop != nullptr && stop->load() ? QStringLiteral("%1 was stopped").arg(m_program)
                                               : QStringLiteral("%1 took longer than %2 s and was given up")
                                                     .arg(m_program)
                                                     .arg(limit.count());
    }
    out += history.readAllStandardOutput();
    // Trimming comes first: otherwise a final newline would make the last section empty.
    QString said = QString::fromUtf8(history.readAllStandardError()).trimmed().section(u'\n', -1);
    said.remove(QStringLiteral("vorlane-history: "));
    if (history.exitStatus() != QProcess::NormalExit)
        return said.isEmpty() ? QStringLiteral("%1 crashed").arg(m_program) : said;
    return Ran{history.exitCode(), std::move(out), std::move(said)};
}
