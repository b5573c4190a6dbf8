#include "ServerWorker.h"

#include "ServerConnection.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

std::atomic<bool> s_abandoned{false};

} // namespace

// What the worker thread and this object share. The thread holds it too, so
// it outlives an object that had to leave the thread behind.
struct ServerWorker::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::optional<Job> job;
    bool quit = false;
    bool stopped = false;
    // Set once the object is gone: nothing may be posted any more.
    bool orphaned = false;
    ServerCancel cancel;
    // When the running job started or last posted, as steady-clock ticks.
    std::atomic<std::chrono::steady_clock::rep> lastProgress{0};
};

namespace {

std::chrono::steady_clock::rep Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

} // namespace

ServerWorker::ServerWorker(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    PrepareClientLibrary();
    m_cancelAgain.setInterval(kCancelAgainEvery);
    connect(&m_cancelAgain, &QTimer::timeout, this, [this] { m_shared->cancel.Cancel(); });
    m_thread = std::thread(&ServerWorker::Loop, this, m_shared);
}

ServerWorker::~ServerWorker()
{
    std::unique_lock lock(m_shared->lock);
    m_shared->quit = true;
    m_shared->wake.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + kStopWait;
    bool stopped = m_shared->stopped;
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
        m_shared->cancel.Cancel();
        stopped = m_shared->wake.wait_for(lock, kCancelAgainEvery, [this] { return m_shared->stopped; });
    }
    m_shared->orphaned = true;
    lock.unlock();
    if (stopped) {
        m_thread.join();
    } else {
        // Stuck in a call the client library cannot cut short (a name
        // lookup, say).
        m_thread.detach();
        s_abandoned = true;
    }
}

bool ServerWorker::Abandoned() { return s_abandoned; }

std::chrono::steady_clock::duration ServerWorker::SilentFor() const
{
    if (!m_busy)
        return {};
    return std::chrono::steady_clock::duration(Now() - m_shared->lastProgress);
}

bool ServerWorker::Start(Job job)
{
    if (m_busy)
        return false;
    m_busy = true;
    const std::lock_guard lock(m_shared->lock);
    m_shared->cancel.Reset();
    m_shared->lastProgress = Now();
    m_shared->job = std::move(job);
    m_shared->wake.notify_all();
    return true;
}

void ServerWorker::Cancel()
{
    m_shared->cancel.Cancel();
    if (m_busy)
        m_cancelAgain.start();
}

void ServerWorker::Loop(ServerWorker* worker, std::shared_ptr<Shared> shared)
{
    mysql_thread_init();
    // Calls go out to the object's own thread: posted under the lock, so
    // never to an object already destroyed; a posted call still waiting
    // when it is destroyed is dropped with it.
    const Post post = [worker, shared](std::function<void()> call) {
        shared->lastProgress = Now();
        const std::lock_guard lock(shared->lock);
        if (!shared->orphaned)
            QMetaObject::invokeMethod(worker, std::move(call), Qt::QueuedConnection);
    };

    std::unique_lock lock(shared->lock);
    for (;;) {
        shared->wake.wait(lock, [&shared] { return shared->quit || shared->job.has_value(); });
        if (shared->quit && !shared->job)
            break;
        const Job job = std::move(*shared->job);
        shared->job.reset();
        lock.unlock();
        std::function<void()> ended = job(shared->cancel, post);
        post([worker, ended = std::move(ended)] {
            worker->m_busy = false;
            worker->m_cancelAgain.stop();
            if (ended)
                ended();
        });
        lock.lock();
        if (shared->quit)
            break;
    }
    lock.unlock();
    mysql_thread_end();
    lock.lock();
    shared->stopped = true;
    shared->wake.notify_all();
}
