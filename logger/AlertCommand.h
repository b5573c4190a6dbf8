#pragma once

#include "EventLines.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>

// Runs the operator's alert command, one at a time, without a shell and
// without arguments, the facts of each event in its environment. Later
// events wait in order, up to kMostWaiting; a command that runs longer than
// kLongestRun is killed. Nothing here ever makes the caller wait.
class AlertCommand : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t kMostWaiting = 32;
    static constexpr std::chrono::seconds kLongestRun{10};

    AlertCommand(QString program, EventLines& out, QObject* parent = nullptr);
    ~AlertCommand() override;
    Q_DISABLE_COPY_MOVE(AlertCommand)

    // event names the run in what is printed about it.
    void Run(const QString& event, const QProcessEnvironment& facts);

private:
    struct Waiting {
        QString event;
        QProcessEnvironment facts;
    };

    void StartNext();
    void Ended(int exitCode, QProcess::ExitStatus status);
    void FailedToStart();
    void KillGroup();

    QString m_program;
    EventLines& m_out;
    QProcess m_process;
    QTimer m_deadline;
    std::deque<Waiting> m_waiting;
    QString m_running; // the event of the running command; empty: none
    bool m_killed = false;
};
