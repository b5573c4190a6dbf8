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

class TForm1Test : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formMatchesItsDescription();
    void everyCaptionFitsItsControl();
    void captionsColoursAndFontsAsTheFormSays();
    void screenReadersReadNamesAndIndicatorStates();
    void stateTableAfterStartOpenCloseReopen();
    void closingWhileLoggingStopsTimer3();
    void openingAMissingPortChangesNothing();
    void openingClearsPendingFlags();
    void labelsKeepRefreshingAfterCloseWithoutPolling();
    void cancelInSetupLeavesEverySetting();
    void okInSetupAppliesTheChoices();
    void livePollingWithTheSimulator();
    void vanishedDeviceGivesOneBoxAtATime();
    void effacerClearsTheActivityList();
    void thresholdsWrittenAndReadBackFromTheSimulator();
    void titleAndExceptionTexts();
    void refusedThresholdWriteShowsErreur04And05();

private:
    template <typename T> T* Find(const char* name)
    {
        auto* widget = m_form->findChild<T*>(QString::fromLatin1(name));
        if (widget == nullptr)
            qFatal("no %s", name);
        return widget;
    }
    bool Enabled(const char* name) { return Find<QWidget>(name)->isEnabled(); }
    void OpenOn(const QString& path);

    RecordingDialogs::Log m_log;
    QTemporaryDir m_journal;
    std::unique_ptr<TForm1> m_form;
};

void TForm1Test::init()
{
    m_log = {};
    m_form = std::make_unique<TForm1>(std::make_unique<RecordingDialogs>(m_log), nullptr, m_journal.path());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TForm1Test::cleanup() { m_form.reset(); }

void TForm1Test::OpenOn(const QString& path)
{
    ComPortSettings settings = m_form->ComPort1().Settings();
    settings.port = path;
    m_form->ComPort1().SetSettings(settings);
    QTest::mouseClick(Find<QPushButton>("Button7"), Qt::LeftButton);
}

void TForm1Test::formMatchesItsDescription()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Vorlane v1.0.2"));
    QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_form->windowFlags() & Qt::WindowMinimizeButtonHint);
    const struct {
        const char* name;
        QRect geometry;
    } controls[] = {
        {"Label6", {256, 640, 298, 16}},
        {"GroupBox4", {416, 16, 185, 81}},
        {"GroupBox6", {24, 16, 257, 81}},
        {"ComLed1", {224, 8, 25, 25}},
        {"ComLed2", {224, 32, 25, 25}},
        {"ComLed3", {224, 56, 25, 25}},
        {"Label4", {200, 36, 14, 13}},
        {"Label5", {200, 60, 15, 13}},
        {"Label7", {200, 12, 25, 13}},
        {"Button6", {8, 16, 73, 57}},
        {"Button7", {88, 16, 105, 25}},
        {"Button8", {88, 48, 105, 25}},
        {"GroupBox2", {288, 16, 121, 81}},
        {"GroupBoxThermostat", {24, 104, 105, 257}},
        {"GroupBoxTH", {16, 16, 73, 113}},
        {"EditTH", {8, 24, 57, 21}},
        {"ButtonWriteTH", {8, 48, 57, 25}},
        {"ButtonReadTH", {8, 80, 57, 25}},
        {"GroupBoxTL", {16, 136, 73, 113}},
        {"EditTL", {8, 24, 57, 21}},
        {"ButtonWriteTL", {8, 48, 57, 25}},
        {"ButtonReadTL", {8, 80, 57, 25}},
        {"GroupBox_MySQL", {136, 104, 465, 529}},
        {"Label1", {16, 24, 23, 13}},
        {"Label2", {16, 56, 46, 13}},
        {"Label3", {16, 88, 64, 13}},
        {"Label9", {16, 120, 83, 13}},
        {"Label8", {16, 152, 65, 13}},
        {"Edit_host", {112, 24, 153, 21}},
        {"Edit_user", {112, 56, 153, 21}},
        {"Edit_password", {112, 88, 153, 21}},
        {"Edit_database", {112, 120, 153, 21}},
        {"Button_connexion_bdd", {312, 24, 75, 25}},
        {"Button_fermeture_bdd", {312, 56, 75, 25}},
        {"ListBox1", {14, 168, 435, 321}},
        {"Button_clear", {376, 496, 75, 25}},
    };
    for (const auto& control : controls) {
        const QWidget* widget = Find<QWidget>(control.name);
        // Labels size themselves to their captions: only their place is fixed.
        if (qobject_cast<const QLabel*>(widget) != nullptr)
            QVERIFY2(widget->pos() == control.geometry.topLeft(), control.name);
        else
            QVERIFY2(widget->geometry() == control.geometry, control.name);
    }
    QCOMPARE(Find<QLabel>("Label6temp")->pos(), QPoint(8, 24));
    QCOMPARE(Find<QLabel>("Label7time")->pos(), QPoint(8, 48));
    QCOMPARE(Find<QLabel>("Label7date")->pos(), QPoint(8, 24));
    QCOMPARE(Find<QLabel>("Label7time")->text(), QStringLiteral("heure"));
    QCOMPARE(Find<QLabel>("Label7date")->text(), QStringLiteral("date"));
    QCOMPARE(Find<QLineEdit>("Edit_password")->echoMode(), QLineEdit::Password);
    QCOMPARE(m_form->Timer1().interval(), 1000);
    QCOMPARE(m_form->Timer3().interval(), 300000);
}

