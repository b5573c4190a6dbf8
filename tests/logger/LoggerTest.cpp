#include "LoggerFixture.h"
#include "SecondServer.h"
#include "SimProcess.h"
#include "TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <utility>

// vorlane-logger as a process of its own, against the simulator on a
// pseudo-terminal and the suite's private MariaDB server.
class LoggerTest : public LoggerFixture {
    Q_OBJECT

private slots:
    void storesReadingsEveryIntervalAsTheWindowLists();
    void printsOneLinePerCycleUnlessVerbose();
    void aDeviceThatVanishesAndComesBackOnTheSameLink();
    void serverAwayForThreeIntervalsThenEveryReadingOnce();
    void aLoggerStartedBeforeItsServerCreatesTheTableOnceItIsUp();
    void twoLoggersWithOptionFilesOnlyOneJournalFolderServerAway_data();
    void twoLoggersWithOptionFilesOnlyOneJournalFolderServerAway();
    void sigtermDuringAStalledCycleExitsCleanlyAndKeepsTheReading();
    void aTableHeldPastTheReadTimeOutGetsEachReadingOnce();
    void lineNoiseIsNeverStoredNorPublished_data();
    void lineNoiseIsNeverStoredNorPublished();
    void aJournalOfANewerVersionNeverStopsTheReadings();
    void theThresholdsAreRecordedOncePerChangeDatedWhenSeen();
    void theNameIsRecordedOncePerChangeAsTyped();

private:
    // The logger started afresh until it prints this, then stopped.
    bool RunUntil(const QStringList& extra, const QString& until);
};

void LoggerTest::storesReadingsEveryIntervalAsTheWindowLists()
{
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    StartLogger(
        {QStringLiteral("--th"), QStringLiteral("30,5"), QStringLiteral("--tl"), QStringLiteral("25")});
    QVERIFY(WaitForOutput(QStringLiteral("Thermostat: TH 30,5 °C, TL 25 °C"), 10000));
    // The first reading at once, the next one an interval later; the list
    // without its blank lines.
    QVERIFY(QTest::qWaitFor([this] { return Output().count(QStringLiteral("Server is connected")) >= 2; },
                            15000));
    QVERIFY(WaitForOutput(QStringLiteral("21,5\nClose\n----------\n"), 5000));
    const QString out = Output();
    QVERIFY2(out.contains(QStringLiteral("Server is connected\n----------\n") +
                          QString::fromUtf8("CREATE TABLE IF NOT EXISTS web_temperature1")),
             qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("INSERT INTO web_temperature1(ID,date,time,temperature) VALUES "
                                        "(NULL,CURDATE(), CURTIME(),'21,5')\n----------\nSELECT")));
    QVERIFY2(!out.contains(QStringLiteral("\n\n")), qPrintable(out));
    QVERIFY(!out.contains(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD")));
    QCOMPARE(RunAsTestUser(QStringLiteral("SELECT temperature FROM web_temperature1")).split(u'\n'),
             (QStringList{"21,5", "21,5"}));
}

void LoggerTest::printsOneLinePerCycleUnlessVerbose()
{
    m_verbose = false;
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("; 0 waiting\n"), 10000));
    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    QVERIFY(WaitForOutput(QStringLiteral("; 1 waiting\n"), 15000));
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    QVERIFY(WaitForOutput(QStringLiteral("; 1 waiting reading(s) stored; 0 waiting\n"), 15000));
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
    const QRegularExpression expected(
        QStringLiteral("^(Serial port .* open at 9600 baud|Thermostat: TH 15 °C, TL 10 °C|"
                       "stored 21,5 °C at %1; 0 waiting|"
                       "not stored: Can't connect to server on '127.0.0.1' \\(111\\); 1 waiting|"
                       "stored 21,5 °C at %1; 1 waiting reading\\(s\\) stored; 0 waiting|"
                       "seal checkpoint \\d+ [0-9a-f]{64})$")
            .arg(stamp));
    const QStringList lines = Output().split(u'\n', Qt::SkipEmptyParts);
    // With the seal's newest checkpoint, said once at the first cycle.
    QCOMPARE(lines.size(), 6);
    for (const QString& line : lines)
        QVERIFY2(expected.match(line).hasMatch(), qPrintable(Output()));
}

