#pragma once

#include "HistoryReader.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

// Fetches a period on a thread of its own, so the window stays live; one
// fetch at a time. Results come back as signals emitted on this object's
// thread.
class HistoryLoader : public QObject {
    Q_OBJECT

public:
    explicit HistoryLoader(QObject* parent = nullptr);
    // Cancels a running fetch and waits for its thread.
    ~HistoryLoader() override;
    Q_DISABLE_COPY_MOVE(HistoryLoader)

    [[nodiscard]] bool Busy() const { return m_busy; }
    // False while a fetch runs.
    bool Start(const ConnectionParams& params, const Period& period);
    void Cancel();

signals:
    void Progress(qint64 rows);
    void Loaded(std::shared_ptr<const History> history);
    void Failed(const QString& why);

private:
    void Join();

    CycleCancel m_cancel;
    // Cancels again until the fetch ends: one caught before its socket is
    // open has nothing to cancel the first time.
    QTimer* m_cancelAgain;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    bool m_busy = false;
};
