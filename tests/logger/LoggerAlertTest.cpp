/*
 * Tests alerts at two levels. The first two tests call AlertRules directly with readings, quiet
 * times and cycle outcomes, so they need no process and no waiting. The other three run the logger
 * against a simulated thermometer and give it a shell script that appends to alerts.txt, which the
 * tests then read back. Those set up the server or option file and the simulator before
 * StartLogger, and wait with timeouts because polls, cycles and scripts run on their own time.
 */
#include "AlertRules.h"
#include "LoggerFixture.h"
#include "LoggingCycle.h"
#include "SimProcess.h"
#include "TestDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <vector>

// QTest::addColumn takes only types known to Qt's metatype system; the "events" column below holds
// this one.
Q_DECLARE_METATYPE(std::vector<AlertEvent>)

// The logger's alerts: the rules that raise them, and the operator's alert
// command run by the logger as a process of its own.
class LoggerAlertTest : public LoggerFixture {
    Q_OBJECT

private slots:
    void alertRulesRaiseEachChangeOnce();
    // QTest pairs this slot with the next by the _data suffix, so the two must be renamed
    // together.
    void aBandKeepsATemperatureNearAThresholdToOneEvent_data();
    void aBandKeepsATemperatureNearAThresholdToOneEvent();
    void alertsOncePerChangeInOrder();
    void aTemperatureHoveringAtTHAlertsOnce();
    void anAlertCommandThatHangsIsKilledAndPollingGoesOn();
};

void LoggerAlertTest::alertRulesRaiseEachChangeOnce()
{
    using enum AlertEvent;
    AlertRules rules;
    // Captures the rules by reference: the state one call ends in is where the next begins, so the
    // order of the checks below matters.
    const auto readings = [&rules](std::initializer_list<double> values) {
        std::vector<AlertEvent> events;
        for (const double value : values) {
            for (const AlertEvent event : rules.GoodReading(value, 30.0, 25.0))
                events.push_back(event);
        }
        return events;
    };
    // No "normal" at start; a run broken before its third poll raises
    // nothing; the thresholds themselves count as beyond them.
    QCOMPARE(readings({26, 27, 30, 30, 26, 30, 30, 30, 31}), std::vector{High});
    // Starts high, where the last call ended. The third 28.5 gives Normal, the third 25 gives Low,
    // and 24 is still low, so it adds nothing.
    QCOMPARE(readings({28.5, 28.5, 28.5, 25, 25, 25, 24}), (std::vector{Normal, Low}));
    // Unknown thresholds judge nothing.
    QVERIFY(rules.GoodReading(40, std::nullopt, 25.0).empty());

    QCOMPARE(rules.Quiet(std::chrono::seconds(29)), std::nullopt);
    QCOMPARE(rules.Quiet(std::chrono::seconds(30)), std::optional(Silent));
    QCOMPARE(rules.Quiet(std::chrono::seconds(90)), std::nullopt);
    // One reading is enough for Answering, while a temperature change takes three. The rules still
    // stand at low here, and a single 26 is too short a run to add Normal.
    QCOMPARE(rules.GoodReading(26, 30.0, 25.0), std::vector{Answering});

    const auto cycle = [&rules](CycleOutcome::Own own, int waiting) {
        CycleOutcome outcome;
        outcome.own = own;
        outcome.waiting = waiting;
        return rules.CycleEnded(outcome);
    };
    QCOMPARE(cycle(CycleOutcome::Own::Stored, 0), std::vector<AlertEvent>{});
    QCOMPARE(cycle(CycleOutcome::Own::Kept, 1), std::vector{DatabaseDown});
    // The database is already down, so only the backlog is new.
    QCOMPARE(cycle(CycleOutcome::Own::Kept, 13), std::vector{Backlog});
    // A stale reading is no news of the server.
    QCOMPARE(cycle(CycleOutcome::Own::NotTaken, 13), std::vector<AlertEvent>{});
    // With 12 waiting the backlog is over as well, which is why 13 raises it a second time on the
    // next line.
    QCOMPARE(cycle(CycleOutcome::Own::Stored, 12), std::vector{DatabaseUp});
    QCOMPARE(cycle(CycleOutcome::Own::Kept, 13), (std::vector{DatabaseDown, Backlog}));
    // The first cycle failing is news too.
    AlertRules fresh;
    CycleOutcome lost;
    lost.own = CycleOutcome::Own::Lost;
    QCOMPARE(fresh.CycleEnded(lost), std::vector{DatabaseDown});

    // A damaged table: once while it lasts, again after a sound cycle; a
    // cycle that reached no server says nothing of the table.
    CycleOutcome damaged = lost;
    damaged.serverReached = true;
    damaged.tableDamage = QStringLiteral("the table web_temperature1 needs REPAIR TABLE");
    CycleOutcome away = lost;
    CycleOutcome sound = damaged;
    sound.tableDamage.clear();
    // The lost cycle above already put these rules in the down state, and all the outcomes here
    // keep Own::Lost, so neither DatabaseDown nor DatabaseUp mixes with the table's event.
    QCOMPARE(fresh.CycleEnded(damaged), std::vector{TableDamaged});
    QVERIFY(fresh.CycleEnded(damaged).empty());
    QVERIFY(fresh.CycleEnded(away).empty());
    QVERIFY(fresh.CycleEnded(sound).empty());
    QCOMPARE(fresh.CycleEnded(damaged), std::vector{TableDamaged});
}