void TForm1Test::everyCaptionFitsItsControl()
{
    for (const QGroupBox* box : m_form->findChildren<QGroupBox*>())
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->title()) <= box->width() - 8,
                 qPrintable(box->objectName()));
    for (QPushButton* button : m_form->findChildren<QPushButton*>()) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(needed <= button->width() - 4, qPrintable(button->objectName()));
    }
}

void TForm1Test::captionsColoursAndFontsAsTheFormSays()
{
    const QFont windowFont = m_form->font();
    const struct {
        const char* name;
        const char* caption;
        int pointSize; // 0: the window's
        bool bold;
        QColor colour; // invalid: the window's text colour
    } controls[] = {
        {"GroupBox4", "Température / Témoin de réception ", 0, false, {}},
        {"Label6temp", "", 24, true, Qt::blue},
        {"GroupBox6", "Port RS232 ", 0, false, {}},
        {"Label4", "TX", 0, false, {}},
        {"Label5", "RX", 0, false, {}},
        {"Label7", "Conn", 0, false, {}},
        {"Button6", "Configurer", 0, false, {}},
        {"Button7", "Ouvrir Port COM", 0, false, {}},
        {"Button8", "Fermer Port COM ", 0, false, {}},
        {"GroupBox2", "Date / Heure", 0, false, {}},
        {"Label7time", "heure", 12, true, Qt::red},
        {"Label7date", "date", 12, true, {}},
        {"GroupBoxThermostat", "Thermostat", 0, false, {}},
        {"GroupBoxTH", "TH (°C)", 0, false, {}},
        {"ButtonWriteTH", "Ecriture", 0, false, {}},
        {"ButtonReadTH", "Lecture", 0, false, {}},
        {"GroupBoxTL", "TL (°C)", 0, false, {}},
        {"ButtonWriteTL", "Ecriture", 0, false, {}},
        {"ButtonReadTL", "Lecture", 0, false, {}},
        {"GroupBox_MySQL", "Serveur MySQL", 0, false, {}},
        {"Label1", "Hôte", 0, false, {}},
        {"Label2", "Utilisateur", 0, false, {}},
        {"Label3", "Mot de passe", 0, false, {}},
        {"Label9", "Base de données", 0, false, {}},
        {"Label8", "Requête SQL", 0, false, {}},
        {"Edit_password", "", 0, false, {}},
        {"Button_connexion_bdd", "Connecter", 0, false, {}},
        {"Button_fermeture_bdd", "Fermer", 0, false, {}},
        {"Button_clear", "Effacer", 0, false, {}},
        {"Label6", nullptr, 10, true, QColor(128, 0, 128)},
    };
    for (const auto& control : controls) {
        QWidget* widget = Find<QWidget>(control.name);
        QString caption;
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            caption = box->title();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            caption = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            caption = label->text();
        if (control.caption != nullptr)
            QVERIFY2(caption == QString::fromUtf8(control.caption), control.name);
        // What the widget is drawn with, style sheets included.
        widget->ensurePolished();
        const QFont font = widget->font();
        QVERIFY2(QFontInfo(font).family() == QFontInfo(windowFont).family(), control.name);
        QCOMPARE(font.pointSize(), control.pointSize != 0 ? control.pointSize : windowFont.pointSize());
        QCOMPARE(font.bold(), control.bold);
        const QColor text = widget->palette().color(QPalette::Active, QPalette::WindowText);
        const QColor window = m_form->palette().color(QPalette::Active, QPalette::WindowText);
        QVERIFY2(text == (control.colour.isValid() ? control.colour : window), control.name);
    }
    QCOMPARE(Find<QWidget>("Edit_password")
                 ->style()
                 ->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, Find<QWidget>("Edit_password")),
             int(u'*'));
}

