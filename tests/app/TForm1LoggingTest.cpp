/*
 * Runs the window's database logging against a real test server, with a simulated thermometer on
 * the serial port. A test starts a cycle with a button or by calling the timer's handler, lets the
 * worker end it, then compares three records: the lines in the window's list, the rows in the
 * server's table and the readings left in the journal. Tests share the server and its table, so
 * they count rows from a starting number or drop the table first.
 */
#include "JournalDestinationOf.h"
#include "RecordingDialogs.h"
#include "SimProcess.h"
#include "TestDatabase.h"
#include "Unit1.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The database group of the window against the suite's private server.
// Cycles run on the worker, so each step waits for its cycle to end.
class TForm1LoggingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failedFirstCycleStillStartsLoggingAndEditsTakeEffectNextCycle();
    void fermerStopsLogging();
    void serverStoppedBetweenCyclesAndBackAgain();
    void stalledServerLeavesTheWindowLiveAndTimer3WaitsForTheCycle();
    void fermerDuringTheFirstCycleKeepsLoggingStopped();
    void closingDuringACycleIsQuickAndKeepsTheReading();
    void aReadingNotTakenIsListedAndNeverStored_data();
    void aReadingNotTakenIsListedAndNeverStored();
    void theThresholdsReadOrWrittenAreRecordedWhileLogging();

private:
    template <typename T> T* Find(const char* name)
    {
        return m_form->findChild<T*>(QString::fromLatin1(name));
    }
    void Type(const char* box, const QString& text) { Find<QLineEdit>(box)->setText(text); }
    void TypeServer(const QString& password);
    // Runs what starts a cycle and waits for that cycle to end.
    bool Cycle(const std::function<void()>& start, int timeoutMs = 15000);
    [[nodiscard]] QStringList ListLines();
    [[nodiscard]] std::size_t Waiting();

    // Not emptied by init, so entries from one test are still there in the next.
    RecordingDialogs::Log m_log;
    std::unique_ptr<QTemporaryDir> m_journal;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<TForm1> m_form;
};

// QtTest runs this before each test and each data row. The simulator is made before the port is
// set because the port needs its path, and the wait at the end ensures that a cycle has a reading
// to store.
void TForm1LoggingTest::init()
{
    m_journal = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<SimProcess>();
    m_form = std::make_unique<TForm1>(std::make_unique<RecordingDialogs>(m_log), nullptr, m_journal->path());
    ComPortSettings settings = m_form->ComPort1().Settings();
    settings.port = m_sim->Path();
    m_form->ComPort1().SetSettings(settings);
    m_form->Button7Click();
    QVERIFY(m_form->ComPort1().Connected());
    // Only a steady reading of the thermometer's is stored: two answers.
    QTRY_VERIFY_WITH_TIMEOUT(m_form->Steady().Newest().has_value(), 5000);
}

void TForm1LoggingTest::cleanup()
{
    // Cleanup runs after a failed test as well, so a server left stalled by an early return is
    // woken here before the next test needs it.
    QVERIFY(StallTestServer(false));
    // The window goes before the simulator and the folder it works with.
    m_form.reset();
    m_sim.reset();
    m_journal.reset();
}

void TForm1LoggingTest::TypeServer(const QString& password)
{
    Type("Edit_host", QStringLiteral("127.0.0.1"));
    Type("Edit_user", QStringLiteral("vorlane"));
    Type("Edit_password", password);
    Type("Edit_database", QStringLiteral("vorlane"));
}

// Only a Finished that arrives while wait runs the event loop counts, so start must return without
// sitting the cycle out. False means that none came in time.
bool TForm1LoggingTest::Cycle(const std::function<void()>& start, int timeoutMs)
{
    QSignalSpy ended(&m_form->Cycles(), &CycleWorker::Finished);
    start();
    return ended.wait(timeoutMs);
}