void LoggerTest::aDeviceThatVanishesAndComesBackOnTheSameLink()
{
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link});
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("Server is connected"), 10000));
    QVERIFY(WaitForOutput(QStringLiteral("Close"), 5000));

    m_sim.reset(); // the adapter is unplugged
    QVERIFY(WaitForOutput(QStringLiteral("lost"), 5000));
    // An interval passes without the device.
    QVERIFY2(WaitForOutput(QStringLiteral("No fresh reading"), 30000), qPrintable(Output()));
    const int stored = StoredRows();
    QCOMPARE(stored, 1);

    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link});
    QVERIFY(WaitForOutput(QStringLiteral("could not be opened ("), 35000));
    QVERIFY(WaitForOutput(QStringLiteral("Server is connected\n----------\nINSERT"), 15000));
    const QString out = Output();
    // One line when the port would not open, one when it opened again.
    QCOMPARE(out.count(QStringLiteral("cannot be opened")), 1);
    QCOMPARE(out.count(QStringLiteral(" lost: ")), 1);
    QVERIFY(m_sim->WaitForRequests(3));
}

void LoggerTest::serverAwayForThreeIntervalsThenEveryReadingOnce()
{
    // The server keeps another time zone than the logger's host: the
    // replayed rows must carry the server's clock, as the live ones do.
    qputenv("VORLANE_SANDBOX_TIME_ZONE", "+05:00");
    QVERIFY(RestartTestServer());
    QCOMPARE(RunAsTestUser(QStringLiteral("SELECT @@time_zone")), QStringLiteral("+05:00"));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--walk"});
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("Close"), 15000));
    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    // Three intervals, however busy the machine.
    QTRY_VERIFY_WITH_TIMEOUT(Waiting() >= 3, 90000);
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    QVERIFY(WaitForOutput(QStringLiteral("Readings waiting for this server: "), 45000));
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(), 0, 45000);
    // Every cycle's reading once: the rows are as many as the cycles, in
    // the order taken, counted once the last cycle has listed its end and
    // with the logger stopped.
    QTRY_COMPARE_WITH_TIMEOUT(ClosedCycles(Output()), StoredRows(), 15000);
    StopLogger();
    QCOMPARE(StoredRows(), ClosedCycles(Output()));
    const QStringList times =
        RunAsTestUser(QStringLiteral("SELECT TIMESTAMP(date, time) FROM web_temperature1 ORDER BY ID"))
            .split(u'\n');
    QStringList sorted = times;
    sorted.sort();
    QCOMPARE(times, sorted);
}

void LoggerTest::twoLoggersWithOptionFilesOnlyOneJournalFolderServerAway_data()
{
    QTest::addColumn<QString>("secondTable");
    QTest::addColumn<bool>("secondServer");
    QTest::newRow("one table") << QStringLiteral("web_temperature1") << false;
    // A second thermometer on the same host, in a table of its own.
    QTest::newRow("two tables") << QStringLiteral("web_temperature2") << false;
    // The same option file, table and journal, and a server of its own
    // (a local test server beside the site's): one journal file, and each
    // logger stores only its own readings, on its own server.
    QTest::newRow("two servers") << QStringLiteral("web_temperature1") << true;
}

