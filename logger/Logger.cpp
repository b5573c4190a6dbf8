/*
 * Runs the logger on the event loop: opens the serial port, settles the thresholds, polls the
 * thermometer each second and hands readings to the storing cycles. TryOpen leads through m_setup
 * to ThresholdsSettled and StartPolling; replies return through m_link to the observer methods,
 * and the first steady reading begins the schedule. LineLost closes the port and leads back to
 * TryOpen by a timer. Troubles are kept by kind in m_troubles, and where there is a seal chain
 * their start and end go to the audit trail.
 */
#include "Logger.h"

#include "AlertRules.h"
#include "ClockStep.h"
#include "CycleLine.h"
#include "EComPort.h"
#include "Messages.h"

#include <QStringList>

#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPollInterval{1000};

// Keys under which m_out counts a repeating condition. Repeating and Ended must be given the same
// key, or the end is not printed.
const QString kSilent = QStringLiteral("silent");
const QString kOpenFails = QStringLiteral("open");

// The kinds of trouble the snapshot names.
const QString kPortTrouble = QStringLiteral("port");
const QString kDeviceTrouble = QStringLiteral("device");
const QString kServerTrouble = QStringLiteral("server");
const QString kTableTrouble = QStringLiteral("table");
const QString kLeftBehindTrouble = QStringLiteral("left-behind");

QTimer* PreciseTimer(QObject* parent)
{
    // Qt's default coarse timers may be off by 5 % of the interval, 50 ms on the one-second poll;
    // precise ones aim at the millisecond.
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

QString MessageLine(const LinkMessage& message)
{
    return message.caption + QStringLiteral(": ") + OneLine(message.text);
}

QString Name(Threshold which) { return which == Threshold::TH ? QStringLiteral("TH") : QStringLiteral("TL"); }

} // namespace

Logger::Logger(const LoggerOptions& options, EventLines& out, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_out(out)
    , m_port(new TComPort(this))
    , m_poll(PreciseTimer(this))
    , m_cycleClock(PreciseTimer(this))
    , m_reopen(PreciseTimer(this))
    , m_portLink(*m_port)
    , m_pollSwitch(*m_poll)
    , m_link(m_portLink, m_pollSwitch, options.format)
    , m_setup(m_link, options.th, options.tl)
    , m_cycles(options.journalDirectory)
    , m_schedule(
          m_cycles, *m_cycleClock, [this] { return CurrentReading(); },
          [this] { return m_options.connection; }, ScheduleRules{kFreshFor})
{
    m_cycles.SetHold(options.hold);
    m_cycles.SetInterval(options.interval);
    m_cycles.SetName(options.name);
    m_link.AddObserver(*this);
    m_port->SetSettings(options.port);
    m_poll->setInterval(kPollInterval);
    m_cycleClock->setInterval(options.interval);
    // Fires once, so each attempt that fails has to arm the next through StartReopening.
    m_reopen->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, &Logger::Poll);
    connect(m_cycleClock, &QTimer::timeout, &m_schedule, &LoggingSchedule::Tick);
    connect(m_reopen, &QTimer::timeout, this, &Logger::TryOpen);
    connect(m_port, &TComPort::RxChar, this, [this](int count) { m_link.BytesArrived(count); });
    connect(&m_setup, &ThresholdSetup::Unanswered, this, [this](const QString& what) {
        m_out.Print(QStringLiteral("No answer from the thermometer to the %1").arg(what));
        // When only the thresholds were asked for, one unanswered request ends the program with
        // code 1; a logging run goes on.
        if (m_options.readThresholds) {
            m_setup.Stop();
            emit Finished(1);
        }
    });
    connect(&m_setup, &ThresholdSetup::PortFailed, this, &Logger::LineLost);
    connect(&m_setup, &ThresholdSetup::Finished, this, &Logger::ThresholdsSettled);
    connect(&m_cycles, &CycleWorker::Line, this, &Logger::CycleListed);
    connect(&m_cycles, &CycleWorker::Finished, this, &Logger::CycleDone);
    connect(&m_schedule, &LoggingSchedule::ReadingKept, this, [this](const QString& failure) {
        // An empty failure means the reading was kept only because the cycle before it has not
        // ended.
        m_out.Print(failure.isEmpty()
                        ? QStringLiteral("The previous cycle still runs: this reading waits in the journal")
                        : failure);
    });
}

// Taken off the link while this object is still whole, so no reply can reach an observer that is
// being destroyed.
Logger::~Logger() { m_link.RemoveObserver(*this); }

void Logger::Start()
{
    // Comes before the port, because SetTrouble notes an outage only where there is a seal chain,
    // and TryOpen may report one at once.
    StartSealing();
    TryOpen();
}

