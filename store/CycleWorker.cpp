#include "CycleWorker.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace {

std::atomic<bool> s_abandoned{false};
constexpr std::chrono::milliseconds kCancelAgainEvery{50};

} // namespace

// What the worker thread and this object share. The thread holds it too, so
// it outlives an object that had to leave the thread behind.
struct CycleWorker::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::optional<CycleJob> job;
    bool quit = false;
    bool stopped = false;
    // Set once the object is gone: nothing may be emitted any more.
    bool orphaned = false;
    CycleCancel cancel;
    QString journalDirectory;
};

namespace {

// The cycle's lines, handed to the object's thread as they come.
class ForwardedLines : public IActivityList {
public:
    explicit ForwardedLines(std::function<void(const QString&)> forward) : m_forward(std::move(forward)) {}
    void Append(const QString& line) override { m_forward(line); }

private:
    std::function<void(const QString&)> m_forward;
};

} // namespace

CycleWorker::CycleWorker(const QString& journalDirectory, QObject* parent)
    : QObject(parent)
    , m_journalDirectory(journalDirectory)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->journalDirectory = journalDirectory;
    PrepareClientLibrary();
    connect(this, &CycleWorker::Finished, this, [this] { m_busy = false; });
    m_thread = std::thread(&CycleWorker::Loop, this, m_shared);
}

CycleWorker::~CycleWorker()
{
    std::unique_lock lock(m_shared->lock);
    m_shared->quit = true;
    m_shared->wake.notify_all();
    // Cancelled again and again: a cycle caught between creating its handle
    // and opening its socket has nothing to cancel yet.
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
        // lookup, say). Its reading is already in the journal.
        m_thread.detach();
        s_abandoned = true;
    }
}

bool CycleWorker::Abandoned() { return s_abandoned; }

bool CycleWorker::Start(const CycleJob& job)
{
    if (m_busy)
        return false;
    m_busy = true;
    const std::lock_guard lock(m_shared->lock);
    m_shared->job = job;
    m_shared->wake.notify_all();
    return true;
}

QString CycleWorker::Keep(const CycleJob& job) const
{
    if (m_journalDirectory.isEmpty())
        return QStringLiteral("No journal: the reading of %1 is lost")
            .arg(job.reading.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    Journal journal(m_journalDirectory, job.params.host.value_or(QString()),
                    job.params.database.value_or(QString()));
    if (journal.Keep(job.reading).number)
        return {};
    return QStringLiteral("Journal: %1").arg(journal.Error());
}

void CycleWorker::Cancel() { m_shared->cancel.Cancel(); }

void CycleWorker::Loop(CycleWorker* worker, std::shared_ptr<Shared> shared)
{
    mysql_thread_init();
    // The signals go out on the object's own thread: posted under the lock,
    // so never to an object already destroyed; a posted call still waiting
    // when it is destroyed is dropped with it.
    const auto emitSafely = [worker, shared](std::function<void()> emitSignal) {
        const std::lock_guard lock(shared->lock);
        if (!shared->orphaned)
            QMetaObject::invokeMethod(worker, std::move(emitSignal), Qt::QueuedConnection);
    };
    ForwardedLines lines([&emitSafely, worker](const QString& line) {
        emitSafely([worker, line] { emit worker->Line(line); });
    });
    LoggingCycle cycle(lines);
    cycle.SetJournalDirectory(shared->journalDirectory);
    cycle.SetCancel(&shared->cancel);

    std::unique_lock lock(shared->lock);
    for (;;) {
        shared->wake.wait(lock, [&shared] { return shared->quit || shared->job.has_value(); });
        if (shared->quit && !shared->job)
            break;
        const CycleJob job = std::move(*shared->job);
        shared->job.reset();
        lock.unlock();
        cycle.Run(job.params, job.reading, job.createTable);
        emitSafely([worker] { emit worker->Finished(); });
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