void LoggerTest::twoLoggersWithOptionFilesOnlyOneJournalFolderServerAway()
{
    QFETCH(QString, secondTable);
    QFETCH(bool, secondServer);
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature2"));
    const SecondServer other(m_dir->filePath(QStringLiteral("second-server")), secondServer);
    QVERIFY(!secondServer || other.Started());
    // Two thermometers told apart by their temperatures, each logger's
    // destination in an option file of its own (no --host, no --database),
    // one journal folder.
    const QString secondLink = m_dir->filePath(QStringLiteral("second-thermometer"));
    const QString secondOptions = secondServer ? m_optionFile : m_dir->filePath(QStringLiteral("second.cnf"));
    QVERIFY(secondServer || QFile::copy(m_optionFile, secondOptions));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "20"});
    SimProcess secondSim({"--link", secondLink, "--temperature", "30"});
    StartLogger();
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    QStringList secondArguments{QStringLiteral("--port"),          secondLink,
                                QStringLiteral("--defaults-file"), secondOptions,
                                QStringLiteral("--journal"),       m_dir->filePath(QStringLiteral("journal")),
                                QStringLiteral("--interval"),      QStringLiteral("10"),
                                QStringLiteral("--locale"),        QStringLiteral("fr_FR"),
                                QStringLiteral("--table"),         secondTable,
                                QStringLiteral("--verbose")};
    if (secondServer)
        secondArguments << QStringLiteral("--host") << other.Address();
    second.start(QStringLiteral(VORLANE_LOGGER_PATH), secondArguments);
    QVERIFY(second.waitForStarted());
    QByteArray secondOutput;
    const auto firstCycleOfBoth = [&] {
        secondOutput += second.readAll();
        return Output().contains(QStringLiteral("Close")) && secondOutput.contains("Close");
    };
    QTRY_VERIFY_WITH_TIMEOUT(firstCycleOfBoth(), 20000);

    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    // Three intervals each, kept in the journals (the second server takes
    // its own), however busy the machine.
    QTRY_VERIFY_WITH_TIMEOUT(Waiting() >= (secondServer ? 3 : 6), 90000);
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    // A cycle or two of each; then both stopped between two cycles, so the
    // rows and the cycles are counted at one moment.
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(), 0, 60000);
    const auto rows = [](const QString& table, const char* text) {
        return RunAsTestUser(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE temperature = '%2'")
                                 .arg(table, QString::fromLatin1(text)))
            .toInt();
    };
    const auto secondRows = [&] {
        return secondServer ? other.Rows(QStringLiteral("30")).section(u'\t', 0, 0).toInt()
                            : rows(secondTable, "30");
    };
    // Each logger is stopped as soon as its rows and its listed cycles agree,
    // one after the other: waiting for both to agree at one moment can take
    // long on a busy machine, each check asking both servers.
    const auto agreed = [](int stored, int closed, const char* which) {
        return std::pair{stored == closed, QStringLiteral("%1: %2 rows, %3 cycles listed")
                                               .arg(QLatin1String(which))
                                               .arg(stored)
                                               .arg(closed)};
    };
    const auto firstListed = [&] {
        return agreed(rows(QStringLiteral("web_temperature1"), "20"), ClosedCycles(Output()), "first");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(firstListed().first, qPrintable(firstListed().second), 60000);
    StopLogger();
    const auto secondListed = [&] {
        secondOutput += second.readAll();
        return agreed(secondRows(), ClosedCycles(QString::fromUtf8(secondOutput)), "second");
    };
    QTRY_VERIFY2_WITH_TIMEOUT(secondListed().first, qPrintable(secondListed().second), 60000);
    second.terminate();
    QVERIFY(second.waitForFinished(10000));
    secondOutput += second.readAll();

    // Every reading of each thermometer once, none of the other's.
    QCOMPARE(rows(QStringLiteral("web_temperature1"), "20"), ClosedCycles(Output()));
    if (secondServer) {
        // The second server holds the second thermometer's readings alone,
        // and the first none of them.
        QCOMPARE(other.Rows(QStringLiteral("30")),
                 QStringLiteral("%1\t0").arg(ClosedCycles(QString::fromUtf8(secondOutput))));
        QCOMPARE(StoredRows(), rows(QStringLiteral("web_temperature1"), "20"));
        return;
    }
    QCOMPARE(rows(secondTable, "30"), ClosedCycles(QString::fromUtf8(secondOutput)));
    QCOMPARE(StoredRows(),
             rows(QStringLiteral("web_temperature1"), "20") + rows(QStringLiteral("web_temperature1"), "30"));
    if (secondTable != QStringLiteral("web_temperature1"))
        QCOMPARE(RunAsTestUser(
                     QStringLiteral("SELECT COUNT(*) FROM %1 WHERE temperature <> '30'").arg(secondTable)),
                 QStringLiteral("0"));
}

