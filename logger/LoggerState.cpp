// What the logger says of itself: to the status line, the metrics and
// the watchdog.
#include "Logger.h"

#include "ServerList.h"

#include <QStringList>

// The name comes from m_server first, then the configured host, then the address a cycle reached;
// it is empty while none of them is known.
QString Logger::ServerInUse() const
{
    if (!m_server.isEmpty())
        return m_server;
    // Named by an option file, it is known once a cycle has reached it.
    const QString host = m_options.connection.host.value_or(QString());
    return host.isEmpty() ? m_reachedAddress : host;
}

QStringList Logger::Servers() const
{
    QStringList servers;
    for (const ServerAddress& server : ServersInTurn(m_options.connection, {}))
        servers << server.Text();
    // Where the options yield no list, the server in use stands in as the one entry, so the result
    // is never empty, though that entry may be an empty string.
    return servers.isEmpty() ? QStringList{ServerInUse()} : servers;
}

LoggerSnapshot Logger::Snapshot() const
{
    LoggerSnapshot snapshot;
    snapshot.table = m_options.connection.table;
    snapshot.server = ServerInUse();
    snapshot.port = PortName();
    // Without a steady reading the celsius, text, readAt, deviceUp and upFor fields keep their
    // defaults, which StatusLine shows as no reading yet.
    if (const auto& steady = m_steady.Newest()) {
        snapshot.celsius = steady->celsius;
        snapshot.text = m_lastGoodText;
        snapshot.readAt = steady->wallClock;
        // Age is measured on the steady clock, so setting the system's time cannot make a reading
        // look fresh or stale; wallClock is for display only.
        const auto age = std::chrono::steady_clock::now() - steady->at;
        snapshot.deviceUp = age <= kFreshFor;
        // Rounded up, so 0.4 ms left counts as 1 ms and a timer set from it does not fire while
        // the reading is still fresh.
        if (snapshot.deviceUp)
            snapshot.upFor = std::chrono::ceil<std::chrono::milliseconds>(kFreshFor - age);
    }
    snapshot.th = m_believedTH;
    snapshot.tl = m_believedTL;
    snapshot.databaseUp = m_databaseUp;
    snapshot.waiting = m_waiting;
    snapshot.held = m_held;
    snapshot.memoryOnly = m_memoryOnly;
    snapshot.journalFailure = m_journalFailure;
    snapshot.leftBehind = m_leftBehind;
    snapshot.lastStored = m_lastStored;
    snapshot.sealPlace = m_sealPlace;
    snapshot.openAlarms = m_openAlarms;
    snapshot.unacknowledgedAlarms = m_unacknowledgedAlarms;
    QStringList troubles;
    for (const auto& [kind, text] : m_troubles)
        troubles << text;
    snapshot.trouble = troubles.join(QStringLiteral("; "));
    return snapshot;
}

// False when an active timer is overdue by more than its interval plus the slack, or when the
// cycles have been silent too long. A stopped timer is never late, and both timers are measured
// from the same m_loopTimerAt.
bool Logger::Progressing() const
{
    const auto now = std::chrono::steady_clock::now();
    const auto late = [this, now](const QTimer* timer) {
        return timer->isActive() &&
               now - m_loopTimerAt > std::chrono::milliseconds(timer->interval()) + kTimerSlack;
    };
    if (late(m_poll) || late(m_reopen))
        return false;
    return m_cycles.SilentFor() <= kLongestCycleStep;
}

void Logger::SetAlarms(int open, int unacknowledged)
{
    // Changed makes its listeners take a whole new snapshot, so it is not sent for counts that are
    // the same.
    if (open == m_openAlarms && unacknowledged == m_unacknowledgedAlarms)
        return;
    m_openAlarms = open;
    m_unacknowledgedAlarms = unacknowledged;
    emit Changed();
}

void Logger::NoteAuditEvent(const QString& detail)
{
    if (!m_sealChain.isEmpty())
        NoteEvent(detail);
}
