#pragma once

#include "AlarmBook.h"
#include "AlarmDispatch.h"
#include "AlertRules.h"
#include "EventLines.h"
#include "Journal.h"
#include "Logger.h"
#include "ServerWorker.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

// The logger's alarms: judges each second what is wrong (a temperature
// past a threshold, a silent device, nothing stored, the journal or the
// table failing), keeps every step in the journal before anyone is told,
// tells people through the dispatch, and takes the steps to the server's
// alarm table, reading there who acknowledged, every cycle or 30 s at most.
// Nothing here makes the polls or the cycles wait.
class AlarmNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kLongestSyncPause{30};
    static constexpr int kNotStoredIntervals = 3;
    static constexpr int kMostRowsAtOnce = 500;

    AlarmNotifier(Logger& logger, const LoggerOptions& options, EventLines& out,
                  const Clock& clock = Clock::System(), QObject* parent = nullptr);
    ~AlarmNotifier() override;
    Q_DISABLE_COPY_MOVE(AlarmNotifier)

private:
    struct Synced {
        bool stored = false;
        std::int64_t throughSequence = 0;
        std::size_t sent = 0;
        std::optional<std::int64_t> highest = {};
        std::vector<AlarmEvent> acknowledgements = {};
        QString error = {};
        bool tableMade = false;
    };

    void Polled(bool good);
    void CycleDone(const CycleOutcome& outcome);
    void Judge();
    [[nodiscard]] std::map<AlarmKind, AlarmCondition> Conditions() const;
    void Apply(AlarmChanges changes);
    void Attempted(const AlarmNotice& notice, const QString& way, const QString& to, const QString& failure);
    void Sync();
    void SyncDone(const Synced& synced);
    void TakeAcknowledgement(const AlarmEvent& acknowledgement);
    void Resume();

    Logger& m_logger;
    LoggerOptions m_options;
    EventLines& m_out;
    const Clock& m_clock;
    AlertRules m_rules;
    AlarmBook m_book;
    Journal m_journal;
    // Steps the journal could not keep, sent from memory.
    std::vector<AlarmEvent> m_unjournaled;
    std::chrono::steady_clock::time_point m_lastGood;
    // When a cycle last stored its reading, or the start.
    std::chrono::steady_clock::time_point m_storedAt;
    QString m_journalFailure;
    QString m_tableDamage;
    QString m_syncError;
    bool m_syncWanted = false;
    // The alarms table made (where missing) on the server, once a run.
    bool m_tableMade = false;
    QTimer m_judge;
    QTimer m_sync;
    AlarmDispatch m_dispatch;
    // Last: its job ends before the rest goes.
    ServerWorker m_server;
};
