#include "Logger.h"

#include "EComPort.h"

#include <QDateTime>

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kPollInterval{1000};
// How long a thermostat request at start may wait for its answer.
constexpr std::chrono::milliseconds kStepAnswerWait{1500};
constexpr std::chrono::milliseconds kStepCheck{50};

const QString kSilent = QStringLiteral("silent");
const QString kOpenFails = QStringLiteral("open");

QTimer* PreciseTimer(QObject* parent)
{
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    return timer;
}

QString OneLine(QString text) { return text.replace(u'\n', u' '); }

} // namespace

void Logger::PrintedMessages::MessageBox(const QString& text, const QString& caption)
{
    const QString line = caption + QStringLiteral(": ") + OneLine(text);
    m_active.insert(line);
    m_out.Repeating(line, line);
}

void Logger::PrintedMessages::DeviceAnswers()
{
    for (const QString& line : m_active)
        m_out.Ended(line, QStringLiteral("Over: ") + line);
    m_active.clear();
}

Logger::Logger(const LoggerOptions& options, EventLines& out, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_out(out)
    , m_port(new TComPort(this))
    , m_poll(PreciseTimer(this))
    , m_cycleClock(PreciseTimer(this))
    , m_reopen(PreciseTimer(this))
    , m_stepClock(PreciseTimer(this))
    , m_portLink(*m_port)
    , m_pollSwitch(*m_poll)
    , m_messages(out)
    , m_link(m_portLink, m_pollSwitch, m_messages, m_editTH, m_editTL, options.format)
    , m_thresholds(m_link)
    , m_cycles(options.journalDirectory)
{
    m_port->SetSettings(options.port);
    m_poll->setInterval(kPollInterval);
    m_cycleClock->setInterval(options.interval);
    m_reopen->setSingleShot(true);
    m_stepClock->setInterval(kStepCheck);
    connect(m_poll, &QTimer::timeout, this, &Logger::Poll);
    connect(m_cycleClock, &QTimer::timeout, this, &Logger::CycleDue);
    connect(m_reopen, &QTimer::timeout, this, &Logger::TryOpen);
    connect(m_stepClock, &QTimer::timeout, this, &Logger::NextStep);
    connect(m_port, &TComPort::RxChar, this, &Logger::Received);
    connect(&m_cycles, &CycleWorker::Line, this, [this](const QString& line) { m_out.Print(line); });
}

Logger::~Logger() = default;

void Logger::Start() { TryOpen(); }

void Logger::Stop()
{
    m_cycles.Cancel();
    m_poll->stop();
    m_cycleClock->stop();
    m_reopen->stop();
    m_stepClock->stop();
    m_port->SetConnected(false);
}

void Logger::TryOpen()
{
    try {
        m_port->SetConnected(true);
    } catch (const EComPort& error) {
        // Unplugged, not there yet, or held by another program: try again,
        // less and less often, without a line each time.
        m_out.Repeating(kOpenFails, QStringLiteral("Serial port %1 cannot be opened: %2; trying again "
                                                   "every %3 s at most")
                                        .arg(PortName(), error.Message())
                                        .arg(kLongestReopenPause.count()));
        m_reopen->start(m_reopenPause);
        m_reopenPause = std::min(m_reopenPause * 2, kLongestReopenPause);
        return;
    }
    m_out.Ended(kOpenFails, QStringLiteral("Serial port %1 could not be opened").arg(PortName()));
    m_out.Print(QStringLiteral("Serial port %1 open at %2 baud").arg(PortName()).arg(m_options.port.baudRate));
    m_reopenPause = 1s;
    m_link.ClearPending();
    if (m_stepsDone)
        m_poll->start();
    else
        StartSteps();
}

void Logger::LineLost(const QString& why)
{
    m_out.Print(QStringLiteral("Serial port %1 lost: %2").arg(PortName(), why));
    m_poll->stop();
    m_port->SetConnected(false);
    m_reopen->start(m_reopenPause);
}

void Logger::Poll()
{
    if (!m_port->Connected())
        return;
    try {
        m_link.SendTemperaturePoll();
    } catch (const EComPort& error) {
        LineLost(error.Message());
        return;
    }
    if (m_lastGoodReply.isValid() && !Fresh())
        m_out.Repeating(kSilent, QStringLiteral("The thermometer does not answer"));
}

void Logger::Received(int count)
{
    const QString mark = m_link.State().ReceptionMark;
    m_link.ComPort1RxChar(count);
    if (m_link.State().ReceptionMark == mark)
        return; // not an answer to the poll
    m_lastGoodReply.start();
    m_out.Ended(kSilent, QStringLiteral("The thermometer answers again"));
    m_messages.DeviceAnswers();
    if (!m_logging && m_stepsDone && !m_options.readThresholds) {
        m_logging = true;
        CycleDue();
        m_cycleClock->start();
    }
}

bool Logger::Fresh() const
{
    return m_lastGoodReply.isValid() &&
           m_lastGoodReply.elapsed() <= std::chrono::milliseconds(kFreshFor).count();
}

void Logger::StartSteps()
{
    const auto read = [this](bool upper) {
        return Step{upper ? QStringLiteral("TH read") : QStringLiteral("TL read"), [this, upper] {
                        upper ? m_thresholds.RequestReadTH() : m_thresholds.RequestReadTL();
                    }};
    };
    const auto write = [this](bool upper) {
        return Step{upper ? QStringLiteral("TH write") : QStringLiteral("TL write"), [this, upper] {
                        if (upper) {
                            m_editTH.SetText(*m_options.th);
                            m_thresholds.ButtonWriteTHClick();
                        } else {
                            m_editTL.SetText(*m_options.tl);
                            m_thresholds.ButtonWriteTLClick();
                        }
                    }};
    };
    m_steps = {read(true), read(false)};
    if (m_options.th || m_options.tl) {
        m_steps.push_back(Step{QStringLiteral("thresholds"), [this, write, read] {
                                   // Once the device's own thresholds are known: a new TH
                                   // at or below the old TL goes after TL, so TL stays
                                   // below TH at every step.
                                   const double newTH = StrToFloat(m_options.th.value_or(QString()), m_options.format)
                                                            .value_or(m_link.State().ValueTH);
                                   const bool tlFirst = m_options.tl && newTH <= m_link.State().ValueTL;
                                   std::deque<Step> writes;
                                   if (m_options.th)
                                       writes.push_back(write(true));
                                   if (m_options.tl)
                                       tlFirst ? writes.push_front(write(false)) : writes.push_back(write(false));
                                   writes.push_back(read(true));
                                   writes.push_back(read(false));
                                   m_steps.insert(m_steps.begin(), writes.begin(), writes.end());
                               },
                               false});
    }
    m_stepsAnswered = true;
    m_stepClock->start();
}

void Logger::NextStep()
{
    LinkState& state = m_link.State();
    if (!m_stepsAnswered) {
        if (state.AnyPending() && m_stepSent.elapsed() < kStepAnswerWait.count())
            return;
        if (state.AnyPending()) {
            m_out.Print(QStringLiteral("No answer from the thermometer to the %1").arg(m_steps.front().what));
            m_link.ClearPending();
            if (m_options.readThresholds) {
                m_stepClock->stop();
                emit Finished(1);
                return;
            }
        }
        m_steps.pop_front();
        m_stepsAnswered = true;
    }
    if (state.AnyPending())
        return; // a poll's answer is still on its way
    if (m_steps.empty()) {
        m_stepClock->stop();
        m_stepsDone = true;
        const QString th = FloatToStr(state.ValueTH, m_options.format);
        const QString tl = FloatToStr(state.ValueTL, m_options.format);
        if (m_options.readThresholds) {
            m_out.Print(QStringLiteral("TH %1\nTL %2").arg(th, tl));
            emit Finished(0);
            return;
        }
        m_out.Print(QStringLiteral("Thermostat: TH %1 °C, TL %2 °C").arg(th, tl));
        m_poll->start();
        return;
    }
    const Step step = m_steps.front();
    const auto& send = step.send;
    if (!step.awaitsAnswer) {
        m_steps.pop_front();
        send();
        return;
    }
    m_stepSent.start();
    m_stepsAnswered = false;
    try {
        send();
    } catch (const EComPort& error) {
        m_stepClock->stop();
        m_steps.clear();
        LineLost(error.Message());
        return;
    }
    // A request the editor refused sends nothing: nothing to wait for.
    if (!state.AnyPending()) {
        m_steps.pop_front();
        m_stepsAnswered = true;
    }
}

void Logger::CycleDue()
{
    if (!Fresh()) {
        m_out.Print(QStringLiteral("No fresh reading: the last good answer from the thermometer is more "
                                   "than %1 s old; nothing stored for this interval")
                        .arg(kFreshFor.count()));
        return;
    }
    const CycleJob job{m_options.connection,
                       Reading{QDateTime::currentDateTime(), FloatToStr(m_link.State().Temperature, m_options.format)},
                       !m_cyclesStarted};
    m_cyclesStarted = true;
    if (!m_cycles.Start(job)) {
        const QString failure = m_cycles.Keep(job);
        m_out.Print(failure.isEmpty()
                        ? QStringLiteral("The previous cycle still runs: this reading waits in the journal")
                        : failure);
    }
}
