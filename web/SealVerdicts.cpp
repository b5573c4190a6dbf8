#include "SealVerdicts.h"

#include <utility>

SealVerdicts::SealVerdicts(const HistoryRunner& history, QString trustedKeys, std::chrono::seconds every)
    : m_history(history)
    , m_trustedKeys(std::move(trustedKeys))
    , m_every(every)
    , m_worker([this] { WorkerLoop(); })
{
}

SealVerdicts::~SealVerdicts()
{
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_stop = true;
    m_wake.notify_all();
    m_worker.join();
}

std::variant<SealVerdicts::Verdict, SealVerdicts::Pending> SealVerdicts::Of(const QString& table)
{
    const std::lock_guard lock(m_lock);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto verdict = m_verdicts.find(table);
    const auto failure = m_failures.find(table);
    const auto old = [&](const QDateTime& at) { return at.secsTo(now) >= m_every.count(); };
    const bool due = verdict != m_verdicts.end() ? old(verdict->second.at)
                                                 : failure == m_failures.end() || old(failure->second.at);
    if (due && m_wanted.insert(table).second)
        m_wake.notify_one();
    if (verdict != m_verdicts.end())
        return verdict->second;
    if (failure != m_failures.end())
        return Pending{failure->second.text, true};
    return Pending{QStringLiteral("the record's seals are being checked; try again in a few seconds")};
}

void SealVerdicts::WorkerLoop()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_wanted.empty(); });
        if (m_stopping)
            return;
        const QString table = *m_wanted.begin();
        lock.unlock();
        Verify(table);
        lock.lock();
        m_wanted.erase(table);
    }
}

void SealVerdicts::Verify(const QString& table)
{
    auto ran =
        m_history.Run({QStringLiteral("--verify"), QStringLiteral("--json"), QStringLiteral("--trusted-keys"),
                       m_trustedKeys, QStringLiteral("--table"), table},
                      kLimit, &m_stop);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const std::lock_guard lock(m_lock);
    // 0: intact; 3: something found. Either way the verifier's object.
    if (const auto* done = std::get_if<HistoryRunner::Ran>(&ran);
        done != nullptr && (done->exitCode == 0 || done->exitCode == 3) &&
        done->out.trimmed().startsWith('{')) {
        m_verdicts[table] = {done->out.trimmed().toStdString(), at};
        m_failures.erase(table);
        return;
    }
    const auto* done = std::get_if<HistoryRunner::Ran>(&ran);
    QString why = done != nullptr ? done->said : std::get<QString>(ran);
    m_failures[table] = {why.isEmpty() ? QStringLiteral("the record's seals could not be checked") : why, at};
}