void LoggerTest::aLoggerStartedBeforeItsServerCreatesTheTableOnceItIsUp()
{
    // Started at boot before MariaDB, on a database with no table yet.
    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--walk"});
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("Close"), 15000));
    // A second cycle, with the server still away.
    QTRY_VERIFY_WITH_TIMEOUT(Output().count(QStringLiteral("\nClose\n")) >= 2, 45000);
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(), 0, 45000);
    QTRY_COMPARE_WITH_TIMEOUT(ClosedCycles(Output()), StoredRows(), 15000);
    StopLogger();
    const QString out = Output();
    QVERIFY(ClosedCycles(out) >= 3);
    QCOMPARE(StoredRows(), ClosedCycles(out));
    // The table is made before anything goes into it, and once made, no
    // later cycle makes it again.
    QVERIFY2(out.indexOf(QStringLiteral("CREATE TABLE")) < out.indexOf(QStringLiteral("Readings waiting")),
             qPrintable(out));
    const QString afterFirstStored = out.mid(out.indexOf(QStringLiteral("Readings waiting")));
    QCOMPARE(afterFirstStored.count(QStringLiteral("CREATE TABLE")), 0);
}

void LoggerTest::sigtermDuringAStalledCycleExitsCleanlyAndKeepsTheReading()
{
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link});
    QVERIFY(StallTestServer(true));
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("Thermostat:"), 10000));
    // The first cycle has kept its reading and waits on the frozen server.
    QTRY_VERIFY_WITH_TIMEOUT(Waiting() == 1 && ClientsConnectedToTestServer() > 0, 10000);
    QElapsedTimer stopping;
    stopping.start();
    ::kill(static_cast<pid_t>(m_logger.processId()), SIGTERM);
    QVERIFY(m_logger.waitForFinished(2000));
    QVERIFY(stopping.elapsed() < 2000);
    QCOMPARE(m_logger.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_logger.exitCode(), 0);
    QCOMPARE(Waiting(), 1);
}

// Another session holds the table (a backup's FLUSH TABLES WITH READ LOCK
// does the same) past two cycles and the logger's read time-out: an INSERT
// that waited must not run after it was settled as missing and sent again.
void LoggerTest::aTableHeldPastTheReadTimeOutGetsEachReadingOnce()
{
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--walk"});
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("Close"), 15000));
    QProcess holder;
    StartAsServerRoot(holder,
                      QStringLiteral("LOCK TABLES web_temperature1 READ; SELECT SLEEP(50); UNLOCK TABLES"));
    QVERIFY(holder.waitForFinished(60000));
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(), 0, 40000);
    ::kill(static_cast<pid_t>(m_logger.processId()), SIGTERM);
    QVERIFY(m_logger.waitForFinished(5000));
    // Every reading once: each cycle's, and those kept while one ran.
    const QString out = Output();
    const auto taken = out.count(QStringLiteral("\nClose\n")) +
                       out.count(QStringLiteral("The previous cycle still runs: this reading waits"));
    QCOMPARE(StoredRows() + Waiting(), static_cast<int>(taken));
    // The server, not the client's time-out, ended the INSERT that waited.
    QVERIFY(out.contains(QStringLiteral("max_statement_time exceeded")));
}

void LoggerTest::lineNoiseIsNeverStoredNorPublished_data()
{
    QTest::addColumn<bool>("relayed");
    // Random answers of one to four bytes for the first 30 requests.
    QTest::newRow("simulator's garbage") << false;
    // Every fifth byte from the device flipped: one answer in five has a
    // sign byte of 0x5A and one a plausible 56,5 °C.
    QTest::newRow("a relay that corrupts bytes") << true;
}