void LoggerAlertTest::aBandKeepsATemperatureNearAThresholdToOneEvent_data()
{
    using enum AlertEvent;
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("tl");
    QTest::addColumn<QList<double>>("temperatures"); // each held for three polls
    QTest::addColumn<std::vector<AlertEvent>>("events");
    // TH is 30 throughout.
    QTest::newRow("hovering half a degree either side of TH")
        << 1.0 << 25.0 << QList<double>{30.5, 29.5, 30.5, 29.5, 30, 29.5, 30.5} << std::vector{High};
    QTest::newRow("walking down from TH: normal only below 29")
        << 1.0 << 25.0 << QList<double>{28, 29, 30, 29.5, 29, 28.5, 29, 30}
        << std::vector{High, Normal, High};
    QTest::newRow("walking up from TL: normal only above 26")
        << 1.0 << 25.0 << QList<double>{25, 25.5, 26, 25, 26.5, 26, 25} << std::vector{Low, Normal, Low};
    QTest::newRow("no band: every crossing")
        << 0.0 << 25.0 << QList<double>{30, 29.5, 30} << std::vector{High, Normal, High};
    // With the full degree, high would end only below 29, which is already low, and no normal
    // could come between. With 0.5, 29.5 is still high and 29.4 is normal; on the way up 29.5 is
    // still low and 29.6 is normal.
    QTest::newRow("thresholds 1 degree apart: the band narrowed to 0.5")
        << 1.0 << 29.0 << QList<double>{30, 29.5, 29.4, 29, 29.5, 29.6}
        << std::vector{High, Normal, Low, Normal};
}

void LoggerAlertTest::aBandKeepsATemperatureNearAThresholdToOneEvent()
{
    QFETCH(double, band);
    QFETCH(double, tl);
    QFETCH(QList<double>, temperatures);
    QFETCH(std::vector<AlertEvent>, events);
    // New rules for each row, so no state leaks from one to the next.
    AlertRules rules(band);
    std::vector<AlertEvent> raised;
    for (const double celsius : temperatures) {
        // Repeats each temperature just often enough to count as a change, so a missing event is
        // due to the band and not to a short run.
        for (int poll = 0; poll < AlertRules::kPollsInARow; ++poll) {
            for (const AlertEvent event : rules.GoodReading(celsius, 30.0, tl))
                raised.push_back(event);
        }
    }
    QCOMPARE(raised, events);
}

void LoggerAlertTest::alertsOncePerChangeInOrder()
{
    // The server is away when the logger starts: its first cycle fails.
    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperatures", "26,31,27,24,27",
                                                     "--hold", "4", "--th", "30", "--tl", "25"});
    // The script writes one line per alert with fields split by "|": 0 the event, 1 the
    // temperature, 2 to 5 TH, TL, table and port, 6 the number waiting, 7 the time. The checks
    // below rely on these positions.
    StartLogger({QStringLiteral("--alert-command"),
                 AlertScript(QStringLiteral("echo \"$VORLANE_EVENT|$VORLANE_TEMPERATURE|$VORLANE_TH|"
                                            "$VORLANE_TL|$VORLANE_TABLE|$VORLANE_PORT|$VORLANE_WAITING|"
                                            "$VORLANE_TIME\" >> \"%1\"")
                                 .arg(m_dir->filePath(QStringLiteral("alerts.txt"))))});
    QTRY_VERIFY_WITH_TIMEOUT(Alerts().filter(QStringLiteral("database-down|")).size() == 1, 15000);
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    QTRY_VERIFY_WITH_TIMEOUT(Alerts().filter(QStringLiteral("database-up|")).size() == 1, 25000);
    // The second "normal" belongs to the last 27, so the thermometer is stopped only after every
    // temperature has had its alert.
    QTRY_VERIFY_WITH_TIMEOUT(Alerts().filter(QStringLiteral("normal|")).size() == 2, 30000);

    // The thermometer stops answering, and then answers again.
    ::kill(static_cast<pid_t>(m_sim->Pid()), SIGSTOP);
    // The stopped simulator still exists but answers nothing. Silence is raised after 30 s, hence
    // the long timeout.
    QTRY_VERIFY_WITH_TIMEOUT(Alerts().filter(QStringLiteral("silent|")).size() == 1, 40000);
    ::kill(static_cast<pid_t>(m_sim->Pid()), SIGCONT);
    QTRY_VERIFY_WITH_TIMEOUT(Alerts().filter(QStringLiteral("answering|")).size() == 1, 5000);
    // Leaves time for a surplus alert to be written before the lines are counted.
    QTest::qWait(1500);

    // Each kind's events once each and in order, whatever came between.
    const QStringList alerts = Alerts();
    // Database alerts may fall anywhere among the temperature ones, so order is compared only
    // within a group of kinds.
    const auto events = [&alerts](const QStringList& kinds) {
        QStringList seen;
        for (const QString& line : alerts) {
            if (kinds.contains(line.section(u'|', 0, 0)))
                seen << line.section(u'|', 0, 1);
        }
        return seen;
    };
    // Two for the database, four for the temperature, two for silence and answer; the 26 at the
    // start raises none.
    QCOMPARE(alerts.size(), 8);
    QCOMPARE(events({"high", "low", "normal"}), (QStringList{"high|31", "normal|27", "low|24", "normal|27"}));
    QCOMPARE(events({"database-down", "database-up"}).size(), 2);
    QCOMPARE(events({"database-down", "database-up"}).first().section(u'|', 0, 0),
             QStringLiteral("database-down"));
    QCOMPARE(events({"silent", "answering"}).first().section(u'|', 0, 0), QStringLiteral("silent"));
    const QStringList high = alerts.filter(QStringLiteral("high|")).first().split(u'|');
    QCOMPARE(high.mid(2, 4), (QStringList{"30", "25", "web_temperature1", m_link}));
    // The time must carry a numeric offset such as +01:00; a bare local time or a "Z" fails.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
            .match(high.at(7))
            .hasMatch(),
        qPrintable(high.at(7)));
}

