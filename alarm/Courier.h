#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs blocking deliveries (a mail, a webhook) one at a time on a thread of
// its own, so neither the polls nor the cycles ever wait on a receiver.
// Each job's answer (empty: delivered; else why not) comes back on the
// owner's thread, in order. Stopping asks the running job to give up and
// drops the waiting ones.
class Courier {
public:
    // Runs on the courier's thread; stop turns true when it should give up.
    using Job = std::function<QString(const std::atomic<bool>& stop)>;
    using Answer = std::function<void(const QString& failure)>;

    // Answers go to context's thread; the courier must go before it.
    explicit Courier(QObject* context);
    ~Courier();
    Courier(const Courier&) = delete;
    Courier& operator=(const Courier&) = delete;

    void Send(Job job, Answer answer);
    // Jobs waiting or running.
    [[nodiscard]] std::size_t Pending() const;

private:
    void Loop();

    QObject* m_context;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<Job, Answer>> m_jobs;
    std::size_t m_running = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};
