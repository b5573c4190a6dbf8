/*
 * Queues alert events, starts the operator's program for them and prints a line when a run goes
 * wrong. Run adds to the queue and StartNext takes from its front; the process's signals then lead
 * to Ended or FailedToStart, which stop the deadline, print and queue the next StartNext on the
 * event loop. m_running names the event in those lines, so it is cleared only after printing.
 */
#include "AlertCommand.h"

#include <csignal>
#include <unistd.h>

AlertCommand::AlertCommand(QString program, EventLines& out, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_out(out)
{
    m_process.setProgram(m_program);
    // What the command prints joins the logger's own lines.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A group of its own, so a kill reaches whatever a script started too.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kLongestRun);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_killed = true;
        KillGroup();
    });
    // A program that cannot be started emits errorOccurred but no finished, so that case has its
    // own path; a crash emits both and is left to Ended.
    connect(&m_process, &QProcess::finished, this, &AlertCommand::Ended);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            FailedToStart();
    });
}

AlertCommand::~AlertCommand()
{
    // Bounded: a killed process ends at once.
    disconnect(&m_process, nullptr, this, nullptr);
    if (m_process.state() != QProcess::NotRunning) {
        KillGroup();
        m_process.waitForFinished(1000);
    }
}

void AlertCommand::KillGroup()
{
    // A negative pid addresses the whole process group. The test matters because processId is 0
    // when nothing runs, and kill with 0 would signal the logger's own group.
    if (const auto pid = static_cast<pid_t>(m_process.processId()); pid > 0)
        ::kill(-pid, SIGKILL);
    m_process.kill();
}

void AlertCommand::Run(const QString& event, const QProcessEnvironment& facts)
{
    // The running command is not in the queue and does not count. When the queue is full the new
    // event is dropped and the earlier ones keep their places.
    if (m_waiting.size() >= kMostWaiting) {
        m_out.Print(QStringLiteral("Alert %1 dropped: %2 alerts already wait for %3")
                        .arg(event)
                        .arg(m_waiting.size())
                        .arg(m_program));
        return;
    }
    m_waiting.push_back({event, facts});
    if (m_running.isEmpty())
        StartNext();
}

void AlertCommand::StartNext()
{
    if (m_waiting.empty())
        return;
    Waiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_running = next.event;
    // Belongs to a single run; left set, it would make the next one read as killed.
    m_killed = false;
    m_process.setProcessEnvironment(next.facts);
    m_process.start();
    m_deadline.start();
}

void AlertCommand::Ended(int exitCode, QProcess::ExitStatus status)
{
    m_deadline.stop();
    // Tested first, since a process ended by SIGKILL also reports CrashExit and would otherwise be
    // printed as crashed.
    if (m_killed)
        m_out.Print(QStringLiteral("Alert %1: %2 still ran after %3 s and was killed")
                        .arg(m_running, m_program)
                        .arg(kLongestRun.count()));
    else if (status == QProcess::CrashExit)
        m_out.Print(QStringLiteral("Alert %1: %2 crashed").arg(m_running, m_program));
    else if (exitCode != 0)
        m_out.Print(
            QStringLiteral("Alert %1: %2 exited with status %3").arg(m_running, m_program).arg(exitCode));
    m_running.clear();
    // Not from inside the process's own signal.
    QMetaObject::invokeMethod(this, &AlertCommand::StartNext, Qt::QueuedConnection);
}

void AlertCommand::FailedToStart()
{
    m_deadline.stop();
    m_out.Print(QStringLiteral("Alert %1: %2 could not be started: %3")
                    .arg(m_running, m_program, m_process.errorString()));
    m_running.clear();
    // Not from inside the process's own signal.
    QMetaObject::invokeMethod(this, &AlertCommand::StartNext, Qt::QueuedConnection);
}
