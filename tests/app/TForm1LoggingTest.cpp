#include "RecordingDialogs.h"
#include "SimProcess.h"
#include "TestDatabase.h"
#include "Unit1.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

// The database group of the window against the suite's private server.
class TForm1LoggingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failedFirstCycleStillStartsLoggingAndEditsTakeEffectNextCycle();
    void fermerStopsLogging();
    void serverStoppedBetweenCyclesAndBackAgain();

private:
    template <typename T>
    T* Find(const char* name) { return m_form->findChild<T*>(QString::fromLatin1(name)); }
    void Type(const char* box, const QString& text) { Find<QLineEdit>(box)->setText(text); }
    void TypeServer(const QString& password);
    [[nodiscard]] QStringList ListLines();

    RecordingDialogs::Log m_log;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<TForm1> m_form;
};

void TForm1LoggingTest::init()
{
    m_sim = std::make_unique<SimProcess>();
    m_form = std::make_unique<TForm1>(std::make_unique<RecordingDialogs>(m_log));
    ComPortSettings settings = m_form->ComPort1().Settings();
    settings.port = m_sim->Path();
    m_form->ComPort1().SetSettings(settings);
    m_form->Button7Click();
    QVERIFY(m_form->ComPort1().Connected());
}

void TForm1LoggingTest::cleanup()
{
    m_form.reset();
    m_sim.reset();
}

void TForm1LoggingTest::TypeServer(const QString& password)
{
    Type("Edit_host", QStringLiteral("127.0.0.1"));
    Type("Edit_user", QStringLiteral("vorlane"));
    Type("Edit_password", password);
    Type("Edit_database", QStringLiteral("vorlane"));
}

QStringList TForm1LoggingTest::ListLines()
{
    QStringList lines;
    auto* list = Find<QListWidget>("ListBox1");
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

void TForm1LoggingTest::failedFirstCycleStillStartsLoggingAndEditsTakeEffectNextCycle()
{
    TypeServer(QStringLiteral("wrong"));
    QTest::mouseClick(Find<QPushButton>("Button_connexion_bdd"), Qt::LeftButton);
    QVERIFY(m_form->Timer3().isActive());
    QVERIFY(!Find<QPushButton>("Button_connexion_bdd")->isEnabled());
    QVERIFY(Find<QPushButton>("Button_fermeture_bdd")->isEnabled());
    QStringList lines = ListLines();
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[0].contains(QStringLiteral("Access denied")));
    QVERIFY(!lines.join(u' ').contains(QStringLiteral("wrong")));
    QVERIFY(m_log.messages.isEmpty() && m_log.exceptions.isEmpty());

    // The periodic cycle does not create the table; it is there from before.
    (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
    const int before = StoredRows();
    Type("Edit_password", qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    m_form->Timer3Timer();
    lines = ListLines();
    QCOMPARE(lines[6], QStringLiteral("Server is connected"));
    QVERIFY(lines[9].startsWith(QStringLiteral("INSERT INTO web_temperature1")));
    QCOMPARE(StoredRows(), before + 1);
}

void TForm1LoggingTest::fermerStopsLogging()
{
    TypeServer(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    m_form->Button_connexion_bddClick();
    QVERIFY(m_form->Timer3().isActive());
    const int lines = Find<QListWidget>("ListBox1")->count();
    QTest::mouseClick(Find<QPushButton>("Button_fermeture_bdd"), Qt::LeftButton);
    QVERIFY(!m_form->Timer3().isActive());
    QVERIFY(Find<QPushButton>("Button_connexion_bdd")->isEnabled());
    QVERIFY(!Find<QPushButton>("Button_fermeture_bdd")->isEnabled());
    QCOMPARE(Find<QListWidget>("ListBox1")->count(), lines);
}

void TForm1LoggingTest::serverStoppedBetweenCyclesAndBackAgain()
{
    TypeServer(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    m_form->Button_connexion_bddClick();
    const int before = StoredRows();

    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    Find<QListWidget>("ListBox1")->clear();
    m_form->Timer3Timer();
    const QStringList lines = ListLines();
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[0].contains(QStringLiteral("Can't connect")));
    QCOMPARE(lines[3], QStringLiteral("Close"));

    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    m_form->Timer3Timer();
    QCOMPARE(StoredRows(), before + 1);
    QVERIFY(m_form->Timer3().isActive());
}

QTEST_MAIN(TForm1LoggingTest)
#include "TForm1LoggingTest.moc"
