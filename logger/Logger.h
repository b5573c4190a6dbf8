#pragma once

#include "ClockStep.h"
#include "ComPortLink.h"
#include "CycleOutcome.h"
#include "CycleWorker.h"
#include "EventLines.h"
#include "LoggerOptions.h"
#include "LoggerSnapshot.h"
#include "LoggingSchedule.h"
#include "RequestExchange.h"
#include "SteadyReading.h"
#include "TComPort.h"
#include "ThermostatWatch.h"
#include "ThresholdSetup.h"
#include "TimerSwitch.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <map>
#include <optional>
#include <set>

// The window's logging job without the window: the same request exchange
// polls the thermometer every second, the same schedule stores a reading at
// the first good reply and then every interval, through the same journal.
// What the window shows in boxes and its list goes to standard output.
class Logger : public QObject, private ILinkObserver {
    Q_OBJECT

public:
    // A reading older than this is not stored: the device has gone quiet.
    static constexpr std::chrono::seconds kFreshFor{10};
    static constexpr std::chrono::seconds kLongestReopenPause{30};
    // A timer this late has stopped firing.
    static constexpr std::chrono::seconds kTimerSlack{10};
    // A cycle lists a line at every step, each at most one or two calls
    // to the server, and no call waits longer than its time-outs: a cycle
    // silent for longer is stuck in something they do not bound.
    static constexpr std::chrono::seconds kLongestCycleStep{2 * (kConnectTimeout + 3 * kReadWriteTimeout)};

    Logger(const LoggerOptions& options, EventLines& out, QObject* parent = nullptr);
    ~Logger() override;
    Q_DISABLE_COPY_MOVE(Logger)

    void Start();
    // Ends a running cycle at once and closes the port.
    void Stop();

    [[nodiscard]] LoggerSnapshot Snapshot() const;
    // The database server in use: the list's server the last cycle reached,
    // or the host as given; empty when only the option file names it.
    [[nodiscard]] QString ServerInUse() const;
    // Every server the record may go to, as ServerInUse names them.
    [[nodiscard]] QStringList Servers() const;
    [[nodiscard]] std::chrono::seconds Interval() const { return m_options.interval; }
    // The logger's own loop goes on: the timer that drives it now (the
    // poll, or the reopening of a lost port) fires when due, and no cycle
    // hangs. A silent thermometer or a server away is no hang.
    [[nodiscard]] bool Progressing() const;
    // The alarms' counts, for the snapshot.
    void SetAlarms(int open, int unacknowledged);
    // An event for the audit trail, when the record is sealed.
    void NoteAuditEvent(const QString& detail);

signals:
    // --read-thresholds has its answer (0), or none (1): the program may end.
    void Finished(int exitCode);
    // A poll had its good answer, or none before the next poll went out
    // (no answer, an unreadable one, or one outside the device's range).
    void Polled(bool good);
    void CycleEnded(const CycleOutcome& outcome);
    // Anything in the snapshot changed.
    void Changed();

private:
    // What the link reports.
    void TemperatureDecoded(const DecodedTemperature& reading) override;
    // Why the answer is noise on the line, as the log says it; empty when
    // it is a temperature.
    [[nodiscard]] QString NoiseIn(const DecodedTemperature& reading) const;
    void ThresholdKnown(Threshold which, double celsius) override;
    void ThresholdWriteAnswered(Threshold which, bool acknowledged) override;
    void ValueRefused(Threshold which, const LinkMessage& why) override;
    void RequestFailed(RequestFailure failure) override;

    // A device error: printed when it starts, counted until the device
    // answers well again.
    // Said once until the device answers well again; errors of one key
    // are one condition, whatever their lines say.
    void DeviceError(const QString& line, const QString& key = {});
    void DeviceAnswers();
    void TryOpen();
    void LineLost(const QString& why);
    void Poll();
    void ThresholdsSettled();
    [[nodiscard]] LatestReading CurrentReading() const;
    [[nodiscard]] QString PortName() const { return m_options.port.port; }
    void StartPolling();
    void StartReopening();
    void CycleListed(const QString& line);
    void CycleDone(const CycleOutcome& outcome);
    // The seal: its key loaded (or made) and the start in the audit trail;
    // a checkpoint said in the log at start and once an hour; an event for
    // the audit trail, kept until a cycle seals it; what a cycle sealed.
    void StartSealing();
    void SaySealCheckpoint(std::int64_t place, const QByteArray& hash);
    void NoteEvent(const QString& detail);
    void SealDone(const CycleOutcome& outcome);
    // What a cycle found for the audit trail: readings stored again or let
    // go, a server passed over as stale.
    void NoteCycleEvents(const CycleOutcome& outcome);
    // What is wrong, by kind (port, device, server); empty text: nothing.
    void SetTrouble(const QString& kind, const QString& text);

    LoggerOptions m_options;
    EventLines& m_out;
    TComPort* m_port;
    QTimer* m_poll;
    QTimer* m_cycleClock;
    QTimer* m_reopen;
    ComPortLink m_portLink;
    TimerSwitch m_pollSwitch;
    RequestExchange m_link;
    ThermostatWatch m_thermostat{m_link};
    // A member, not a child: it leaves the link before the link goes.
    ThresholdSetup m_setup;
    CycleWorker m_cycles;
    LoggingSchedule m_schedule;

    std::chrono::seconds m_reopenPause{1};
    std::map<QString, QString> m_deviceErrors; // key, the first line
    // The thresholds as the device last gave them, when they were possible.
    std::optional<double> m_believedTH;
    std::optional<double> m_believedTL;
    bool m_thresholdsSettled = false;
    bool m_logging = false; // the first good reading has started the schedule

    // For the watchdog: when the timer that drives the loop last fired or
    // was started.
    std::chrono::steady_clock::time_point m_loopTimerAt;
    // The last poll went out and has had no good answer yet.
    bool m_pollOutstanding = false;
    std::map<QString, QString> m_troubles;
    // The answers a cycle, the metrics and the alerts may believe.
    SteadyReading m_steady;
    QString m_lastGoodText;
    std::optional<bool> m_databaseUp;
    // The last server a cycle reached, as its connection named it.
    QString m_reachedAddress;
    int m_waiting = 0;
    int m_held = 0;
    int m_memoryOnly = 0;
    // Said once for each time the wall clock is set.
    ClockStep m_clockStep;
    QString m_journalFailure;
    // The journal's lines said since it last could be written.
    std::set<QString> m_journalLines;
    QStringList m_leftBehind;
    // The list's server the last cycle reached.
    QString m_server;
    // A record table the cluster does not replicate is named once.
    bool m_conversionNamed = false;
    QDateTime m_lastStored;
    // This logger's chain (empty: nothing sealed), its newest checkpoint,
    // and the one last said in the log, and when.
    QByteArray m_sealChain;
    std::int64_t m_sealPlace = 0;
    std::int64_t m_sealSaidPlace = 0;
    std::chrono::steady_clock::time_point m_sealSaidAt;
    QString m_sealError;
    int m_openAlarms = 0;
    int m_unacknowledgedAlarms = 0;
};
