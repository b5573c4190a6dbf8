/*
 * Turns ticks into logging cycles: each run takes the latest reading, judges whether it may be
 * stored and offers the worker a job. Begin's run also asks for the table, and the timer starts
 * once a cycle has ended.
 */
#include "LoggingSchedule.h"

LoggingSchedule::LoggingSchedule(CycleWorker& cycles, QTimer& timer, Source source, Connection connection,
                                 ScheduleRules rules, QObject* parent)
    : QObject(parent)
    , m_cycles(cycles)
    , m_timer(timer)
    , m_source(std::move(source))
    , m_connection(std::move(connection))
    , m_rules(rules)
{
    connect(&m_cycles, &CycleWorker::Finished, this, &LoggingSchedule::CycleEnded);
}

void LoggingSchedule::Begin()
{
    m_startTimerAfterCycle = true;
    Run(true);
}

void LoggingSchedule::Tick() { Run(false); }

void LoggingSchedule::Stop()
{
    m_timer.stop();
    // Otherwise a cycle still running would start the timer again when it ends.
    m_startTimerAfterCycle = false;
}

// An empty result lets the reading be stored.
QString LoggingSchedule::WhyNotStored(const LatestReading& reading) const
{
    if (!reading.possible)
        return QStringLiteral("No reading stored: the thermometer's last answer, %1 °C, is outside its "
                              "range (-55 to +125 °C); noise on the line")
            .arg(reading.text);
    if (!m_rules.freshFor)
        return {};
    // Never decoded counts as infinitely old, so any limit refuses it.
    const auto age = reading.decodedAt ? std::chrono::steady_clock::now() - *reading.decodedAt
                                       : std::chrono::steady_clock::duration::max();
    if (age > *m_rules.freshFor)
        return QStringLiteral("No fresh reading: the last good answer from the thermometer is more "
                              "than %1 s old; nothing stored for this interval")
            .arg(m_rules.freshFor->count());
    return {};
}

void LoggingSchedule::Run(bool createTable)
{
    const LatestReading latest = m_source();
    // Dated now, not at decodedAt: an answer 40 s old is recorded under this run's time.
    const CycleJob job{m_connection(), Reading{QDateTime::currentDateTime(), latest.text}, createTable,
                       WhyNotStored(latest)};
    if (m_cycles.Start(job))
        return;
    // Without a reading there is nothing to keep, so only the reason is reported.
    if (!job.notTaken.isEmpty())
        emit ReadingKept(job.notTaken);
    else
        emit ReadingKept(m_cycles.Keep(job));
}

void LoggingSchedule::CycleEnded()
{
    if (m_startTimerAfterCycle) {
        // Cleared first, since restarting the timer after later cycles would stretch the interval.
        m_startTimerAfterCycle = false;
        m_timer.start();
    }
}
