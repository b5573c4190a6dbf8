#pragma once

#include "LoggingCycle.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <thread>

// One logging cycle's inputs, read on the caller's thread when it starts.
struct CycleJob {
    ConnectionParams params;
    Reading reading;
    bool createTable = false;
};

// Runs logging cycles on a thread of its own, one at a time, so the caller's
// thread never waits on the server. The cycle's list lines and its end come
// back as signals emitted on the thread this object lives in.
class CycleWorker : public QObject {
    Q_OBJECT

public:
    // How long destruction waits for a cycle it has cancelled.
    static constexpr std::chrono::milliseconds kStopWait{1000};

    // An empty folder runs cycles without a journal.
    explicit CycleWorker(const QString& journalDirectory, QObject* parent = nullptr);
    // Cancels a running cycle and waits for it at most kStopWait.
    ~CycleWorker() override;
    Q_DISABLE_COPY_MOVE(CycleWorker)

    [[nodiscard]] bool Busy() const { return m_busy; }
    [[nodiscard]] const QString& JournalFolder() const { return m_journalDirectory; }

    // Starts a cycle; false (and nothing started) while one still runs.
    bool Start(const CycleJob& job);
    // Keeps the job's reading in its server's journal without a cycle, for
    // the next cycle to store. Returns a line for the list if that failed.
    [[nodiscard]] QString Keep(const CycleJob& job) const;
    // Ends a running cycle at once: its waits on the server fail.
    void Cancel();

    // A worker could not be stopped in time and was left running: the
    // process should end without running static destructors.
    [[nodiscard]] static bool Abandoned();

signals:
    void Line(const QString& line);
    void Finished();

private:
    struct Shared;
    static void Loop(CycleWorker* worker, std::shared_ptr<Shared> shared);

    QString m_journalDirectory;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    bool m_busy = false;
};