void LoggerTest::lineNoiseIsNeverStoredNorPublished()
{
    QFETCH(bool, relayed);
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_thresholds"));
    QProcess relay;
    const auto stopping = qScopeGuard([&relay] {
        relay.kill();
        relay.waitForFinished(5000);
    });
    if (relayed) {
        m_sim = std::make_unique<SimProcess>(QStringList{"--temperature", "21.5"});
        relay.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(VORLANE_SOURCE_DIR "/tests/logger/corrupting_relay.py"), m_link,
                     m_sim->Path(), QStringLiteral("5")});
        QVERIFY(relay.waitForReadyRead(10000));
    } else {
        m_sim = std::make_unique<SimProcess>(
            QStringList{"--link", m_link, "--temperature", "21.5", "--garbage", "--faults-for", "30"});
    }
    const int port = FreeLoopbackPort();
    StartLogger({QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QElapsedTimer running;
    running.start();
    // Published only once two answers in a row agreed, as it is stored.
    while (StoredRows() < 2 && running.elapsed() < 90000) {
        const std::optional<double> shown = Scrape(port).Value("vorlane_temperature_celsius");
        QVERIFY2(!shown || *shown == 21.5, qPrintable(QString::number(*shown)));
        QTest::qWait(700);
    }
    QCOMPARE(RunAsTestUser(QStringLiteral("SELECT DISTINCT temperature FROM web_temperature1")),
             QStringLiteral("21,5"));
    // A threshold read through the noise is not recorded either.
    const QString thresholds =
        RunAsTestUser(QStringLiteral("SELECT DISTINCT CONCAT(th, ' ', tl) FROM web_temperature1_thresholds"));
    QVERIFY2(thresholds.isEmpty() || thresholds == QStringLiteral("15.0 10.0"), qPrintable(thresholds));
    const QString out = Output();
    const QString noise = QStringLiteral("Device error: a temperature reply began with byte 0x");
    QVERIFY2(out.contains(noise), qPrintable(out));
    // Said once for each run of noise, not once for each answer.
    QVERIFY2(out.count(u'\n' + noise) <= out.count(QStringLiteral("Over: ") + noise) + 1, qPrintable(out));
}

void LoggerTest::aJournalOfANewerVersionNeverStopsTheReadings()
{
    // The journal a newer version left (its package rolled back since):
    // left alone, and every reading still goes to the server, which answers.
    m_verbose = false;
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    StartLogger();
    QVERIFY2(WaitForOutput(QStringLiteral("; 0 waiting\n"), 15000), qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(5000));
    const QDir folder(m_dir->filePath(QStringLiteral("journal")));
    const QStringList journals = folder.entryList({QStringLiteral("journal-*.db")});
    QCOMPARE(journals.size(), 1);
    QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"),
                               {folder.filePath(journals.front()), QStringLiteral("PRAGMA user_version=9")}),
             0);

    m_output.clear();
    StartLogger();
    QVERIFY2(WaitForOutput(QStringLiteral("than this program reads (1); left alone"), 15000),
             qPrintable(Output()));
    // Two cycles, the first at once and the next an interval later.
    QTRY_COMPARE_WITH_TIMEOUT(Output().count(QStringLiteral("stored 21,5 °C at ")), 2, 25000);
    QCOMPARE(RunAsTestUser(QStringLiteral("SELECT COUNT(*) FROM web_temperature1")), QStringLiteral("3"));
}

bool LoggerTest::RunUntil(const QStringList& extra, const QString& until)
{
    m_output.clear();
    StartLogger(extra);
    const bool seen = WaitForOutput(until, 25000);
    m_logger.terminate();
    m_logger.waitForFinished(10000);
    return seen;
}

QTEST_GUILESS_MAIN(LoggerTest)
#include "LoggerTest.moc"

