#include "EComPort.h"
#include "FakesForPty.h"
#include "SimProcess.h"
#include "TComPort.h"

#include <QSignalSpy>
#include <QTest>

#include <array>
#include <ctime>

class TComPortTest : public QObject {
    Q_OBJECT

private slots:
    void openingAMissingPortThrowsWithTheSystemErrorNumber();
    void comNamesMapToSerialDevices();
    void pollAndReplyOverAPseudoTerminal();
    void notificationsNeverNest();
    void splitReplyAndStrayByteOverAPseudoTerminal();
    void vanishedDeviceMakesWritesFail();
};

namespace {

TComPort* OpenOn(const QString& path, QObject* parent)
{
    auto* port = new TComPort(parent);
    ComPortSettings settings = port->Settings();
    settings.port = path;
    port->SetSettings(settings);
    port->SetConnected(true);
    return port;
}

const std::array<std::uint8_t, 3> kPoll{0xAA, 0x00, 0x00};

} // namespace

void TComPortTest::openingAMissingPortThrowsWithTheSystemErrorNumber()
{
    TComPort port;
    QSignalSpy connection(&port, &TComPort::ConnectionChanged);
    ComPortSettings settings;
    settings.port = QStringLiteral("/dev/vorlane-no-such-port");
    port.SetSettings(settings);
    try {
        port.SetConnected(true);
        QFAIL("no error");
    } catch (const EComPort& error) {
        QCOMPARE(error.Message(), QStringLiteral("Unable to open com port (win error code: 2)"));
    }
    QVERIFY(!port.Connected());
    QCOMPARE(connection.count(), 0);
}

void TComPortTest::comNamesMapToSerialDevices()
{
    QCOMPARE(TComPort::SystemLocation(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(TComPort::SystemLocation(QStringLiteral("com12")), QStringLiteral("/dev/ttyS11"));
    QCOMPARE(TComPort::SystemLocation(QStringLiteral("/dev/pts/4")), QStringLiteral("/dev/pts/4"));
    QCOMPARE(TComPort::SystemLocation(QStringLiteral("COM0")), QStringLiteral("COM0"));
}

void TComPortTest::pollAndReplyOverAPseudoTerminal()
{
    SimProcess sim;
    QVERIFY(!sim.Path().isEmpty());
    QObject owner;
    TComPort* port = OpenOn(sim.Path(), &owner);
    QVERIFY(port->Connected());

    QSignalSpy rx(port, &TComPort::RxChar);
    QSignalSpy txStarted(port, &TComPort::TxStarted);
    QSignalSpy txEmpty(port, &TComPort::TxEmpty);
    QSignalSpy rxEmpty(port, &TComPort::RxEmpty);
    std::array<std::uint8_t, 8> reply{};
    connect(port, &TComPort::RxChar, port, [&](int count) { port->Read(reply.data(), count); });

    port->Write(kPoll.data(), 3);
    QCOMPARE(txStarted.count(), 1);
    QCOMPARE(txEmpty.count(), 1);
    QTRY_VERIFY(rx.count() >= 1);
    QCOMPARE(reply[0], 0x00);
    QCOMPARE(reply[1], 0x2B); // 21.5 °C
    QVERIFY(rxEmpty.count() >= 1);
    QCOMPARE(sim.Requests(), QStringList{QStringLiteral("AA 00 00")});

    QSignalSpy connection(port, &TComPort::ConnectionChanged);
    port->SetConnected(false);
    QCOMPARE(connection.count(), 1);
    QCOMPARE(connection.at(0).at(0).toBool(), false);
}

void TComPortTest::notificationsNeverNest()
{
    SimProcess sim;
    QObject owner;
    TComPort* port = OpenOn(sim.Path(), &owner);
    int depth = 0;
    int deepest = 0;
    int bytes = 0;
    connect(port, &TComPort::RxChar, port, [&](int count) {
        deepest = std::max(deepest, ++depth);
        std::array<std::uint8_t, 64> buffer{};
        bytes += port->Read(buffer.data(), std::min<int>(count, buffer.size()));
        if (bytes <= 2) {
            // Like a modal box: the event loop runs while more replies come.
            port->Write(kPoll.data(), 3);
            QTest::qWait(300);
        }
        --depth;
    });
    port->Write(kPoll.data(), 3);
    QTRY_COMPARE(bytes, 4);
    QCOMPARE(deepest, 1);
}

void TComPortTest::splitReplyAndStrayByteOverAPseudoTerminal()
{
    SimProcess sim({QStringLiteral("--split"), QStringLiteral("60"), QStringLiteral("--extra-byte")});
    QObject owner;
    TComPort* port = OpenOn(sim.Path(), &owner);
    PtyLink link(*port);

    // Each answer comes as three single bytes: two for the reply and a
    // stray one after it, which the next request must discard.
    for (int poll = 0; poll < 3; ++poll) {
        link.exchange.SendTemperaturePoll();
        QTRY_VERIFY(!link.exchange.State().AnyPending());
        QCOMPARE(link.exchange.State().Temperature, 21.5);
        QTest::qWait(150); // let the stray byte arrive
    }
    QCOMPARE(link.exchange.State().ReceptionMark, QStringLiteral("*"));
    QVERIFY(link.messages.shown.empty());
}

void TComPortTest::vanishedDeviceMakesWritesFail()
{
    auto sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--vanish-after"), QStringLiteral("1")});
    QObject owner;
    TComPort* port = OpenOn(sim->Path(), &owner);
    port->Write(kPoll.data(), 3);
    QVERIFY(sim->WaitForExit());
    // A hung-up line must not keep the event loop spinning.
    const auto cpuBefore = std::clock();
    QTest::qWait(1000);
    QVERIFY2(std::clock() - cpuBefore < CLOCKS_PER_SEC / 4, "busy while the line is down");
    try {
        port->Write(kPoll.data(), 3);
        QFAIL("no error");
    } catch (const EComPort& error) {
        QCOMPARE(error.Message(), QStringLiteral("WriteFile function failed (win error code: 5)"));
    }
    QVERIFY(port->Connected());
    port->SetConnected(false);
}

QTEST_MAIN(TComPortTest)
#include "TComPortTest.moc"