void Logger::Stop()
{
    if (!m_sealChain.isEmpty())
        NoteEvent(QStringLiteral("logger stopped"));
    m_cycles.Cancel();
    m_setup.Stop();
    m_poll->stop();
    m_schedule.Stop();
    m_reopen->stop();
    m_port->SetConnected(false);
}

void Logger::TryOpen()
{
    try {
        m_port->SetConnected(true);
    } catch (const EComPort& error) {
        if (m_options.readThresholds) {
            // A one-shot question: nobody waits for a port to come back.
            m_out.Print(
                QStringLiteral("Serial port %1 cannot be opened: %2").arg(PortName(), error.Message()));
            emit Finished(1);
            return;
        }
        SetTrouble(kPortTrouble,
                   QStringLiteral("Serial port %1 cannot be opened: %2").arg(PortName(), error.Message()));
        // Unplugged, not there yet, or held by another program: try again,
        // less and less often, without a line each time.
        m_out.Repeating(kOpenFails, QStringLiteral("Serial port %1 cannot be opened: %2; trying again "
                                                   "every %3 s at most")
                                        .arg(PortName(), error.Message())
                                        .arg(kLongestReopenPause.count()));
        // Waits the present pause and only then doubles it. After a line lost from an open port
        // the waits are 1 s, 1 s, then 2 s, doubling up to kLongestReopenPause.
        StartReopening();
        m_reopenPause = std::min(m_reopenPause * 2, kLongestReopenPause);
        return;
    }
    SetTrouble(kPortTrouble, {});
    m_out.Ended(kOpenFails, QStringLiteral("Serial port %1 could not be opened").arg(PortName()));
    m_out.Print(
        QStringLiteral("Serial port %1 open at %2 baud").arg(PortName()).arg(m_options.port.baudRate));
    m_reopenPause = 1s;
    // Requests and readings from before the break must not count now: an old reply's age would
    // make Poll report silence at once.
    m_link.ClearPending();
    m_link.ForgetLastTemperature();
    m_steady.Forget();
    // Thresholds settled once are not asked for again when the port comes back; setup starts anew
    // only if the line broke before it had finished.
    if (m_thresholdsSettled)
        StartPolling();
    else
        m_setup.Start();
}

void Logger::LineLost(const QString& why)
{
    const QString line = QStringLiteral("Serial port %1 lost: %2").arg(PortName(), why);
    m_out.Print(line);
    SetTrouble(kPortTrouble, line);
    m_poll->stop();
    // The poll cut off by the break is dropped, so the first tick after reopening does not report
    // it as failed.
    m_pollOutstanding = false;
    m_port->SetConnected(false);
    StartReopening();
}

void Logger::StartPolling()
{
    // Stamped here, at each poll and when a reopening is armed, so it follows whichever of the two
    // timers is driving the loop.
    m_loopTimerAt = std::chrono::steady_clock::now();
    m_pollOutstanding = false;
    m_poll->start();
}

void Logger::StartReopening()
{
    m_loopTimerAt = std::chrono::steady_clock::now();
    m_reopen->start(m_reopenPause);
}

void Logger::Poll()
{
    m_loopTimerAt = std::chrono::steady_clock::now();
    // A poll still outstanding at the next tick had a whole second without an answer and counts as
    // bad.
    if (m_pollOutstanding)
        emit Polled(false);
    m_pollOutstanding = false;
    if (const auto moved = m_clockStep.Moved()) {
        m_out.Print(QStringLiteral("Clock: ") + ClockStepText(*moved));
        if (!m_sealChain.isEmpty())
            NoteEvent(QStringLiteral("clock: ") + ClockStepText(*moved));
    }
    // The clock check above runs even without a port, but a poll needs one.
    if (!m_port->Connected())
        return;
    try {
        m_link.SendTemperaturePoll();
    } catch (const EComPort& error) {
        LineLost(error.Message());
        return;
    }
    m_pollOutstanding = true;
    const auto& last = m_link.LastTemperature();
    // There is no last reading until the first reply after an opening, so a device that has not
    // answered since then is not called silent here.
    if (last && std::chrono::steady_clock::now() - last->at > kFreshFor) {
        m_out.Repeating(kSilent, QStringLiteral("The thermometer does not answer"));
        SetTrouble(kDeviceTrouble, QStringLiteral("The thermometer does not answer"));
    }
    emit Changed();
}

