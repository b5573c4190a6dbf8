#pragma once

#include "LoggingCycle.h"
#include "MemoryReadings.h"
#include "ServerWorker.h"

#include <QObject>

// One logging cycle's inputs, read on the caller's thread when it starts.
struct CycleJob {
    ConnectionParams params;
    Reading reading;
    bool createTable = false;
    // Set when there is no reading to store, saying why.
    QString notTaken = {};
    // With a list of servers: the one the last cycle used.
    LastServer last = {};
    // The thermostat's thresholds, where known, and the server known to
    // hold them as its newest row already.
    std::optional<Thresholds> thresholds = {};
    std::optional<QString> thresholdsKnownOn = {};
};

// Runs logging cycles on the server worker, one at a time, so the caller's
// thread never waits on the server. The cycle's list lines and its outcome
// come back as signals emitted on the thread this object lives in.
class CycleWorker : public QObject {
    Q_OBJECT

public:
    // An empty folder runs cycles without a journal.
    explicit CycleWorker(const QString& journalDirectory, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(CycleWorker)
    ~CycleWorker() override = default;

    [[nodiscard]] bool Busy() const { return m_worker.Busy(); }
    // See ServerWorker::SilentFor: each step of a cycle lists a line.
    [[nodiscard]] std::chrono::steady_clock::duration SilentFor() const { return m_worker.SilentFor(); }
    [[nodiscard]] const QString& JournalFolder() const { return m_journalDirectory; }
    // See LoggingCycle::SetHold.
    void SetHold(std::chrono::seconds hold) { m_hold = hold; }
    // The logging interval, which sizes what memory holds of readings the
    // journal cannot keep (see MemoryReadings).
    void SetInterval(std::chrono::seconds interval)
    {
        m_memory.SetCapacity(MemoryReadings::CapacityFor(interval));
    }

    // The key that seals what the cycles store, and who they store for
    // (see LoggingCycle::SetSeal).
    void SetSeal(std::shared_ptr<const SealKey> key, const QString& author)
    {
        m_sealKey = std::move(key);
        m_sealAuthor = author;
    }
    // The thermometer's name, recorded by the cycles on each server they
    // store on (see LoggingCycle::SetName).
    void SetName(std::optional<ThermometerName> name) { m_name = std::move(name); }
    // An event for the record's audit trail, kept in the journal of those
    // connection settings until a cycle seals it; a line for the list if
    // it could not be kept.
    [[nodiscard]] QString NoteEvent(const ConnectionParams& params, const QString& detail) const;
    // The newest checkpoint the server took of this program's chain, as the
    // journal of those settings knows it: place (0: none yet) and hash.
    [[nodiscard]] std::pair<std::int64_t, QByteArray> SealCheckpoint(const ConnectionParams& params) const;

    // Starts a cycle; false (and nothing started) while one still runs.
    bool Start(const CycleJob& job);
    // Keeps the job's reading in its server's journal without a cycle, for
    // the next cycle to store, or in memory where the journal cannot keep
    // it. Returns a line for the list if the journal failed.
    [[nodiscard]] QString Keep(const CycleJob& job);
    // Ends a running cycle at once: its waits on the server fail. Its
    // reading is already in the journal.
    void Cancel() { m_worker.Cancel(); }

    // See ServerWorker::Abandoned.
    [[nodiscard]] static bool Abandoned() { return ServerWorker::Abandoned(); }

signals:
    void Line(const QString& line);
    // After the cycle's last line.
    void Finished(const CycleOutcome& outcome);

private:
    QString m_journalDirectory;
    std::chrono::seconds m_hold = Journal::kDefaultHold;
    std::shared_ptr<const SealKey> m_sealKey;
    QString m_sealAuthor;
    std::optional<ThermometerName> m_name;
    // The server the cycles last found holding the name; only the worker's
    // cycles touch it, one at a time.
    std::optional<QString> m_namedOn;
    // Shared by the cycles and Keep; outlives the worker's last cycle.
    MemoryReadings m_memory;
    ServerWorker m_worker;
};
