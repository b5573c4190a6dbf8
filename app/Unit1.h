#pragma once

#include "ComPortLink.h"
#include "CycleWorker.h"
#include "Dialogs.h"
#include "LiveDisplay.h"
#include "LoggingSchedule.h"
#include "RequestExchange.h"
#include "SteadyReading.h"
#include "ThermostatWatch.h"
#include "ThresholdEditor.h"
#include "TimerSwitch.h"
#include "WidgetAdapters.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class TForm1;
}
class TComPort;

// The one window. Its handlers are thin: they call into the thermometer
// link and the measurement log and set the controls' states.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Without dialogs of its own the window shows real modal boxes. Readings
    // wait for the server in the journal folder given.
    explicit TForm1(std::unique_ptr<IDialogs> dialogs = {}, QWidget* parent = nullptr,
                    const QString& journalDirectory = JournalDirectory());
    ~TForm1() override;
    Q_DISABLE_COPY_MOVE(TForm1)

    [[nodiscard]] TComPort& ComPort1() { return *m_ComPort1; }
    [[nodiscard]] QTimer& Timer1() { return *m_Timer1; }
    [[nodiscard]] QTimer& Timer3() { return *m_Timer3; }
    [[nodiscard]] RequestExchange& Link() { return m_link; }
    // The answers a cycle may store (two in a row that agree).
    [[nodiscard]] const SteadyReading& Steady() const { return m_steady; }
    [[nodiscard]] CycleWorker& Cycles() { return m_cycles; }

    void Timer3Timer();
    void Button7Click();
    void Button8Click();
    void ComPort1RxChar(int count);
    void Button6Click();
    void Timer1Timer();
    void ButtonWriteTHClick();
    void ButtonWriteTLClick();
    void ButtonReadTHClick();
    void ButtonReadTLClick();
    void Button_connexion_bddClick();
    void Button_fermeture_bddClick();
    void Button_clearClick();

private:
    void ApplyLooks();
    void PaintLiveBackgrounds();
    void ConnectHandlers();
    // Runs a handler; an error it lets out goes to the standard display.
    void Guarded(const std::function<void()>& handler);
    void RefreshLiveLabels(const LiveTexts& texts);
    [[nodiscard]] ConnectionParams TypedConnection() const;
    [[nodiscard]] LatestReading CurrentReading() const;

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<IDialogs> m_dialogs;
    TComPort* m_ComPort1;
    QTimer* m_Timer1;
    QTimer* m_Timer3;

    ComPortLink m_port;
    TimerSwitch m_timer1Switch;
    ListBoxLines m_activity;
    RequestExchange m_link;
    ThermostatWatch m_thermostat{m_link};
    // What a cycle may store: the steady answers only.
    SteadyReading m_steady;
    LinkOnForm m_linkOnForm;
    ThresholdEditor m_thresholds;
    CycleWorker m_cycles;
    LoggingSchedule m_schedule;
    bool m_exceptionShowing = false;
};
