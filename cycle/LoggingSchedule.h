#pragma once

#include "Clock.h"
#include "CycleWorker.h"
#include "RegionalText.h"
#include "SteadyReading.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// The reading a cycle would store now, as its source last saw it.
struct LatestReading {
    QString text; // the newest steady answer, as it would be stored
    // When that answer came; none: no steady answer since the port opened.
    std::optional<std::chrono::steady_clock::time_point> steadyAt;
    // When the device last answered a poll, whatever it said; none: never
    // since the port opened.
    std::optional<std::chrono::steady_clock::time_point> answeredAt;
    // That last answer, and whether it was within what the thermometer can
    // measure.
    QString lastText;
    bool lastPossible = true;
    // The thermostat's thresholds, once both are known.
    std::optional<Thresholds> thresholds = {};
};

// What the answers show now, for a cycle: the newest steady one and the
// last one of any kind.
[[nodiscard]] LatestReading ReadingFrom(const SteadyReading& answers, const FormatSettings& format,
                                        std::optional<Thresholds> thresholds);

// What a front may choose about the readings it stores.
struct ScheduleRules {
    // A reading older than this is not stored: the device has gone quiet.
    // None: stored whatever its age.
    std::optional<std::chrono::seconds> freshFor;
};

// When the record takes a reading and which one, for the window and the
// logger alike: a cycle at once, then one at every tick of the timer given,
// which starts once that first cycle has ended. Every cycle creates the
// table until one has done so on the server it goes to (and a cycle that
// changes to another server of a list creates it there). A
// tick while a cycle still runs starts none: its reading waits in the
// journal for the next. Only a steady answer is stored (see
// SteadyReading), and none older than the rules allow.
class LoggingSchedule : public QObject {
    Q_OBJECT

public:
    // How long the server the cycles keep to is trusted for taking the
    // last writes before it is asked again whether it takes the record.
    static constexpr std::chrono::hours kAskAgainAfter{1};
    using Source = std::function<LatestReading()>;
    using Connection = std::function<ConnectionParams()>;

    // The clock dates the readings and tells their age and the time since
    // the server was last asked; it must outlive the schedule.
    LoggingSchedule(CycleWorker& cycles, QTimer& timer, Source source, Connection connection,
                    ScheduleRules rules, QObject* parent = nullptr, const Clock& clock = Clock::System());

    // Logging starts.
    void Begin();
    // The timer's tick.
    void Tick();
    // Logging stops: the timer stops and no further cycle starts.
    void Stop();

    // Why the source's reading may not be stored now; empty when it may.
    [[nodiscard]] QString WhyNotStored(const LatestReading& reading) const;

signals:
    // A tick's reading went to the journal, not to a cycle; failure says
    // why it could not be kept there, and is empty when it was.
    void ReadingKept(const QString& failure);

private:
    void Run();
    void CycleEnded(const CycleOutcome& outcome);

    CycleWorker& m_cycles;
    QTimer& m_timer;
    Source m_source;
    Connection m_connection;
    ScheduleRules m_rules;
    const Clock& m_clock;
    // Begin() starts the timer once its cycle has ended, unless Stop()
    // came first.
    bool m_startTimerAfterCycle = false;
    // Where the table is known to exist: until a cycle has created it there,
    // every cycle tries.
    std::optional<ConnectionParams> m_tableReadyAt;
    ConnectionParams m_running;
    // A list's server that the last cycle reached: the next cycle stays
    // with it while it still takes the record.
    LastServer m_last;
    std::optional<std::chrono::steady_clock::time_point> m_lastProbed;
    // The thresholds the running cycle records, and those a server (as
    // the list names it) is known to hold as its newest row: no cycle asks
    // again while they do not change.
    std::optional<Thresholds> m_sentThresholds;
    std::optional<std::pair<QString, Thresholds>> m_thresholdsHeld;
};
