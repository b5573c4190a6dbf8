/*
 * Answers requests from stored verdicts while one worker thread renews them. A request puts its
 * table in m_wanted when an answer is due; the worker takes it, checks only the newer rows if it
 * can, otherwise has the history program verify the whole record, and stores a verdict or a
 * failure. m_lock guards what both sides touch, while m_reached and the connection belong to the
 * worker and are used without it.
 */
#include "SealVerdicts.h"

#include "SealReportJson.h"
#include "TrustedKeys.h"

#include <utility>

namespace {

constexpr auto kCancelAgainEvery = std::chrono::milliseconds(50);

} // namespace

SealVerdicts::SealVerdicts(const HistoryRunner& history, const ConnectionParams& params, QString trustedKeys,
                           std::chrono::seconds every)
    : m_history(history)
    , m_params(params)
    , m_trustedKeys(std::move(trustedKeys))
    , m_every(every)
    , m_worker([this] { WorkerLoop(); })
{
}

SealVerdicts::~SealVerdicts()
{
    // The flags are set under the lock, so the worker cannot miss the wake between testing
    // m_stopping and going to sleep. m_stop is handed to a running verifier, m_cancel to a
    // database read; wait_for lets go of the lock, which the worker needs in order to finish.
    std::unique_lock lock(m_lock);
    m_stopping = true;
    m_stop = true;
    m_wake.notify_all();
    // A read of the newer rows waiting on a server that hangs is cut short;
    // one still connecting has no socket yet, so it is cut until it ends.
    while (!m_workerDone) {
        m_cancel.Cancel();
        m_workerEnded.wait_for(lock, kCancelAgainEvery);
    }
    lock.unlock();
    m_worker.join();
}

std::variant<SealVerdicts::Verdict, SealVerdicts::Pending> SealVerdicts::Of(const QString& table)
{
    const std::lock_guard lock(m_lock);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto verdict = m_verdicts.find(table);
    const auto failure = m_failures.find(table);
    const auto old = [&](const QDateTime& at) { return at.secsTo(now) >= m_every.count(); };
    // A verdict's age decides if there is one; otherwise the last failure's age does, so a table
    // that keeps failing is tried about once a period. A table with neither is due at once. With a
    // period of 300 seconds, a verdict 299 seconds old asks for nothing and one of 300 does.
    const bool due = verdict != m_verdicts.end() ? old(verdict->second.at)
                                                 : failure == m_failures.end() || old(failure->second.at);
    // The insert fails for a table already waiting or being checked, so many requests cause one
    // check.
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
    while (!m_stopping) {
        if (m_wanted.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const QString table = *m_wanted.begin();
        // Publish and Failed take m_lock themselves, so holding it here would deadlock, and
        // requests would wait for the whole check.
        lock.unlock();
        Verify(table);
        lock.lock();
        // Erased only after the check, so requests arriving meanwhile do not queue the table
        // again.
        m_wanted.erase(table);
    }
    m_workerDone = true;
    m_workerEnded.notify_all();
}

void SealVerdicts::Verify(const QString& table)
{
    const auto reached = m_reached.find(table);
    const bool recent =
        reached != m_reached.end() && reached->second.wholeAt.secsTo(QDateTime::currentDateTimeUtc()) <
                                          std::chrono::seconds(kWholeEvery).count();
    if (recent && CheckNewer(table, reached->second))
        return;
    VerifyWhole(table);
}

// True means this round is settled, even if only by a recorded failure; false sends Verify on to
// the whole record.
bool SealVerdicts::CheckNewer(const QString& table, Reached& reached)
{
    const auto trusted = ReadTrustedKeys(m_trustedKeys);
    if (const auto* why = std::get_if<QString>(&trusted)) {
        Failed(table, *why);
        return true;
    }
    SealedRead newer;
    if ((!m_connection.IsOpen() && !m_connection.Open(m_params)) ||
        !m_connection.ReadSealed(table, newer, &reached.report.reach)) {
        Failed(table,
               QStringLiteral("the record's seals could not be checked: %1").arg(m_connection.Error()));
        // Closed after its error text has been read, so the next check opens a new connection.
        m_connection.Close();
        return true;
    }
    TailCheck check = CheckTail(reached.report, newer, std::get<TrustedKeys>(trusted), reached.waiting);
    if (check.whole)
        return false;
    reached.waiting = std::move(check.waiting);
    // The starting point moves on only when no rows are left waiting; until then the next check
    // reads again from the same reach. The verdict is published either way.
    if (reached.waiting.empty())
        reached.report = check.report;
    Publish(table, SealReportJson(check.report));
    return true;
}

void SealVerdicts::VerifyWhole(const QString& table)
{
    auto ran =
        m_history.Run({QStringLiteral("--verify"), QStringLiteral("--json"), QStringLiteral("--trusted-keys"),
                       m_trustedKeys, QStringLiteral("--table"), table},
                      kLimit, &m_stop);
    // 0: intact; 3: something found. Either way the verifier's object.
    if (const auto* done = std::get_if<HistoryRunner::Ran>(&ran);
        done != nullptr && (done->exitCode == 0 || done->exitCode == 3) &&
        done->out.trimmed().startsWith('{')) {
        const QByteArray json = done->out.trimmed();
        if (auto report = SealReportFromJson(json))
            m_reached[table] = {std::move(*report), {}, QDateTime::currentDateTimeUtc()};
        else
            m_reached.erase(table);
        Publish(table, json.toStdString());
        return;
    }
    m_reached.erase(table);
    const auto* done = std::get_if<HistoryRunner::Ran>(&ran);
    const QString why = done != nullptr ? done->said : std::get<QString>(ran);
    Failed(table, why.isEmpty() ? QStringLiteral("the record's seals could not be checked") : why);
}

void SealVerdicts::Publish(const QString& table, std::string json)
{
    const std::lock_guard lock(m_lock);
    m_verdicts[table] = {std::move(json), QDateTime::currentDateTimeUtc()};
    m_failures.erase(table);
}

// An earlier verdict is kept, so Of goes on answering with it and its age shows in its time.
void SealVerdicts::Failed(const QString& table, const QString& why)
{
    const std::lock_guard lock(m_lock);
    m_failures[table] = {why, QDateTime::currentDateTimeUtc()};
}