void LoggerTest::theThresholdsAreRecordedOncePerChangeDatedWhenSeen()
{
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_thresholds"));
    const auto thresholds = [] {
        return RunAsTestUser(QStringLiteral("SELECT th, tl FROM web_temperature1_thresholds ORDER BY ID"))
            .split(u'\n', Qt::SkipEmptyParts);
    };
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--th", "30", "--tl", "10"});
    // The first cycle records them (and creates the table); the second,
    // seen at its INSERT, asks nothing.
    QVERIFY(RunUntil({}, QStringLiteral("Server is connected\n----------\nINSERT")));
    QCOMPARE(Output().count(QStringLiteral("Thresholds recorded")), 1);
    QCOMPARE(Output().count(QStringLiteral("web_temperature1_thresholds")), 1);
    QCOMPARE(thresholds(), QStringList{QStringLiteral("30.0\t10.0")});
    // A start that finds the same inserts nothing.
    QVERIFY(RunUntil({}, QStringLiteral("SELECT date,time,temperature")));
    QCOMPARE(thresholds(), QStringList{QStringLiteral("30.0\t10.0")});

    // Changed at start while the server is away: the first cycle that
    // reaches it records the change, dated when it was seen.
    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    m_output.clear();
    StartLogger({QStringLiteral("--tl"), QStringLiteral("12")});
    QVERIFY(WaitForOutput(QStringLiteral("Can't connect"), 15000));
    QTest::qWait(8000);
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    QVERIFY(WaitForOutput(QStringLiteral("Thresholds recorded"), 20000));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));
    QCOMPARE(thresholds(), (QStringList{QStringLiteral("30.0\t10.0"), QStringLiteral("30.0\t12.0")}));
    const int age = RunAsTestUser(QStringLiteral("SELECT TIMESTAMPDIFF(SECOND, TIMESTAMP(date, time), NOW()) "
                                                 "FROM web_temperature1_thresholds ORDER BY ID DESC LIMIT 1"))
                        .trimmed()
                        .toInt();
    QVERIFY2(age >= 8, qPrintable(QString::number(age)));
}

void LoggerTest::theNameIsRecordedOncePerChangeAsTyped()
{
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_names"));
    // Each row's name and place as UTF-8 in hexadecimal, whatever the
    // client's character set.
    const auto names = [] {
        return RunAsTestUser(QStringLiteral("SELECT HEX(name), COALESCE(HEX(place), 'NULL') FROM "
                                            "web_temperature1_names ORDER BY ID"))
            .split(u'\n', Qt::SkipEmptyParts);
    };
    const auto row = [](const QString& name, const QString& place) {
        return QString::fromLatin1(name.toUtf8().toHex().toUpper() + '\t' +
                                   (place.isEmpty() ? QByteArray("NULL") : place.toUtf8().toHex().toUpper()));
    };
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link});
    // Quotes, markup and a snowflake are text like any other.
    const QString name = QStringLiteral("Chambre <froide> 'n°1' ❄");
    const QString place = QStringLiteral("Cuisine, sous-sol");
    QVERIFY(RunUntil({QStringLiteral("--name"), name, QStringLiteral("--place"), place},
                     QStringLiteral("Name recorded")));
    QCOMPARE(names(), QStringList{row(name, place)});
    // The same name again, for a second cycle: nothing more.
    QVERIFY(RunUntil({QStringLiteral("--name"), name, QStringLiteral("--place"), place},
                     QStringLiteral("Server is connected\n----------\nINSERT")));
    QCOMPARE(names(), QStringList{row(name, place)});
    // Without a name the record keeps its last; a new one is a new row.
    QVERIFY(RunUntil({}, QStringLiteral("Server is connected\n----------\nINSERT")));
    QVERIFY(RunUntil({QStringLiteral("--name"), QStringLiteral("Chambre froide 2")},
                     QStringLiteral("Name recorded")));
    QCOMPARE(names(), (QStringList{row(name, place), row(QStringLiteral("Chambre froide 2"), {})}));
}
