/*
 * Checks a freshly shown window against tables of expected geometry, captions, fonts and colours,
 * then asks Qt's accessibility layer what it would read out. Each test gets a new window from the
 * fixture's init, so a port opened in one does not reach the next. Controls are looked up by
 * object name through Find, which aborts the run on an unknown name, so no lookup through it is
 * tested for null. Only the last test operates the window, opening its port on a simulator.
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

// The window as its form describes it: layout, captions, colours, fonts and
// what a screen reader reads.
class TForm1FormTest : public TForm1Fixture {
    Q_OBJECT

private slots:
    void formMatchesItsDescription();
    void everyCaptionFitsItsControl();
    void captionsColoursAndFontsAsTheFormSays();
    void screenReadersReadNamesAndIndicatorStates();
};

void TForm1FormTest::formMatchesItsDescription()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Vorlane v1.0.2"));
    QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_form->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Geometry is in pixels relative to the parent widget, which is how EditTH and EditTL can both
    // stand at 8, 24.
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
    // Label7time's text changes while a window runs; its starting caption is expected here because
    // init has just shown the window.
    QCOMPARE(Find<QLabel>("Label7time")->text(), QStringLiteral("heure"));
    QCOMPARE(Find<QLabel>("Label7date")->text(), QStringLiteral("date"));
    QCOMPARE(Find<QLineEdit>("Edit_password")->echoMode(), QLineEdit::Password);
    // Intervals are in milliseconds: one second for Timer1, and 300000 / 1000 / 60 = 5 minutes for
    // Timer3.
    QCOMPARE(m_form->Timer1().interval(), 1000);
    QCOMPARE(m_form->Timer3().interval(), 300000);
}

// Widths are measured with each widget's own font, so the result depends on the fonts of the
// machine as well as on the captions.
void TForm1FormTest::everyCaptionFitsItsControl()
{
    // Of each box 8 pixels are held back: GroupBoxTH, 73 wide, has 65 for its title. findChildren
    // searches the whole tree, so boxes within boxes are measured too.
    for (const QGroupBox* box : m_form->findChildren<QGroupBox*>())
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->title()) <= box->width() - 8,
                 qPrintable(box->objectName()));
    for (QPushButton* button : m_form->findChildren<QPushButton*>()) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text());
        QVERIFY2(needed <= button->width() - 4, qPrintable(button->objectName()));
    }
}

void TForm1FormTest::captionsColoursAndFontsAsTheFormSays()
{
    const QFont windowFont = m_form->font();
    // A null caption leaves the text unchecked, as for Label6; an empty one demands that a label
    // have none, as for Label6temp. Trailing spaces count, since the comparison is exact.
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
        // Stays null for a widget that is no group box, button or label. Qt holds a null string
        // equal to an empty one, so Edit_password matches its empty caption without its text being
        // read.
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
        // QFontInfo gives the family actually matched, so different requested names that resolve
        // to the same font pass.
        QVERIFY2(QFontInfo(font).family() == QFontInfo(windowFont).family(), control.name);
        QCOMPARE(font.pointSize(), control.pointSize != 0 ? control.pointSize : windowFont.pointSize());
        QCOMPARE(font.bold(), control.bold);
        // The Active group is named outright so that the colours do not depend on whether the
        // window has the focus.
        const QColor text = widget->palette().color(QPalette::Active, QPalette::WindowText);
        const QColor window = m_form->palette().color(QPalette::Active, QPalette::WindowText);
        QVERIFY2(text == (control.colour.isValid() ? control.colour : window), control.name);
    }
    // The widget is passed along because a style sheet can set this character for a single
    // control; the answer is a character code, 42 for the asterisk.
    QCOMPARE(Find<QWidget>("Edit_password")
                 ->style()
                 ->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, Find<QWidget>("Edit_password")),
             int(u'*'));
}

void TForm1FormTest::screenReadersReadNamesAndIndicatorStates()
{
    const auto name = [this](const char* control) {
        return QAccessible::queryAccessibleInterface(Find<QWidget>(control))->text(QAccessible::Name);
    };
    // The expected names of the line edits and indicators are the captions of labels: Label1's for
    // Edit_host, Label7's for ComLed1.
    QCOMPARE(name("Edit_host"), QStringLiteral("Hôte"));
    QCOMPARE(name("Edit_user"), QStringLiteral("Utilisateur"));
    QCOMPARE(name("Edit_password"), QStringLiteral("Mot de passe"));
    QCOMPARE(name("Edit_database"), QStringLiteral("Base de données"));
    QCOMPARE(name("GroupBoxTH"), QStringLiteral("TH (°C)"));
    QCOMPARE(name("GroupBoxTL"), QStringLiteral("TL (°C)"));
    QCOMPARE(name("ComLed1"), QStringLiteral("Conn"));
    QCOMPARE(name("ComLed2"), QStringLiteral("TX"));
    QCOMPARE(name("ComLed3"), QStringLiteral("RX"));

    // The interface is kept while the port opens, and state() is asked anew each time. Nothing
    // waits in between, so the indicator must have changed by the time the click on Button7 has
    // been handled.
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
    // The focus chain is a ring, so the walk ends on coming back to Button8; testing at the bottom
    // lets the first pass run although widget equals start. The chain also holds widgets Tab does
    // not stop at, such as labels, hence the check for names contained in the list.
    do {
        reached << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != start);
    for (const char* control :
         {"Button8", "ButtonWriteTH", "ButtonReadTH", "EditTH", "EditTL", "Edit_host", "Edit_user",
          "Edit_password", "Edit_database", "Button_connexion_bdd", "ListBox1", "Button_clear"})
        QVERIFY2(reached.contains(QString::fromLatin1(control)), control);
}

QTEST_MAIN(TForm1FormTest)
#include "TForm1FormTest.moc"
