/*
 * Drives the serial port against a simulated device on a pseudo terminal, and times how the two
 * lamps light and go dark. Most port tests start a simulator, open a port on its path, write a
 * poll and let the event loop run until the answer is notified. Command line options make the
 * simulator slow, split its answers or vanish. Port errors arrive as exceptions whose text holds
 * the system's error number. The lamp test needs no device: it logs paint events and compares
 * their times.
 */
#include "TComPort.h"
#include "EComPort.h"
#include "FakesForPty.h"
#include "SimProcess.h"
#include "TComLed.h"

#include <QSignalSpy>
#include <QTest>

#include <array>
#include <chrono>
#include <ctime>
#include <vector>

// Qt Test finds the tests through the meta-object, so a new one must be declared among the private
// slots to run at all.
class TComPortTest : public QObject {
    Q_OBJECT

private slots:
    void openingAMissingPortThrowsWithTheSystemErrorNumber();
    void comNamesMapToSerialDevices();
    void pollAndReplyOverAPseudoTerminal();
    void notificationsNeverNest();
    void anAnswerLeftOnTheLineBeforeOpeningIsNotRead();
    void splitReplyAndStrayByteOverAPseudoTerminal();
    void vanishedDeviceMakesWritesFail();
    void shortFlashesAreHeldThenPutOutTogether();
};

namespace {

// Returns an open port owned by the parent, which deletes it. The path must be set before
// connecting, and the other settings keep the port's own defaults. An open that fails leaves
// through the exception from SetConnected.
TComPort* OpenOn(const QString& path, QObject* parent)
{
    auto* port = new TComPort(parent);
    ComPortSettings settings = port->Settings();
    settings.port = path;
    port->SetSettings(settings);
    port->SetConnected(true);
    return port;
}

// The request the simulator answers with two bytes, 0x00 and 0x2B unless told otherwise.
const std::array<std::uint8_t, 3> kPoll{0xAA, 0x00, 0x00};

// When each watched widget was painted.
class PaintLog : public QObject {
public:
    using Clock = TComLed::Clock;

    // The widget's paint times in the order they happened, so the last one is its latest look.
    std::vector<Clock::time_point> Of(QObject* widget) const
    {
        std::vector<Clock::time_point> times;
        for (const auto& [painted, when] : m_paints) {
            if (painted == widget)
                times.push_back(when);
        }
        return times;
    }

protected:
    // Runs before the widget handles the event, so the time is that of the paint's start.
    // Returning false lets the event go on; true would keep the lamp from being painted.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_paints.emplace_back(watched, Clock::now());
        return false;
    }

private:
    std::vector<std::pair<QObject*, Clock::time_point>> m_paints;
};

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
        // 2 is ENOENT, the system's number for a missing file, set into the message's fixed
        // wording.
        QCOMPARE(error.Message(), QStringLiteral("Unable to open com port (win error code: 2)"));
    }
    QVERIFY(!port.Connected());
    // An open that failed must not announce a change: the port was closed before and still is.
    QCOMPARE(connection.count(), 0);
}

void TComPortTest::comNamesMapToSerialDevices()
{
    // COM numbers start at 1 and the devices at 0, so COM12 is ttyS11, in capitals or not. COM0
    // would give -1 and is passed through unchanged, as is a path.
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

    // The spies must be in place before the write: both sending signals are expected by the time
    // Write returns, with no event loop run in between.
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
    // 0x2B is 43, twice the temperature.
    QCOMPARE(reply[1], 0x2B); // 21.5 °C
    QVERIFY(rxEmpty.count() >= 1);
    QCOMPARE(sim.Requests(), QStringList{QStringLiteral("AA 00 00")});

    // Made after the port was opened, so it counts the closing alone.
    QSignalSpy connection(port, &TComPort::ConnectionChanged);
    port->SetConnected(false);
    QCOMPARE(connection.count(), 1);
    QCOMPARE(connection.at(0).at(0).toBool(), false);
}

void TComPortTest::anAnswerLeftOnTheLineBeforeOpeningIsNotRead()
{
    // A program asks and closes the port before the device answers: the
    // answer waits on the line for whoever opens it next.
    SimProcess sim({QStringLiteral("--delay"), QStringLiteral("300")});
    QObject owner;
    TComPort* first = OpenOn(sim.Path(), &owner);
    first->Write(kPoll.data(), 3);
    // The request must have reached the device before the port closes, or there would be no late
    // answer to leave behind.
    QVERIFY(sim.WaitForRequests(1));
    first->SetConnected(false);
    // Longer than the device's 300 ms delay, so the answer is on the line before the next port
    // opens.
    QTest::qWait(700);

    TComPort* next = OpenOn(sim.Path(), &owner);
    QSignalSpy rx(next, &TComPort::RxChar);
    QTest::qWait(500);
    QCOMPARE(rx.count(), 0);
    // Its own request gets its own answer.
    std::array<std::uint8_t, 8> reply{};
    int bytes = 0;
    // The answer may come in pieces, so each read goes in behind the bytes already there.
    connect(next, &TComPort::RxChar, next,
            [&](int count) { bytes += next->Read(reply.data() + bytes, count); });
    next->Write(kPoll.data(), 3);
    // Exactly two: four would mean that the old answer was read along with the new one.
    QTRY_COMPARE(bytes, 2);
    QCOMPARE(reply[1], 0x2B);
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
        // Counts how many calls of this handler are running at once. A notification sent from
        // inside the wait below would raise it to 2.
        deepest = std::max(deepest, ++depth);
        std::array<std::uint8_t, 64> buffer{};
        bytes += port->Read(buffer.data(), std::min<int>(count, buffer.size()));
        // True for the first reply, which brings the count to 2; the second brings it to 4, so the
        // polling ends.
        if (bytes <= 2) {
            // Like a modal box: the event loop runs while more replies come.
            port->Write(kPoll.data(), 3);
            // Runs the event loop long enough for the second reply to arrive while this call has
            // not yet returned. It has to be held back, then notified afterwards, or the count
            // would never reach 4.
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
        // Two bytes complete the reply, so the request is done before the stray byte is in.
        QTRY_VERIFY(!link.exchange.State().AnyPending());
        // Were the stray byte kept, the next reply would be read one byte off and give another
        // temperature.
        QCOMPARE(link.exchange.State().Temperature, 21.5);
        QTest::qWait(150); // let the stray byte arrive
    }
    QCOMPARE(link.exchange.State().ReceptionMark, QStringLiteral("*"));
    QVERIFY(link.messages.shown.empty());
}