QStringList TForm1LoggingTest::ListLines()
{
    QStringList lines;
    auto* list = Find<QListWidget>("ListBox1");
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Reads the journal folder directly, apart from the window, so it shows what is really kept on
// disk.
std::size_t TForm1LoggingTest::Waiting()
{
    // The window's boxes as typed: the journal is named from all of them but
    // the password.
    Journal journal(
        m_journal->path(),
        JournalDestinationOf(ConnectionParams{
            QStringLiteral("127.0.0.1"), QStringLiteral("vorlane"), {}, QStringLiteral("vorlane")}));
    const auto contents = journal.Load();
    // 999 stands for a journal that failed to load; it matches no count expected in these tests.
    return contents ? contents->waiting.size() : 999;
}

// A wrong password fails the cycle, yet Timer3 starts and the buttons switch, so a later cycle can
// try again with whatever the boxes then hold.
void TForm1LoggingTest::failedFirstCycleStillStartsLoggingAndEditsTakeEffectNextCycle()
{
    TypeServer(QStringLiteral("wrong"));
    QVERIFY(Cycle([this] { QTest::mouseClick(Find<QPushButton>("Button_connexion_bdd"), Qt::LeftButton); }));
    QVERIFY(m_form->Timer3().isActive());
    QVERIFY(!Find<QPushButton>("Button_connexion_bdd")->isEnabled());
    QVERIFY(Find<QPushButton>("Button_fermeture_bdd")->isEnabled());
    QStringList lines = ListLines();
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[0].contains(QStringLiteral("Access denied")));
    QVERIFY(!lines.join(u' ').contains(QStringLiteral("wrong")));
    QVERIFY(m_log.messages.isEmpty() && m_log.exceptions.isEmpty());
    QCOMPARE(Waiting(), 1u);

    // No cycle has made the table yet, so the periodic one makes it, before
    // it stores the reading the failed cycle kept, then its own.
    (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
    // Rows from earlier tests may still be in the table, so the check below is on the difference.
    const int before = StoredRows();
    Type("Edit_password", qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    QVERIFY(Cycle([this] { m_form->Timer3Timer(); }));
    lines = ListLines();
    QCOMPARE(lines[6], QStringLiteral("Server is connected"));
    QVERIFY(lines[9].startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS web_temperature1")));
    QCOMPARE(lines[13], QStringLiteral("Readings waiting for this server: 1"));
    // The kept reading goes in with its own date, a quoted literal after NULL, while the present
    // one further down lets the server supply CURDATE(). Sent that way too, a late reading would
    // carry the day it was stored.
    QVERIFY(lines[16].startsWith(
        QStringLiteral("INSERT INTO web_temperature1(ID,date,time,temperature) VALUES (NULL,'")));
    QVERIFY(lines[20].startsWith(
        QStringLiteral("INSERT INTO web_temperature1(ID,date,time,temperature) VALUES (NULL,CURDATE()")));
    QCOMPARE(StoredRows(), before + 2);
    QCOMPARE(Waiting(), 0u);
}

void TForm1LoggingTest::fermerStopsLogging()
{
    TypeServer(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    QVERIFY(Cycle([this] { m_form->Button_connexion_bddClick(); }));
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
    QVERIFY(Cycle([this] { m_form->Button_connexion_bddClick(); }));
    const int before = StoredRows();

    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    // Emptied so that the indexes below count from the failed cycle's first line.
    Find<QListWidget>("ListBox1")->clear();
    QVERIFY(Cycle([this] { m_form->Timer3Timer(); }));
    const QStringList lines = ListLines();
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines[0].contains(QStringLiteral("Can't connect")));
    QCOMPARE(lines[3], QStringLiteral("Close"));

    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    QVERIFY(Cycle([this] { m_form->Timer3Timer(); }));
    // One row is the reading kept while the server was down, the other is this cycle's own.
    QCOMPARE(StoredRows(), before + 2);
    QVERIFY(m_form->Timer3().isActive());
}

void TForm1LoggingTest::stalledServerLeavesTheWindowLiveAndTimer3WaitsForTheCycle()
{
    TypeServer(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    QVERIFY(StallTestServer(true));
    // Cycle is not used here because the checks fall between the start and the end of the cycle.
    QSignalSpy ended(&m_form->Cycles(), &CycleWorker::Finished);
    m_form->Button_connexion_bddClick();
    QVERIFY(!Find<QPushButton>("Button_connexion_bdd")->isEnabled());

    // The clock goes on while the cycle waits on the server.
    auto* clock = Find<QLabel>("Label7time");
    const QString shown = clock->text();
    // The label can change only if the event loop runs, so this would time out if the window
    // itself waited on the server.
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != shown, 2500);
    QVERIFY(ended.isEmpty());
    QVERIFY(m_form->Cycles().Busy());
    QVERIFY(!m_form->Timer3().isActive());

    // A tick meanwhile keeps its reading for later and starts nothing.
    m_form->Timer3Timer();
    // The stalled cycle's own reading is already in the journal, and the tick adds the second.
    QCOMPARE(Waiting(), 2u);

    QVERIFY(StallTestServer(false));
    QVERIFY(ended.wait(45000));
    QVERIFY(m_form->Timer3().isActive());
    QCOMPARE(ended.size(), 1);
}

void TForm1LoggingTest::fermerDuringTheFirstCycleKeepsLoggingStopped()
{
    TypeServer(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    QVERIFY(StallTestServer(true));
    QSignalSpy ended(&m_form->Cycles(), &CycleWorker::Finished);
    m_form->Button_connexion_bddClick();
    // The stop comes before the cycle has ended, so the end of the cycle, which would otherwise
    // start Timer3, must leave it stopped.
    m_form->Button_fermeture_bddClick();
    QVERIFY(StallTestServer(false));
    QVERIFY(ended.wait(45000));
    QVERIFY(!m_form->Timer3().isActive());
    QVERIFY(Find<QPushButton>("Button_connexion_bdd")->isEnabled());
}

void TForm1LoggingTest::closingDuringACycleIsQuickAndKeepsTheReading()
{
    TypeServer(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    QVERIFY(StallTestServer(true));
    m_form->Button_connexion_bddClick();
    QTRY_VERIFY_WITH_TIMEOUT(ClientsConnectedToTestServer() > 0, 10000); // the cycle waits on the server
    QElapsedTimer closing;
    closing.start();
    // Destroying the window in mid-cycle must not wait for the stalled server. The reading is
    // still found in the journal afterwards, because it is kept there until the server has taken
    // it.
    m_form.reset();
    QVERIFY2(closing.elapsed() < 1500, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(!CycleWorker::Abandoned());
    QCOMPARE(Waiting(), 1u);
}

void TForm1LoggingTest::aReadingNotTakenIsListedAndNeverStored_data()
{
    // Each row gives the simulator's arguments and the line expected in the list.
    QTest::addColumn<QStringList>("simulator");
    QTest::addColumn<QString>("listed");
    // "Connecter" before the thermometer ever answered.
    QTest::newRow("no answer yet")
        << QStringList{"--silent"}
        << "No reading yet: the thermometer has not answered since the port was opened";
    // A line that answers -100 °C, which no DS1620 can measure.
    QTest::newRow("impossible")
        << QStringList{"--temperature", "-100"}
        << "No reading stored: the thermometer's last answer, -100 °C, is outside its range";
}

void TForm1LoggingTest::aReadingNotTakenIsListedAndNeverStored()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, listed);
    // Closes the port that init opened and goes over to a simulator of the row's own. The steady
    // reading taken in init must not survive this, or the silent row would store it.
    m_form->Button8Click();
    m_sim = std::make_unique<SimProcess>(simulator);
    ComPortSettings settings = m_form->ComPort1().Settings();
    settings.port = m_sim->Path();
    m_form->ComPort1().SetSettings(settings);
    m_form->Button7Click();
    // A silent simulator gives nothing to wait for; in the other row -100 must have arrived before
    // the cycle starts, or the list could not report it.
    if (!simulator.contains(QStringLiteral("--silent")))
        QTRY_COMPARE_WITH_TIMEOUT(m_form->Link().State().Temperature, -100.0, 5000);
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
    TypeServer(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    QVERIFY(Cycle([this] { m_form->Button_connexion_bddClick(); }));
    const QString lines = ListLines().join(u'\n');
    QVERIFY2(lines.contains(listed), qPrintable(lines));
    QVERIFY2(!lines.contains(QStringLiteral("INSERT")), qPrintable(lines));
    // The cycle still ran: it created the table and listed the newest row.
    QVERIFY(lines.contains(QStringLiteral("CREATE TABLE")));
    QVERIFY(lines.contains(QStringLiteral("SELECT date,time,temperature")));
    // The table was dropped before the cycle, so 0 is the full count, not a difference.
    QCOMPARE(StoredRows(), 0);
    QCOMPARE(Waiting(), 0u);
    // The window still shows what came, as it always has.
    if (!simulator.contains(QStringLiteral("--silent")))
        QTRY_VERIFY_WITH_TIMEOUT(Find<QLabel>("Label6temp")->text().startsWith(QStringLiteral("-100")), 3000);
}

QTEST_MAIN(TForm1LoggingTest)
#include "TForm1LoggingTest.moc"

void TForm1LoggingTest::theThresholdsReadOrWrittenAreRecordedWhileLogging()
{
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_thresholds"));
    // Columns come back parted by tabs and rows by newlines; skipping empty parts turns an empty
    // table into an empty list.
    const auto thresholds = [] {
        return RunAsTestUser(QStringLiteral("SELECT th, tl FROM web_temperature1_thresholds ORDER BY ID"))
            .split(u'\n', Qt::SkipEmptyParts);
    };
    const auto click = [this](const char* button) {
        QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
        QTest::qWait(800); // its answer, one request at a time
    };
    TypeServer(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    // Neither read yet: nothing is known, nothing recorded.
    QVERIFY(Cycle([this] { m_form->Button_connexion_bddClick(); }));
    QVERIFY(thresholds().isEmpty());
    click("ButtonReadTH");
    click("ButtonReadTL");
    QVERIFY(Cycle([this] { m_form->Timer3Timer(); }));
    // One row holds both thresholds, here the values the simulator starts with.
    QCOMPARE(thresholds(), QStringList{QStringLiteral("15.0\t10.0")});
    QVERIFY(ListLines().contains(
        QStringLiteral("Thresholds recorded in web_temperature1_thresholds: TH 15 °C, TL 10 °C")));
    // Written by the operator: the next cycle records the change, once.
    Type("EditTH", QStringLiteral("25"));
    click("ButtonWriteTH");
    QVERIFY(Cycle([this] { m_form->Timer3Timer(); }));
    QVERIFY(Cycle([this] { m_form->Timer3Timer(); }));
    // Two cycles ran after the write but added one row, as the second found the pair unchanged. TL
    // is repeated at 10 though only TH was written.
    QCOMPARE(thresholds(), (QStringList{QStringLiteral("15.0\t10.0"), QStringLiteral("25.0\t10.0")}));
}
