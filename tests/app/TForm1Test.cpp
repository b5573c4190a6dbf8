/*
 * Exercises the main window as an operator would, clicking its buttons with a simulated
 * thermometer on the port, and checks which controls are enabled, what is sent and what is shown.
 * The inherited fixture supplies a new window for each test and a log in place of real message
 * boxes. Some tests call the Timer1 handler themselves to poll without waiting for a tick, or stop
 * Timer1 to keep polling off the line. Answers arrive through the event loop, so checks on them
 * wait with the QTRY macros.
 */
#include "FormFixture.h"
#include "RecordingDialogs.h"
#include "SimProcess.h"
#include "StandardException.h"
#include "TComLed.h"
#include "TComPort.h"
#include "Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TForm1Test : public TForm1Fixture {
    Q_OBJECT

private slots:
    void stateTableAfterStartOpenCloseReopen();
    void closingWhileLoggingStopsTimer3();
    void openingAMissingPortChangesNothing();
    void openingClearsPendingFlags();
    void labelsKeepRefreshingAfterCloseWithoutPolling();
    void cancelInSetupLeavesEverySetting();
    void okInSetupAppliesTheChoices();
    void aLongPortNameIsShownWholeInSetup();
    void livePollingWithTheSimulator();
    void vanishedDeviceGivesOneBoxAtATime();
    void effacerClearsTheActivityList();
    void thresholdsWrittenAndReadBackFromTheSimulator();
    void titleAndExceptionTexts();
    void refusedThresholdWriteShowsErreur04And05();
};

void TForm1Test::stateTableAfterStartOpenCloseReopen()
{
    // A check that fails in here returns from the lambda only; the failure is still recorded for
    // the test.
    const auto expect = [this](bool open, bool timer1) {
        QCOMPARE(Enabled("Button7"), !open);
        QCOMPARE(Enabled("Button8"), open);
        QCOMPARE(Enabled("Button6"), !open);
        QCOMPARE(Enabled("GroupBoxThermostat"), open);
        QCOMPARE(Enabled("GroupBox_MySQL"), open);
        QCOMPARE(m_form->Timer1().isActive(), timer1);
        QVERIFY(!m_form->Timer3().isActive());
        QCOMPARE(Find<TComLed>("ComLed1")->Lit(), open);
    };
    expect(false, false);
    QVERIFY(!Find<TComLed>("ComLed2")->Lit());
    QVERIFY(!Find<TComLed>("ComLed3")->Lit());

    SimProcess sim;
    OpenOn(sim.Path());
    expect(true, true);
    QVERIFY(Enabled("Button_connexion_bdd"));
    QVERIFY(!Find<QWidget>("Button_fermeture_bdd")->isEnabled());
    QTest::mouseClick(Find<QPushButton>("Button8"), Qt::LeftButton);
    // Closing the port leaves Timer1 running, as the clock labels depend on it.
    expect(false, true);
    QTest::mouseClick(Find<QPushButton>("Button7"), Qt::LeftButton);
    expect(true, true);
    QVERIFY(m_log.exceptions.isEmpty());
}

void TForm1Test::closingWhileLoggingStopsTimer3()
{
    SimProcess sim;
    OpenOn(sim.Path());
    // No server answers on this port: the cycle fails at once and logging
    // still starts once it has ended.
    Find<QLineEdit>("Edit_host")->setText(QStringLiteral("127.0.0.1"));
    QSignalSpy ended(&m_form->Cycles(), &CycleWorker::Finished);
    m_form->Button_connexion_bddClick();
    QVERIFY(ended.wait(15000));
    QVERIFY(m_form->Timer3().isActive());
    QVERIFY(!Enabled("Button_connexion_bdd"));

    QTest::mouseClick(Find<QPushButton>("Button8"), Qt::LeftButton);
    QVERIFY(!m_form->Timer3().isActive());
    QVERIFY(!Enabled("GroupBox_MySQL"));
    // isEnabledTo asks for the button's own state below the group. isEnabled would be false for
    // any child of a disabled group and could not show that closing leaves this button switched
    // on.
    QVERIFY(Find<QWidget>("Button_fermeture_bdd")->isEnabledTo(Find<QWidget>("GroupBox_MySQL")));

    QTest::mouseClick(Find<QPushButton>("Button7"), Qt::LeftButton);
    // Reopening puts the pair back to its starting state: logging has to be started again by hand.
    QVERIFY(Enabled("Button_connexion_bdd"));
    QVERIFY(!Enabled("Button_fermeture_bdd"));
    QVERIFY(!m_form->Timer3().isActive());
}

