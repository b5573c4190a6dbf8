#pragma once

#include "HistoryRunner.h"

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
// one table at a time, and again once its verdict is a period old; a
// request is answered from the last verdict at once. The verifier's memory
// is its program's, given back when it ends.
class SealVerdicts {
public:
    SealVerdicts(const HistoryRunner& history, QString trustedKeys, std::chrono::seconds every);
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

private:
    struct Failure {
        QString text;
        QDateTime at;
    };
    void WorkerLoop();
    void Verify(const QString& table);

    const HistoryRunner& m_history;
    const QString m_trustedKeys;
    const std::chrono::seconds m_every;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<QString, Verdict> m_verdicts;
    std::map<QString, Failure> m_failures;
    std::set<QString> m_wanted;
    bool m_stopping = false;
    std::atomic<bool> m_stop{false};
    std::thread m_worker; // last: it starts once the rest is made
};