void TComPortTest::vanishedDeviceMakesWritesFail()
{
    auto sim =
        std::make_unique<SimProcess>(QStringList{QStringLiteral("--vanish-after"), QStringLiteral("1")});
    QObject owner;
    TComPort* port = OpenOn(sim->Path(), &owner);
    port->Write(kPoll.data(), 3);
    // Once the simulator has exited, its end of the pseudo terminal is closed and the line hangs
    // up.
    QVERIFY(sim->WaitForExit());
    // A hung-up line must not keep the event loop spinning.
    const auto cpuBefore = std::clock();
    QTest::qWait(1000);
    // std::clock counts processor time, not time passed. A loop woken again and again by the dead
    // line would use up most of the second waited; a quarter is allowed.
    QVERIFY2(std::clock() - cpuBefore < CLOCKS_PER_SEC / 4, "busy while the line is down");
    try {
        port->Write(kPoll.data(), 3);
        QFAIL("no error");
    } catch (const EComPort& error) {
        // 5 is EIO, what the system answers to a write on a line that has hung up.
        QCOMPARE(error.Message(), QStringLiteral("WriteFile function failed (win error code: 5)"));
    }
    // A write that fails does not close the port; that is left to the caller.
    QVERIFY(port->Connected());
    port->SetConnected(false);
}

void TComPortTest::shortFlashesAreHeldThenPutOutTogether()
{
    using namespace std::chrono_literals;
    using Clock = TComLed::Clock;
    QWidget panel;
    auto* tx = new TComLed(&panel);
    auto* rx = new TComLed(&panel);
    tx->setGeometry(0, 0, 25, 25);
    rx->setGeometry(0, 30, 25, 25);
    PaintLog log;
    // Set before the panel is shown, so that the first paints are logged too.
    tx->installEventFilter(&log);
    rx->installEventFilter(&log);
    panel.show();
    // A window not yet on screen gets no paint events, and the times below would be missing.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // A poll goes out and its reply comes back 20 ms later; each flash lasts
    // only as long as its write or read. Flashes end on a 50 ms beat: the pair
    // starts early in a beat so that both end on the same one, and a run the
    // scheduler delayed past that is tried again.
    const auto intoBeat = [] { return Clock::now().time_since_epoch() % 50ms; };
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Starting at 24 ms, say, the first lamp must stay lit until 104 ms at least and goes out
        // on the beat at 150. The second starts near 44 ms, may go out from 124 ms on, and meets
        // the same beat. Starting before 20 ms, the first would already be due at 100.
        while (intoBeat() < 22ms || intoBeat() > 26ms)
            QTest::qWait(1);
        const auto txStart = Clock::now();
        const auto beat = txStart - txStart.time_since_epoch() % 50ms;
        tx->SetLit(true);
        tx->SetLit(false);
        QTest::qWait(20);
        const auto rxStart = Clock::now();
        rx->SetLit(true);
        rx->SetLit(false);
        // Both were switched off at once after being lit, yet they still show: the flash is held.
        QVERIFY(tx->Shown());
        QVERIFY(rx->Shown());
        QTRY_VERIFY_WITH_TIMEOUT(!tx->Shown() && !rx->Shown(), 1000);
        // Leaves time for the last repaint, which may come after the state has changed.
        QTest::qWait(50);
        // With 80 ms to hold, a second flash begun after 70 ms would miss the beat at 150 and end
        // at 200. The limit keeps 2 ms in hand, and a later start says nothing about the lamps.
        if (rxStart - beat > 68ms)
            continue;

        const auto txPaints = log.Of(tx);
        const auto rxPaints = log.Of(rx);
        QVERIFY(!txPaints.empty() && !rxPaints.empty());
        // The log also holds the paints of earlier attempts, but the last one is from this run,
        // when the lamp went dark.
        const auto txDark = txPaints.back();
        const auto rxDark = rxPaints.back();
        QVERIFY(txDark - txStart >= 80ms);
        QVERIFY(rxDark - rxStart >= 80ms);
        QVERIFY(rxDark - txDark < 3ms); // one wake-up for both
        return;
    }
    QFAIL("every attempt was delayed past its beat");
}

QTEST_MAIN(TComPortTest)
#include "TComPortTest.moc"