void TForm1Test::screenReadersReadNamesAndIndicatorStates()
{
    const auto name = [this](const char* control) {
        return QAccessible::queryAccessibleInterface(Find<QWidget>(control))->text(QAccessible::Name);
    };
    QCOMPARE(name("Edit_host"), QStringLiteral("Hôte"));
    QCOMPARE(name("Edit_user"), QStringLiteral("Utilisateur"));
    QCOMPARE(name("Edit_password"), QStringLiteral("Mot de passe"));
    QCOMPARE(name("Edit_database"), QStringLiteral("Base de données"));
    QCOMPARE(name("GroupBoxTH"), QStringLiteral("TH (°C)"));
    QCOMPARE(name("GroupBoxTL"), QStringLiteral("TL (°C)"));
    QCOMPARE(name("ComLed1"), QStringLiteral("Conn"));
    QCOMPARE(name("ComLed2"), QStringLiteral("TX"));
    QCOMPARE(name("ComLed3"), QStringLiteral("RX"));

    QAccessibleInterface* conn = QAccessible::queryAccessibleInterface(Find<TComLed>("ComLed1"));
    QCOMPARE(conn->role(), QAccessible::Indicator);
    QVERIFY(!conn->state().checked);
    SimProcess sim;
    OpenOn(sim.Path());
    QVERIFY(conn->state().checked);

    // Tab goes through the form's buttons and boxes in order, none left out.
    QStringList reached;
    QWidget* start = Find<QWidget>("Button8");
    QWidget* widget = start;
    do {
        reached << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    for (const char* control :
         {"Button8", "ButtonWriteTH", "ButtonReadTH", "EditTH", "EditTL", "Edit_host", "Edit_user",
          "Edit_password", "Edit_database", "Button_connexion_bdd", "ListBox1", "Button_clear"})
        QVERIFY2(reached.contains(QString::fromLatin1(control)), control);
}

void TForm1Test::stateTableAfterStartOpenCloseReopen()
{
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
    QVERIFY(Find<QWidget>("Button_fermeture_bdd")->isEnabledTo(Find<QWidget>("GroupBox_MySQL")));

    QTest::mouseClick(Find<QPushButton>("Button7"), Qt::LeftButton);
    QVERIFY(Enabled("Button_connexion_bdd"));
    QVERIFY(!Enabled("Button_fermeture_bdd"));
    QVERIFY(!m_form->Timer3().isActive());
}

void TForm1Test::openingAMissingPortChangesNothing()
{
    OpenOn(QStringLiteral("/dev/vorlane-no-such-port"));
    QCOMPARE(m_log.exceptions, QStringList{QStringLiteral("Unable to open com port (win error code: 2)")});
    QVERIFY(Enabled("Button7"));
    QVERIFY(!Enabled("Button8"));
    QVERIFY(Enabled("Button6"));
    QVERIFY(!Enabled("GroupBoxThermostat"));
    QVERIFY(!m_form->Timer1().isActive());
    QVERIFY(!Find<TComLed>("ComLed1")->Lit());
}

void TForm1Test::openingClearsPendingFlags()
{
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
    QTRY_COMPARE(m_form->Link().State().ReceptionMark, QStringLiteral("*"));
    QTest::mouseClick(Find<QPushButton>("Button8"), Qt::LeftButton);

    auto* time = Find<QLabel>("Label7time");
    auto* date = Find<QLabel>("Label7date");
    time->setText(QString());
    date->setText(QString());
    m_form->Timer1Timer();
    QVERIFY(!time->text().isEmpty());
    QVERIFY(!date->text().isEmpty());
    QVERIFY(Find<QLabel>("Label6temp")->text().endsWith(QStringLiteral(" °C *")));
    QTest::qWait(200);
    QCOMPARE(sim.Requests().size(), 1);
}

void TForm1Test::cancelInSetupLeavesEverySetting()
{
    const ComPortSettings before = m_form->ComPort1().Settings();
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
            if (list->isEditable() && list->currentText() == current)
                list->setCurrentText(QStringLiteral("/dev/vorlane-elsewhere"));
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
    QCOMPARE(after.dataBits, QSerialPort::Data8);
}

void TForm1Test::livePollingWithTheSimulator()
{
    SimProcess sim;
    OpenOn(sim.Path());
    auto* temperature = Find<QLabel>("Label6temp");
    auto* time = Find<QLabel>("Label7time");
    QVERIFY(sim.WaitForRequests(3, 5000));
    QCOMPARE(sim.Requests().first(), QStringLiteral("AA 00 00"));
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
    QVERIFY(sim->WaitForExit(4000));
    // Every box stays up for 2.5 s, long enough for two more ticks.
    m_log.exceptionOpenMs = 2500;
    QTRY_VERIFY_WITH_TIMEOUT(!m_log.exceptions.isEmpty(), 3000);
    QTest::qWait(3000);
    QCOMPARE(m_log.deepestException, 1);
    QVERIFY(m_log.exceptions.size() <= 2);
    QVERIFY(m_log.exceptions.first().startsWith(QStringLiteral("WriteFile function failed")));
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
    QCOMPARE(sim.Requests().last(), QStringLiteral("01 00 3C"));
    QTRY_VERIFY(!m_form->Link().State().AnyPending());

    Find<QLineEdit>("EditTH")->setText(QString());
    QTest::mouseClick(Find<QPushButton>("ButtonReadTH"), Qt::LeftButton);
    QTRY_COMPARE(Find<QLineEdit>("EditTH")->text(), QStringLiteral("30"));
    QCOMPARE(sim.Requests().last(), QStringLiteral("A1 00 00"));
    QTest::mouseClick(Find<QPushButton>("ButtonReadTL"), Qt::LeftButton);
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
    QTRY_VERIFY(!m_form->Link().State().AnyPending());
    Find<QLineEdit>("EditTL")->setText(QStringLiteral("5"));
    QTest::mouseClick(Find<QPushButton>("ButtonWriteTL"), Qt::LeftButton);
    QTRY_COMPARE(m_log.messages.size(), 2);
    QCOMPARE(m_log.messages.last(), QStringLiteral("Erreur 05|Erreur de réception !"));
    QCOMPARE(m_form->Link().State().ValueTH, 30.0); // keeps the value sent
}

void TForm1Test::titleAndExceptionTexts()
{
    QCOMPARE(ApplicationTitle(QStringLiteral("/usr/bin/vorlane")), QStringLiteral("vorlane"));
    QCOMPARE(ApplicationTitle(QStringLiteral("C:/Apps/VORLANE.EXE")), QStringLiteral("Vorlane"));
    QCOMPARE(ApplicationTitle(QStringLiteral("/opt/Vorlane.v2.bin")), QStringLiteral("Vorlane"));
    QCOMPARE(ExceptionText(QStringLiteral("Unable to open com port (win error code: 2)")),
             QStringLiteral("Unable to open com port (win error code: 2)"));
    QCOMPARE(ExceptionText(QStringLiteral("Disk full!")), QStringLiteral("Disk full!"));
    QCOMPARE(ExceptionText(QStringLiteral("Access denied")), QStringLiteral("Access denied."));
    QCOMPARE(ExceptionText(QStringLiteral("Done.")), QStringLiteral("Done."));
}

QTEST_MAIN(TForm1Test)
#include "TForm1Test.moc"