void TForm1Test::openingAMissingPortChangesNothing()
{
    OpenOn(QStringLiteral("/dev/vorlane-no-such-port"));
    QCOMPARE(m_log.exceptions, QStringList{QStringLiteral("Unable to open com port (win error code: 2)")});
    // The state is that of a window whose port was never opened; Timer1 in particular has not
    // started.
    QVERIFY(Enabled("Button7"));
    QVERIFY(!Enabled("Button8"));
    QVERIFY(Enabled("Button6"));
    QVERIFY(!Enabled("GroupBoxThermostat"));
    QVERIFY(!m_form->Timer1().isActive());
    QVERIFY(!Find<TComLed>("ComLed1")->Lit());
}

void TForm1Test::openingClearsPendingFlags()
{
    // A thermometer that never answers keeps the flag set, so only the reopening can have cleared
    // it.
    SimProcess sim({QStringLiteral("--silent")});
    OpenOn(sim.Path());
    m_form->Timer1Timer();
    QCOMPARE(m_form->Link().State().PendingTemp, 1);
    QTest::mouseClick(Find<QPushButton>("Button8"), Qt::LeftButton);
    QCOMPARE(m_form->Link().State().PendingTemp, 1); // closing keeps them
    QTest::mouseClick(Find<QPushButton>("Button7"), Qt::LeftButton);
    QVERIFY(!m_form->Link().State().AnyPending());
}

void TForm1Test::labelsKeepRefreshingAfterCloseWithoutPolling()
{
    SimProcess sim;
    OpenOn(sim.Path());
    m_form->Timer1Timer();
    QVERIFY(sim.WaitForRequests(1));
    // Waits for the answer, so that a reading and its mark are held before the port closes.
    QTRY_COMPARE(m_form->Link().State().ReceptionMark, QStringLiteral("*"));
    QTest::mouseClick(Find<QPushButton>("Button8"), Qt::LeftButton);

    auto* time = Find<QLabel>("Label7time");
    auto* date = Find<QLabel>("Label7date");
    // Emptied so that whatever text is found afterwards came from a later tick.
    time->setText(QString());
    date->setText(QString());
    m_form->Timer1Timer();
    QVERIFY(!time->text().isEmpty());
    QVERIFY(!date->text().isEmpty());
    // The last temperature and its mark stay on show: no new answer came to flip the mark.
    QVERIFY(Find<QLabel>("Label6temp")->text().endsWith(QStringLiteral(" °C *")));
    QTest::qWait(200);
    // The one request dates from before the close; the wait gives a stray one time to show.
    QCOMPARE(sim.Requests().size(), 1);
}

void TForm1Test::cancelInSetupLeavesEverySetting()
{
    const ComPortSettings before = m_form->ComPort1().Settings();
    // Queued before the click because the click does not return while the modal dialog is open:
    // the timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, this, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Setup"));
        // Every list to a choice that would change the port ("Custom"
        // changes nothing, so it is never the one chosen).
        for (QComboBox* list : dialog->findChildren<QComboBox*>()) {
            const QString current = list->currentText();
            for (int i = 0; i < list->count(); ++i) {
                if (list->itemText(i) != current && list->itemText(i) != QStringLiteral("Custom")) {
                    list->setCurrentIndex(i);
                    break;
                }
            }
            // An editable list may offer no other entry, so a name is typed in instead.
            if (list->isEditable() && list->currentText() == current)
                list->setCurrentText(QStringLiteral("/dev/vorlane-elsewhere"));
            // A list left as it was would let the final comparison pass without testing it.
            QVERIFY2(list->currentText() != current, qPrintable(list->objectName()));
        }
        dialog->reject();
    });
    QTest::mouseClick(Find<QPushButton>("Button6"), Qt::LeftButton);
    QVERIFY(m_form->ComPort1().Settings() == before);
}

