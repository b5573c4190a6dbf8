#pragma once

#include "ComPortLink.h"
#include "CycleWorker.h"
#include "EventLines.h"
#include "LoggerOptions.h"
#include "RequestExchange.h"
#include "TComPort.h"
#include "ThresholdEditor.h"
#include "TimerSwitch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <set>

// The window's logging job without the window: the same request exchange
// polls the thermometer every second, the same cycles store a reading at
// the first good reply and then every interval, through the same journal.
// What the window shows in boxes and its list goes to standard output.
class Logger : public QObject {
    Q_OBJECT

public:
    // A reading older than this is not stored: the device has gone quiet.
    static constexpr std::chrono::seconds kFreshFor{10};
    static constexpr std::chrono::seconds kLongestReopenPause{30};

    Logger(const LoggerOptions& options, EventLines& out, QObject* parent = nullptr);
    ~Logger() override;
    Q_DISABLE_COPY_MOVE(Logger)

    void Start();
    // Ends a running cycle at once and closes the port.
    void Stop();

signals:
    // --read-thresholds has its answer (or none): the program may end.
    void Finished(int exitCode);

private:
    // Device errors print as lines and end when the device answers again.
    class PrintedMessages : public IMessageBox {
    public:
        explicit PrintedMessages(EventLines& out) : m_out(out) {}
        void MessageBox(const QString& text, const QString& caption) override;
        void DeviceAnswers();

    private:
        EventLines& m_out;
        std::set<QString> m_active;
    };
    class TextBox : public IEditBox {
    public:
        [[nodiscard]] QString Text() const override { return m_text; }
        void SetText(const QString& text) override { m_text = text; }

    private:
        QString m_text;
    };
    // One thermostat request at start, sent once nothing else is pending.
    // A step that awaits no answer only decides the steps after it.
    struct Step {
        QString what;
        std::function<void()> send;
        bool awaitsAnswer = true;
    };

    void TryOpen();
    void LineLost(const QString& why);
    void Poll();
    void Received(int count);
    [[nodiscard]] bool Fresh() const;
    void StartSteps();
    void NextStep();
    void CycleDue();
    [[nodiscard]] QString PortName() const { return m_options.port.port; }

    LoggerOptions m_options;
    EventLines& m_out;
    TComPort* m_port;
    QTimer* m_poll;
    QTimer* m_cycleClock;
    QTimer* m_reopen;
    QTimer* m_stepClock;
    ComPortLink m_portLink;
    TimerSwitch m_pollSwitch;
    PrintedMessages m_messages;
    TextBox m_editTH;
    TextBox m_editTL;
    RequestExchange m_link;
    ThresholdEditor m_thresholds;
    CycleWorker m_cycles;

    std::chrono::seconds m_reopenPause{1};
    QElapsedTimer m_lastGoodReply; // invalid until the first one
    bool m_logging = false;        // polling has produced its first reading
    bool m_cyclesStarted = false;  // the first cycle creates the table
    bool m_stepsDone = false;
    std::deque<Step> m_steps;
    QElapsedTimer m_stepSent;
    bool m_stepsAnswered = true;
};
