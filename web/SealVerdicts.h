#pragma once

#include "HistoryRunner.h"
#include "RecordConnection.h"
#include "SealTail.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>

// The record's seals as vorlane-history --verify finds them, for
// /api/verify: each table asked for is verified on a thread of its own,
// one table at a time, and checked again once its verdict is a period old;
// a request is answered from the last verdict at once. The whole record is
// verified by the program, whose memory is given back when it ends; in
// between, only the rows stored since are read and checked on from where
// it reached, while the server's sums of the rows it read say they are
// still what they were. Anything else, and once an hour, the whole again.
class SealVerdicts {
public:
    SealVerdicts(const HistoryRunner& history, const ConnectionParams& params, QString trustedKeys,
                 std::chrono::seconds every);
    ~SealVerdicts();
    SealVerdicts(const SealVerdicts&) = delete;
    SealVerdicts& operator=(const SealVerdicts&) = delete;

    // The verifier's JSON object, and when it was made.
    struct Verdict {
        std::string json;
        QDateTime at;
    };
    // No verdict yet: being made, or why the last try gave none.
    struct Pending {
        QString text;
        bool failed = false;
    };
    [[nodiscard]] std::variant<Verdict, Pending> Of(const QString& table);

    // Ten years are read and checked in a few seconds; past this, given up.
    static constexpr std::chrono::minutes kLimit{10};
    // The whole record verified again at least this often, whatever the
    // sums say.
    static constexpr std::chrono::hours kWholeEvery{1};

private:
    struct Failure {
        QString text;
        QDateTime at;
    };
    // Where the whole record was verified last, and the newer rows since.
    struct Reached {
        SealReport report;
        std::set<std::int64_t> waiting;
        QDateTime wholeAt;
    };
    void WorkerLoop();
    void Verify(const QString& table);
    void VerifyWhole(const QString& table);
    // False when only the whole record can say.
    bool CheckNewer(const QString& table, Reached& reached);
    void Publish(const QString& table, std::string json);
    void Failed(const QString& table, const QString& why);

    const HistoryRunner& m_history;
    const ConnectionParams m_params;
    const QString m_trustedKeys;
    const std::chrono::seconds m_every;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<QString, Verdict> m_verdicts;
    std::map<QString, Failure> m_failures;
    std::set<QString> m_wanted;
    bool m_stopping = false;
    bool m_workerDone = false;
    std::condition_variable m_workerEnded;
    std::atomic<bool> m_stop{false};
    // The worker's own.
    ServerCancel m_cancel;
    RecordConnection m_connection{&m_cancel};
    std::map<QString, Reached> m_reached;
    std::thread m_worker; // last: it starts once the rest is made
};