void Logger::ThresholdsSettled()
{
    m_thresholdsSettled = true;
    const auto shown = [this](const std::optional<double>& value) {
        return value ? FloatToStr(*value, m_options.format) : QStringLiteral("unknown");
    };
    if (m_options.readThresholds) {
        m_out.Print(QStringLiteral("TH %1\nTL %2").arg(shown(m_believedTH), shown(m_believedTL)));
        // Code 0 needs both thresholds; one unknown gives 1, though both lines are printed.
        emit Finished(m_believedTH && m_believedTL ? 0 : 1);
        return;
    }
    m_out.Print(
        QStringLiteral("Thermostat: TH %1 °C, TL %2 °C").arg(shown(m_believedTH), shown(m_believedTL)));
    if (!m_options.alertCommand.isEmpty() && m_believedTH && m_believedTL) {
        // With TH 22, TL 21 and a band of 1.0, the band in force is 0.5, and the operator is told
        // that "normal" comes closer to the thresholds than asked for.
        const double band = EffectiveAlertBand(m_options.alertBand, *m_believedTH, *m_believedTL);
        if (band < m_options.alertBand)
            m_out.Print(
                QStringLiteral("Alerts: TH and TL are %1 °C apart, so \"normal\" is raised %2 °C "
                               "inside them, not %3 °C")
                    .arg(shown(*m_believedTH - *m_believedTL), shown(band), shown(m_options.alertBand)));
    }
    StartPolling();
}

LatestReading Logger::CurrentReading() const
{
    return ReadingFrom(m_steady, m_options.format, m_thermostat.Current());
}

void Logger::TemperatureDecoded(const DecodedTemperature& reading)
{
    // Any decoded reply ends the silence, even one that turns out to be noise.
    m_out.Ended(kSilent, QStringLiteral("The thermometer answers again"));
    // Cleared at the first reply, so each poll is answered at most once and a reply that no poll
    // was waiting for emits no Polled.
    const bool polled = std::exchange(m_pollOutstanding, false);
    const bool steady = m_steady.Answered(reading);
    if (const QString noise = NoiseIn(reading); !noise.isEmpty()) {
        // Each noisy word reads differently: one line for the run of them.
        DeviceError(noise, QStringLiteral("noise"));
        if (polled)
            emit Polled(false);
        return;
    }
    DeviceAnswers();
    if (polled)
        emit Polled(true);
    // A good reading that is not steady has counted as an answer, but it neither changes the text
    // shown nor starts logging.
    if (!steady)
        return;
    m_lastGoodText = FloatToStr(reading.celsius, m_options.format);
    emit Changed();
    // Cycles begin only with a steady reading and settled thresholds; m_logging keeps later
    // readings from beginning the schedule again.
    if (!m_logging && m_thresholdsSettled && !m_options.readThresholds) {
        m_logging = true;
        m_schedule.Begin();
    }
}

QString Logger::NoiseIn(const DecodedTemperature& reading) const
{
    // The form is checked before the range, since a value from a malformed reply means nothing.
    // The byte is padded to two hex digits, so 5 is shown as 0x05. An empty result means no noise.
    if (!reading.WellFormed())
        return QStringLiteral(
                   "Device error: a temperature reply began with byte 0x%1, not 00 or 01; noise on "
                   "the line, not stored")
            .arg(reading.signByte, 2, 16, QChar(u'0'));
    if (!reading.Possible())
        return QStringLiteral("Device error: a temperature of %1 °C is outside the thermometer's range "
                              "(-55 to +125 °C); noise on the line, not stored")
            .arg(FloatToStr(reading.celsius, m_options.format));
    return {};
}

void Logger::ThresholdKnown(Threshold which, double celsius)
{
    std::optional<double>& believed = which == Threshold::TH ? m_believedTH : m_believedTL;
    const bool noise = m_link.ReplyIsNoise();
    if (!noise && WithinDeviceRange(celsius)) {
        believed = celsius;
        emit Changed();
        return;
    }
    // A reply that cannot be believed also removes the earlier value, so the threshold is shown as
    // unknown, not as it was before.
    believed.reset();
    emit Changed();
    DeviceError(QStringLiteral("Device error: a %1 of %2 °C %3; not believed")
                    .arg(Name(which), FloatToStr(celsius, m_options.format),
                         noise ? QStringLiteral("came in a reply whose first byte is not 00 or 01")
                               : QStringLiteral("is outside the thermometer's range (-55 to +125 °C)")));
}

void Logger::ThresholdWriteAnswered(Threshold which, bool acknowledged)
{
    if (!acknowledged)
        DeviceError(MessageLine(Messages::UnacknowledgedWrite(which)));
}

void Logger::ValueRefused(Threshold, const LinkMessage& why) { m_out.Print(MessageLine(why)); }

void Logger::RequestFailed(RequestFailure failure)
{
    DeviceError(MessageLine(Messages::ForFailure(failure)));
}