void TForm1Test::okInSetupAppliesTheChoices()
{
    QTimer::singleShot(0, this, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        auto* port = dialog->findChild<QComboBox*>(QStringLiteral("Port"));
        QCOMPARE(port->currentText(), QStringLiteral("COM1"));
        QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("BaudRate"))->currentText(),
                 QStringLiteral("9600"));
        port->setCurrentText(QStringLiteral("/tmp/vorlane-sim"));
        dialog->findChild<QComboBox*>(QStringLiteral("BaudRate"))->setCurrentText(QStringLiteral("19200"));
        dialog->findChild<QComboBox*>(QStringLiteral("Parity"))->setCurrentText(QStringLiteral("Even"));
        dialog->accept();
    });
    QTest::mouseClick(Find<QPushButton>("Button6"), Qt::LeftButton);
    const ComPortSettings after = m_form->ComPort1().Settings();
    QCOMPARE(after.port, QStringLiteral("/tmp/vorlane-sim"));
    QCOMPARE(after.baudRate, 19200);
    QCOMPARE(after.parity, QSerialPort::EvenParity);
    // Not touched in the dialog, so OK leaves it at 8 bits.
    QCOMPARE(after.dataBits, QSerialPort::Data8);
}

void TForm1Test::aLongPortNameIsShownWholeInSetup()
{
    const QString name = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    ComPortSettings settings = m_form->ComPort1().Settings();
    settings.port = name;
    m_form->ComPort1().SetSettings(settings);
    // Capturing name by reference works because the click below returns only after the dialog, and
    // so this lambda, is done.
    QTimer::singleShot(0, this, [&name] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        const auto* port = dialog->findChild<QComboBox*>(QStringLiteral("Port"));
        QCOMPARE(port->currentText(), name);
        // From its start, and the whole of it in the box.
        QCOMPARE(port->lineEdit()->cursorPosition(), 0);
        // Both sides are in pixels: the box must be at least as wide as the name drawn in its
        // font.
        QVERIFY2(port->lineEdit()->width() >= port->fontMetrics().horizontalAdvance(name),
                 qPrintable(QString::number(port->lineEdit()->width())));
        dialog->reject();
    });
    QTest::mouseClick(Find<QPushButton>("Button6"), Qt::LeftButton);
}

void TForm1Test::livePollingWithTheSimulator()
{
    SimProcess sim;
    OpenOn(sim.Path());
    auto* temperature = Find<QLabel>("Label6temp");
    auto* time = Find<QLabel>("Label7time");
    QVERIFY(sim.WaitForRequests(3, 5000));
    QCOMPARE(sim.Requests().first(), QStringLiteral("AA 00 00"));
    // The separator comes from the window's settings, so the 21.5 expected below matches with a
    // comma or a point.
    const QString decimal = m_form->Link().Settings().decimalSeparator;
    QTRY_VERIFY_WITH_TIMEOUT(temperature->text().startsWith(QStringLiteral("21") + decimal + u'5'), 3000);
    // The mark alternates with every reply.
    const QString seen = temperature->text();
    QTRY_VERIFY_WITH_TIMEOUT(temperature->text() != seen, 2500);
    const QString clock = time->text();
    QTRY_VERIFY_WITH_TIMEOUT(time->text() != clock, 2500);
    QVERIFY(Find<TComLed>("ComLed1")->Lit());
    QVERIFY(m_log.exceptions.isEmpty());
    QVERIFY(m_log.messages.isEmpty());
}

void TForm1Test::vanishedDeviceGivesOneBoxAtATime()
{
    auto sim =
        std::make_unique<SimProcess>(QStringList{QStringLiteral("--vanish-after"), QStringLiteral("1")});
    OpenOn(sim->Path());
    // The window learns of the loss only from its next write, which is why the message below
    // speaks of WriteFile.
    QVERIFY(sim->WaitForExit(4000));
    // Every box stays up for 2.5 s, long enough for two more ticks.
    m_log.exceptionOpenMs = 2500;
    QTRY_VERIFY_WITH_TIMEOUT(!m_log.exceptions.isEmpty(), 3000);
    QTest::qWait(3000);
    // Ticks keep coming while a box is held, since holding it runs the event loop. A depth of 1
    // shows that none of them opened a box on top of another, and boxes of 2.5 s one after the
    // other leave room for two at most.
    QCOMPARE(m_log.deepestException, 1);
    QVERIFY(m_log.exceptions.size() <= 2);
    QVERIFY(m_log.exceptions.first().startsWith(QStringLiteral("WriteFile function failed")));
    // Back to 0, or a box in the steps below would hold the test up.
    m_log.exceptionOpenMs = 0;

    // The operator closes the port; a new device on the line opens again.
    QTest::mouseClick(Find<QPushButton>("Button8"), Qt::LeftButton);
    SimProcess again;
    OpenOn(again.Path());
    QVERIFY(Enabled("Button8"));
    QVERIFY(again.WaitForRequests(1, 3000));
}

