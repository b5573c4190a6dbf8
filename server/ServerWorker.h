#pragma once

#include "ServerCancel.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Runs blocking client calls on a thread of its own, one job at a time, so
// the owner's thread never waits on the server. The thread is the client
// library's (mysql_thread_init and mysql_thread_end) for its whole life.
// What a job reports comes back as calls on this object's thread, in order.
class ServerWorker : public QObject {
    Q_OBJECT

public:
    // How long destruction waits for a job it has cancelled.
    static constexpr std::chrono::milliseconds kStopWait{1000};
    static constexpr std::chrono::milliseconds kCancelAgainEvery{50};

    // Hands a call over to this object's thread; dropped once it is gone.
    using Post = std::function<void(std::function<void()>)>;
    // Runs on the worker; returns what to do on this object's thread once
    // it has ended, after every call it posted.
    using Job = std::function<std::function<void()>(ServerCancel& cancel, const Post& post)>;

    explicit ServerWorker(QObject* parent = nullptr);
    // Cancels a running job and waits for it at most kStopWait; a job stuck
    // in a call the library cannot cut short is left behind.
    ~ServerWorker() override;
    Q_DISABLE_COPY_MOVE(ServerWorker)

    [[nodiscard]] bool Busy() const { return m_busy; }
    // How long the running job has gone without posting anything (each of
    // its steps posts a line); zero while none runs. A job that is silent
    // far longer than any of its calls may wait is hung.
    [[nodiscard]] std::chrono::steady_clock::duration SilentFor() const;
    // Starts a job; false (and nothing started) while one still runs.
    bool Start(Job job);
    // Ends the running job as soon as it can: its waits on the server fail.
    void Cancel();

    // A worker could not be stopped in time and was left running: the
    // process should end without running static destructors.
    [[nodiscard]] static bool Abandoned();

private:
    struct Shared;
    static void Loop(ServerWorker* worker, std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    // A job caught before its socket is open has nothing to cancel yet.
    QTimer m_cancelAgain;
    bool m_busy = false;
};