void Logger::DeviceError(const QString& line, const QString& key)
{
    const QString& kind = key.isEmpty() ? line : key;
    // Keeps the first line of a run under its kind. If noise with byte 0x7f is followed by noise
    // with 0x33, the closing "Over:" line names 0x7f, the one that was printed.
    m_deviceErrors.try_emplace(kind, line);
    m_out.Repeating(kind, line);
    SetTrouble(kDeviceTrouble, line);
}

void Logger::DeviceAnswers()
{
    // Reached only from a well-formed, possible temperature, which ends every device error noted
    // so far, those about thresholds included.
    for (const auto& [kind, line] : m_deviceErrors)
        m_out.Ended(kind, QStringLiteral("Over: ") + line);
    m_deviceErrors.clear();
    SetTrouble(kDeviceTrouble, {});
}

void Logger::SetTrouble(const QString& kind, const QString& text)
{
    // Each outage a gap in the audit trail, with its reason: where it began
    // and where it ended; the record's own rows say what was kept meanwhile.
    const bool had = m_troubles.contains(kind);
    // Whether the kind was already in trouble is read above, before the map changes, because the
    // note below depends on that change.
    if (text.isEmpty())
        m_troubles.erase(kind);
    else
        m_troubles[kind] = text;
    // Goes on only when trouble begins or ends. A new text for a lasting trouble replaces the old
    // one without a note, and clearing what was not set does nothing.
    if (m_sealChain.isEmpty() || had == !text.isEmpty())
        return;
    if (had)
        NoteEvent(QStringLiteral("outage over (%1)").arg(kind));
    else
        NoteEvent(QStringLiteral("outage (%1): %2").arg(kind, OneLine(text)));
}

void Logger::CycleListed(const QString& line)
{
    // The whole activity list when asked for; otherwise one line when the
    // cycle ends, and the journal's own troubles as they come.
    // The list's blank lines part its blocks on a screen; in a log they are noise.
    if (m_options.verbose) {
        if (!line.isEmpty())
            m_out.Print(line);
        return;
    }
    // Each said once while the journal fails, not every cycle: the cycle
    // line says how it stands.
    if (line.startsWith(QStringLiteral("Journal")) && m_journalLines.insert(line).second)
        m_out.Print(line);
}

void Logger::CycleDone(const CycleOutcome& outcome)
{
    if (!m_options.verbose)
        m_out.Print(CycleLine(outcome));
    SealDone(outcome);
    m_databaseUp = outcome.serverReached;
    m_waiting = outcome.waiting;
    m_held = outcome.held;
    m_memoryOnly = outcome.memoryOnly;
    m_journalFailure = outcome.journalFailure;
    // Once the journal works again the lines already said are forgotten, so its next failure is
    // printed anew.
    if (m_journalFailure.isEmpty())
        m_journalLines.clear();
    m_leftBehind = outcome.leftBehind;
    // When the server was not reached or not named, the last known one stays.
    if (outcome.serverReached && !outcome.server.isEmpty())
        m_server = outcome.server;
    if (outcome.serverReached && !outcome.address.isEmpty())
        m_reachedAddress = outcome.address;
    // The flag is set only once a conversion is given, so the advice is printed the first time
    // there is one and not in each later cycle.
    if (!outcome.conversion.isEmpty() && !std::exchange(m_conversionNamed, true)) {
        const QString line =
            QStringLiteral(
                "Record: the table %1 on %2 is MyISAM, which its Galera cluster does not replicate: "
                "its rows stay on the node that took them. Convert it once with: %3")
                .arg(m_options.connection.table,
                     ServerInUse().isEmpty() ? QStringLiteral("this Galera node") : ServerInUse(),
                     outcome.conversion);
        m_out.Print(line);
        SetTrouble(kTableTrouble, line);
    }
    // Waiting readings stored by the cycle count as well, even if its own reading was not.
    if (outcome.OwnStored() || outcome.replayed > 0)
        m_lastStored = QDateTime::currentDateTime();
    SetTrouble(kServerTrouble,
               outcome.error.isEmpty() ? QString() : QStringLiteral("Server: ") + outcome.error);
    // Named while it lasts, even as the record goes on elsewhere.
    const QStringList leftBehind = outcome.passedOver.filter(QStringLiteral("a former server that lacks"));
    // Rests on the wording of the passedOver texts: if that phrase changes where they are made,
    // this trouble is no longer found. An empty list clears it.
    SetTrouble(kLeftBehindTrouble,
               leftBehind.isEmpty() ? QString()
                                    : QStringLiteral("Passed over ") + leftBehind.join(QStringLiteral("; ")));
    // Sent after the fields above are set, because a receiver such as the alert notifier takes a
    // snapshot at once and must see this cycle's values.
    emit CycleEnded(outcome);
    emit Changed();
}
