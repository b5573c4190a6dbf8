#include "FakesForPty.h"
#include "SimProcess.h"
#include "TComPort.h"

#include <QTest>
#include <QTimer>

// A misbehaving device for its first requests, then a healthy one: the
// readings must resume at once, without a crash or a box.
class DeviceFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void readingsResumeAfterFaults_data();
    void readingsResumeAfterFaults();
};

void DeviceFaultsTest::readingsResumeAfterFaults_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::newRow("silent") << QStringList{QStringLiteral("--silent")};
    QTest::newRow("garbage") << QStringList{QStringLiteral("--garbage")};
    QTest::newRow("late") << QStringList{QStringLiteral("--delay"), QStringLiteral("250")};
    QTest::newRow("single bytes") << QStringList{QStringLiteral("--split"), QStringLiteral("40")};
    QTest::newRow("added bytes") << QStringList{QStringLiteral("--extra-byte")};
}

void DeviceFaultsTest::readingsResumeAfterFaults()
{
    QFETCH(QStringList, fault);
    constexpr int kFaultyRequests = 6;
    SimProcess sim(fault + QStringList{QStringLiteral("--faults-for"), QString::number(kFaultyRequests),
                                       QStringLiteral("--temperature"), QStringLiteral("-10.5")});
    QVERIFY(!sim.Path().isEmpty());
    TComPort port;
    ComPortSettings settings;
    settings.port = sim.Path();
    port.SetSettings(settings);
    port.SetConnected(true);
    PtyLink link(port);

    // Timer1's polls, faster than in the window to keep the test short.
    QTimer ticks;
    ticks.setInterval(150);
    connect(&ticks, &QTimer::timeout, &ticks, [&] { link.exchange.SendTemperaturePoll(); });
    ticks.start();
    QVERIFY(sim.WaitForRequests(kFaultyRequests + 1, 10000));

    // The first good answer is handled within a poll or two.
    link.exchange.State().Temperature = 0.0;
    QTRY_COMPARE_WITH_TIMEOUT(link.exchange.State().Temperature, -10.5, 2000);
    const QString mark = link.exchange.State().ReceptionMark;
    QTRY_VERIFY_WITH_TIMEOUT(link.exchange.State().ReceptionMark != mark, 2000);
    ticks.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!link.exchange.State().AnyPending(), 1000);
    QCOMPARE(link.exchange.State().Temperature, -10.5);
    QVERIFY(link.messages.shown.empty());
}

QTEST_MAIN(DeviceFaultsTest)
#include "DeviceFaultsTest.moc"
