// The logger's part in sealing the record: its key, its start and stop and
// what it sees happen in the audit trail, and the checkpoint said in its log.
#include "Logger.h"

#include "CycleLine.h"
#include "LoggerSnapshot.h"
#include "SealKey.h"
#include "WhoRuns.h"

#include <QCoreApplication>

#include <utility>

// Loads or makes the seal key, hands it to the cycles, then prints the checkpoint and notes the
// start as an audit event. Where no key can be had it returns with m_sealChain untouched and no
// seal set, and the logger runs on.
void Logger::StartSealing()
{
    auto key = SealKey::LoadOrMake(m_options.sealKey);
    if (const auto* why = std::get_if<QString>(&key)) {
        m_out.Print(QStringLiteral("Seal: %1; the readings are stored unsealed").arg(*why));
        return;
    }
    const auto sealKey = std::make_shared<const SealKey>(std::get<SealKey>(std::move(key)));
    // A chain that is not empty also serves as the sign that sealing is on: SealDone and
    // NoteAuditEvent write audit events only then.
    m_sealChain = sealKey->Chain();
    m_cycles.SetSeal(sealKey, WhoRuns(QStringLiteral("vorlane-logger")));
    const auto [place, hash] = m_cycles.SealCheckpoint(m_options.connection);
    SaySealCheckpoint(place, hash);
    NoteEvent(QStringLiteral("logger started: version %1, table %2, interval %3 s, hold %4 s, by %5")
                  .arg(QCoreApplication::applicationVersion(), m_options.connection.table)
                  .arg(m_options.interval.count())
                  .arg(m_options.hold.count())
                  .arg(WhoRuns(QStringLiteral("vorlane-logger"))));
}

// A failed write of the event is printed and goes no further: callers get no result and nothing
// here tries again.
void Logger::NoteEvent(const QString& detail)
{
    if (const QString failed = m_cycles.NoteEvent(m_options.connection, detail); !failed.isEmpty())
        m_out.Print(failed);
}

void Logger::SaySealCheckpoint(std::int64_t place, const QByteArray& hash)
{
    // The witness an inspector keeps outside the database (see --witness).
    m_sealPlace = place;
    // A place of 0 prints nothing and leaves this at 0, so SealDone says the first real checkpoint
    // without waiting an hour.
    m_sealSaidPlace = place;
    m_sealSaidAt = std::chrono::steady_clock::now();
    if (place > 0)
        m_out.Print(QStringLiteral("seal checkpoint %1 %2").arg(place).arg(QString::fromLatin1(hash)));
}

void Logger::SealDone(const CycleOutcome& outcome)
{
    if (!m_sealChain.isEmpty())
        NoteCycleEvents(outcome);
    // The exchange stores the new error and gives back the old one, so an error is printed once
    // when it appears or changes, not at each cycle it lasts. An empty one resets it: the same
    // text coming back later is printed again.
    if (outcome.sealError != std::exchange(m_sealError, outcome.sealError) && !m_sealError.isEmpty())
        m_out.Print(QStringLiteral("Seal: ") + OneLine(m_sealError));
    const bool hourPassed = std::chrono::steady_clock::now() - m_sealSaidAt >= std::chrono::hours(1);
    if (outcome.sealPlace == 0)
        return;
    m_sealPlace = outcome.sealPlace;
    // Said at 10:00 with place 5, a place of 9 at 10:30 is only kept in m_sealPlace; place 12 at
    // 11:05 is printed, and the hour starts anew.
    if (m_sealSaidPlace == 0 || (hourPassed && outcome.sealPlace != m_sealSaidPlace))
        SaySealCheckpoint(outcome.sealPlace, outcome.sealHash);
}

void Logger::NoteCycleEvents(const CycleOutcome& outcome)
{
    const QString on = outcome.restoredOn.isEmpty() ? QStringLiteral("the server") : outcome.restoredOn;
    if (outcome.restored > 0)
        NoteEvent(
            QStringLiteral("stored again on %1: %2 reading(s) it had lost").arg(on).arg(outcome.restored));
    if (outcome.heldMissing > 0)
        NoteEvent(QStringLiteral("let go: %1 held reading(s) missing on %2 before newer ones it holds")
                      .arg(outcome.heldMissing)
                      .arg(on));
    for (const QString& server : outcome.leftBehind)
        NoteEvent(QStringLiteral("passed over %1: it lacks the last write made since the record left it")
                      .arg(server));
}