void LoggerAlertTest::aTemperatureHoveringAtTHAlertsOnce()
{
    // TH and TL one degree apart: the band of 1 °C narrowed to half of it,
    // so 29.5 °C is still high.
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperatures",
                                                     "30.5,29.5,30.5,29.5,30.5,29.5,30", "--hold", "3",
                                                     "--th", "30", "--tl", "29"});
    StartLogger({QStringLiteral("--alert-command"),
                 AlertScript(QStringLiteral("echo \"$VORLANE_EVENT\" >>'%1'")
                                 .arg(m_dir->filePath(QStringLiteral("alerts.txt"))))});
    QVERIFY(WaitForOutput(QStringLiteral("Alerts: TH and TL are 1 °C apart, so \"normal\" is raised 0,5 °C"),
                          10000));
    // Seven temperatures at a hold of 3 come to 21, so 25 requests go beyond the list.
    QVERIFY(m_sim->WaitForRequests(25, 30000));
    QTest::qWait(500);
    // Compares the whole list, so a "normal" or a second "high" fails the test.
    QCOMPARE(Alerts(), QStringList{QStringLiteral("high")});
}

void LoggerAlertTest::anAlertCommandThatHangsIsKilledAndPollingGoesOn()
{
    // No server on this port: the first cycle raises database-down.
    QFile options(m_optionFile);
    QVERIFY(options.open(QIODevice::WriteOnly | QIODevice::Truncate));
    options.write("[client]\nhost=127.0.0.1\nport=1\n");
    options.close();
    // 21.5 °C above TH 15 °C: "high" follows and waits behind it.
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    const QString childPid = m_dir->filePath(QStringLiteral("child.pid"));
    // For database-down the script starts a background sleep, notes its process ID and waits, so
    // it hangs with a child of its own. For any other event it exits at once.
    StartLogger({QStringLiteral("--alert-command"),
                 AlertScript(QStringLiteral("echo \"$VORLANE_EVENT\" >>'%1'\n"
                                            "[ \"$VORLANE_EVENT\" = database-down ] || exit 0\n"
                                            "sleep 60 &\necho $! >'%2'\nwait")
                                 .arg(m_dir->filePath(QStringLiteral("alerts.txt")), childPid))});
    QVERIFY(WaitForOutput(QStringLiteral("Close"), 10000));
    // Counted before the wait for the kill message, so the difference covers the time the script
    // hung.
    const auto polled = m_sim->Requests().size();
    QVERIFY(WaitForOutput(QStringLiteral("Alert database-down: "), 15000));
    QVERIFY2(Output().contains(QStringLiteral("still ran after 10 s and was killed")), qPrintable(Output()));
    // Polled all along, once a second.
    QVERIFY(m_sim->Requests().size() >= polled + 8);
    QCOMPARE(m_logger.state(), QProcess::Running);
    // What the script started died with it, and the alert behind it ran.
    QFile pidFile(childPid);
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const QString stat =
        QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pidFile.readAll().trimmed()));
    // A killed process stays in /proc as a zombie until it is reaped, so state Z, the field after
    // the name's closing parenthesis, counts as dead too.
    QTRY_VERIFY_WITH_TIMEOUT(
        !QFile::exists(stat) ||
            [&stat] {
                QFile file(stat);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains(") Z ");
            }(),
        2000);
    // "high" gets its turn only once the hung command is gone, hence the fixed order.
    QTRY_COMPARE_WITH_TIMEOUT(Alerts(), (QStringList{"database-down", "high"}), 5000);
}

QTEST_GUILESS_MAIN(LoggerAlertTest)
#include "LoggerAlertTest.moc"
