/*
 * Turns the start of logging and each timer tick into a cycle for the worker, or into a journal
 * entry while the worker is busy. Begin and Tick both end in Run, which asks the two callbacks for
 * the reading and the connection, has WhyNotStored judge the reading, and offers the job.
 * CycleEnded takes the outcome back and updates what the next job carries: whether to create the
 * table, which server to try first and which thresholds it already holds. That knowledge belongs
 * to m_running, the connection of the last job accepted.
 */
#include "LoggingSchedule.h"

#include <utility>

LoggingSchedule::LoggingSchedule(CycleWorker& cycles, QTimer& timer, Source source, Connection connection,
                                 ScheduleRules rules, QObject* parent, const Clock& clock)
    : QObject(parent)
    , m_cycles(cycles)
    , m_timer(timer)
    , m_source(std::move(source))
    , m_connection(std::move(connection))
    , m_rules(rules)
    , m_clock(clock)
{
    connect(&m_cycles, &CycleWorker::Finished, this, &LoggingSchedule::CycleEnded);
}

void LoggingSchedule::Begin()
{
    // Set before Run: if a cycle is already running and Run starts none, the end of that one
    // starts the timer.
    m_startTimerAfterCycle = true;
    Run();
}

void LoggingSchedule::Tick() { Run(); }

void LoggingSchedule::Stop()
{
    m_timer.stop();
    // A running cycle is not cancelled here; with the flag cleared, its end no longer starts the
    // timer.
    m_startTimerAfterCycle = false;
}

LatestReading ReadingFrom(const SteadyReading& answers, const FormatSettings& format,
                          std::optional<Thresholds> thresholds)
{
    LatestReading reading;
    // The newest steady answer and the last answer may be two different ones, so each keeps its
    // own time.
    if (const auto& steady = answers.Newest()) {
        reading.text = FloatToStr(steady->celsius, format);
        reading.steadyAt = steady->at;
    }
    if (const auto& last = answers.Last()) {
        reading.answeredAt = last->at;
        reading.lastText = FloatToStr(last->celsius, format);
        reading.lastPossible = last->Possible();
    }
    reading.thresholds = std::move(thresholds);
    return reading;
}

QString LoggingSchedule::WhyNotStored(const LatestReading& reading) const
{
    if (!reading.answeredAt)
        return QStringLiteral("No reading yet: the thermometer has not answered since the port was opened; "
                              "nothing stored for this interval");
    const auto tooOld = [this](std::chrono::steady_clock::time_point at) {
        // With freshFor at 60 s, an answer exactly 60 s old still passes.
        return m_rules.freshFor && m_clock.Steady() - at > *m_rules.freshFor;
    };
    if (tooOld(*reading.answeredAt))
        return QStringLiteral("No fresh reading: the last good answer from the thermometer is more "
                              "than %1 s old; nothing stored for this interval")
            .arg(m_rules.freshFor->count());
    // The steady answer's own age counts here, not that of the last answer: with freshFor at 60 s,
    // a device that answered noise 5 s ago and steadily 90 s ago gets nothing stored. The checks
    // below only choose the reason.
    if (reading.steadyAt && !tooOld(*reading.steadyAt))
        return {};
    if (!reading.lastPossible)
        return QStringLiteral("No reading stored: the thermometer's last answer, %1 °C, is outside its "
                              "range (-55 to +125 °C); noise on the line")
            .arg(reading.lastText);
    return QStringLiteral("No reading stored: no steady reading from the thermometer (two answers in a row "
                          "within 1 °C)%1; noise on the line")
        .arg(m_rules.freshFor ? QStringLiteral(" in the last %1 s").arg(m_rules.freshFor->count())
                              : QString());
}

void LoggingSchedule::Run()
{
    const LatestReading latest = m_source();
    const ConnectionParams params = m_connection();
    // An empty m_tableReadyAt differs from any connection, so the first cycle creates the table.
    // The last server is passed on only while the connection is unchanged.
    CycleJob job{params, Reading::TakenNow(m_clock, latest.text), m_tableReadyAt != params,
                 WhyNotStored(latest), m_running == params ? m_last : LastServer{}};
    job.thresholds = latest.thresholds;
    if (latest.thresholds && m_thresholdsHeld && m_running == params &&
        m_thresholdsHeld->second.SameAs(*latest.thresholds))
        job.thresholdsKnownOn = m_thresholdsHeld->first;
    if (m_cycles.Start(job)) {
        // These fields change only once the job is accepted: until then they describe the cycle
        // still running, and CycleEnded reads them.
        if (m_running != params)
            m_thresholdsHeld.reset();
        m_running = params;
        m_sentThresholds = job.thresholds;
        return;
    }
    // A reading that may not be stored does not go to the journal either; the signal carries the
    // reason instead.
    if (!job.notTaken.isEmpty())
        emit ReadingKept(job.notTaken);
    else
        emit ReadingKept(m_cycles.Keep(job));
}

void LoggingSchedule::CycleEnded(const CycleOutcome& outcome)
{
    // Credited to the connection the cycle ran with, since the source may by now give another.
    if (outcome.serverReached && outcome.tableReady)
        m_tableReadyAt = m_running;
    // With none reached, the last one is still the first to try.
    if (outcome.serverReached)
        m_last = {outcome.server, outcome.error.isEmpty()};
    // The server kept for its writes is asked afresh now and then whether
    // it still takes the record: a primary turned read-only under a user
    // who may still write would otherwise be written to for ever.
    const auto now = m_clock.Steady();
    if (outcome.serverReached && (outcome.probed || !m_lastProbed))
        m_lastProbed = now;
    // m_lastProbed stays put, so after an hour every cycle's end clears the flag again until an
    // outcome reports a probe. It must follow the assignment to m_last above, which would set the
    // flag again.
    if (m_lastProbed && now - *m_lastProbed >= kAskAgainAfter)
        m_last.tookWrites = false;
    if (outcome.serverReached && outcome.thresholdsRecorded && m_sentThresholds)
        m_thresholdsHeld = {outcome.server, *m_sentThresholds};
    // Cleared at once, so the ends of later cycles do not restart the timer and shift its ticks.
    if (m_startTimerAfterCycle) {
        m_startTimerAfterCycle = false;
        m_timer.start();
    }
}
