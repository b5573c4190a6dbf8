#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The device simulator on a fresh pseudo-terminal, for tests that need a
// real serial line. Stopped when destroyed.
class SimProcess {
public:
    explicit SimProcess(const QStringList& arguments = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The pseudo-terminal's path, empty if the simulator did not start.
    [[nodiscard]] QString Path() const { return m_path; }
    // For freezing the device (SIGSTOP) and letting it go on (SIGCONT).
    [[nodiscard]] qint64 Pid() const { return m_process.processId(); }
    // Every request the simulator has received so far, as "AA 00 00".
    [[nodiscard]] QStringList Requests();
    [[nodiscard]] bool WaitForRequests(int count, int timeoutMs = 5000);
    [[nodiscard]] bool WaitForExit(int timeoutMs = 5000);

private:
    void Collect();

    QProcess m_process;
    QString m_path;
    QStringList m_requests;
};