void TForm1Test::effacerClearsTheActivityList()
{
    SimProcess sim;
    OpenOn(sim.Path());
    // Filled by hand, so the test needs no database cycle.
    Find<QListWidget>("ListBox1")->addItems({QStringLiteral("a"), QStringLiteral("b")});
    QTest::mouseClick(Find<QPushButton>("Button_clear"), Qt::LeftButton);
    QCOMPARE(Find<QListWidget>("ListBox1")->count(), 0);
}

void TForm1Test::thresholdsWrittenAndReadBackFromTheSimulator()
{
    SimProcess sim;
    OpenOn(sim.Path());
    m_form->Timer1().stop(); // keep the line to the thermostat requests
    Find<QLineEdit>("EditTH")->setText(QStringLiteral("30"));
    QTest::mouseClick(Find<QPushButton>("ButtonWriteTH"), Qt::LeftButton);
    QVERIFY(sim.WaitForRequests(1));
    // The last byte counts half degrees: 30 °C is 60 steps of 0.5, or 3C in hexadecimal.
    QCOMPARE(sim.Requests().last(), QStringLiteral("01 00 3C"));
    // Lets the write be answered before the next request goes out.
    QTRY_VERIFY(!m_form->Link().State().AnyPending());

    // Emptied so that 30 can only come back from the simulator.
    Find<QLineEdit>("EditTH")->setText(QString());
    QTest::mouseClick(Find<QPushButton>("ButtonReadTH"), Qt::LeftButton);
    QTRY_COMPARE(Find<QLineEdit>("EditTH")->text(), QStringLiteral("30"));
    QCOMPARE(sim.Requests().last(), QStringLiteral("A1 00 00"));
    QTest::mouseClick(Find<QPushButton>("ButtonReadTL"), Qt::LeftButton);
    // TL was not written here: 10 is the value the simulator starts with.
    QTRY_COMPARE(Find<QLineEdit>("EditTL")->text(), QStringLiteral("10"));
    QVERIFY(m_log.messages.isEmpty());
}

void TForm1Test::refusedThresholdWriteShowsErreur04And05()
{
    SimProcess sim({QStringLiteral("--refuse-writes")});
    OpenOn(sim.Path());
    m_form->Timer1().stop();
    Find<QLineEdit>("EditTH")->setText(QStringLiteral("30"));
    QTest::mouseClick(Find<QPushButton>("ButtonWriteTH"), Qt::LeftButton);
    QTRY_COMPARE(m_log.messages, QStringList{QStringLiteral("Erreur 04|Erreur de réception !")});
    // A refusal counts as an answer: the flag is cleared, so the TL write can follow.
    QTRY_VERIFY(!m_form->Link().State().AnyPending());
    Find<QLineEdit>("EditTL")->setText(QStringLiteral("5"));
    QTest::mouseClick(Find<QPushButton>("ButtonWriteTL"), Qt::LeftButton);
    // Waiting for the count first makes sure that last() is the second message, not the first
    // again.
    QTRY_COMPARE(m_log.messages.size(), 2);
    QCOMPARE(m_log.messages.last(), QStringLiteral("Erreur 05|Erreur de réception !"));
    QCOMPARE(m_form->Link().State().ValueTH, 30.0); // keeps the value sent
}

void TForm1Test::titleAndExceptionTexts()
{
    // The folder and everything from the first dot are dropped, and capitals after the first
    // letter are lowered: VORLANE.EXE gives Vorlane, while a small first letter stays small.
    QCOMPARE(ApplicationTitle(QStringLiteral("/usr/bin/vorlane")), QStringLiteral("vorlane"));
    QCOMPARE(ApplicationTitle(QStringLiteral("C:/Apps/VORLANE.EXE")), QStringLiteral("Vorlane"));
    QCOMPARE(ApplicationTitle(QStringLiteral("/opt/Vorlane.v2.bin")), QStringLiteral("Vorlane"));
    // Of these texts only the one ending in a letter gets a full stop; a closing bracket, an
    // exclamation mark or a full stop at the end is left as it is.
    QCOMPARE(ExceptionText(QStringLiteral("Unable to open com port (win error code: 2)")),
             QStringLiteral("Unable to open com port (win error code: 2)"));
    QCOMPARE(ExceptionText(QStringLiteral("Disk full!")), QStringLiteral("Disk full!"));
    QCOMPARE(ExceptionText(QStringLiteral("Access denied")), QStringLiteral("Access denied."));
    QCOMPARE(ExceptionText(QStringLiteral("Done.")), QStringLiteral("Done."));
}

QTEST_MAIN(TForm1Test)
#include "TForm1Test.moc"
