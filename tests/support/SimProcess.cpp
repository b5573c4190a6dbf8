/*
 * Runs the simulator as a child process and reads its standard output line by line: a first line
 * with pty gives the terminal's path, later lines with rx give the requests. Requests are gathered
 * only when a caller asks, so Requests drives the reading and WaitForRequests polls it.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>
#include <QTest>

SimProcess::SimProcess(const QStringList& arguments)
{
    m_process.start(QStringLiteral(VORLANE_SIM_PATH), arguments);
    if (!m_process.waitForStarted(5000))
        return;
    const QDeadlineTimer deadline(5000);
    // One read may bring only part of a line, so wait until a whole one is there.
    while (!m_process.canReadLine() && !deadline.hasExpired())
        m_process.waitForReadyRead(100);
    const QString first = QString::fromUtf8(m_process.readLine()).trimmed();
    if (first.startsWith(QStringLiteral("pty ")))
        m_path = first.mid(4);
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // A simulator frozen with SIGSTOP does not act on SIGTERM, so after three seconds it is
        // killed.
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
}

void SimProcess::Collect()
{
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith(QStringLiteral("rx ")))
            m_requests << line.mid(3);
    }
}

QStringList SimProcess::Requests()
{
    m_process.waitForReadyRead(0);
    Collect();
    return m_requests;
}

bool SimProcess::WaitForRequests(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (Requests().size() < count) {
        if (deadline.hasExpired())
            return false;
        // Keeps the event loop running, so that the test's own objects go on working meanwhile.
        QTest::qWait(10);
    }
    return true;
}

bool SimProcess::WaitForExit(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}
