// The temperature poll's round trip through the program's own path (request
// exchange, serial component, notification, decode) beside a bare blocking
// write/read loop, both against the simulator on a pseudo-terminal.

#include "BenchStats.h"
#include "ComPortLink.h"
#include "RequestExchange.h"
#include "TComPort.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>

namespace {

// Stands in for the ITimer that RequestExchange takes: it reports itself disabled and ignores
// SetEnabled, so the loop in ProgramPath alone decides when a poll goes out.
class NoTimer : public ITimer {
public:
    [[nodiscard]] bool Enabled() const override { return false; }
    void SetEnabled(bool) override {}
};

// Blocks until the simulator has printed one whole line, then returns that line without its first
// four characters as the path both sides open.
QString StartSimulator(QProcess& sim)
{
    sim.start(QStringLiteral(VORLANE_SIM_PATH), {});
    sim.waitForStarted();
    while (!sim.canReadLine())
        sim.waitForReadyRead(100);
    // Trimming comes before the cut, so the four characters are counted from the first one that is
    // not white space.
    return QString::fromUtf8(sim.readLine()).trimmed().mid(4);
}

using Stopwatch = std::chrono::steady_clock;

std::vector<std::chrono::nanoseconds> ProgramPath(const QString& path, int exchanges)
{
    TComPort port;
    ComPortSettings settings;
    settings.port = path;
    port.SetSettings(settings);
    port.SetConnected(true);
    ComPortLink link(port);
    NoTimer timer;
    RequestExchange exchange(link, timer, FormatSettings{});
    QEventLoop loop;
    // A reply may arrive in several notifications, so each one is handed to the exchange and the
    // loop ends only once no request is pending.
    QObject::connect(&port, &TComPort::RxChar, &port, [&](int count) {
        exchange.BytesArrived(count);
        if (!exchange.State().AnyPending())
            loop.quit();
    });
    std::vector<std::chrono::nanoseconds> samples;
    for (int i = 0; i < exchanges; ++i) {
        const auto start = Stopwatch::now();
        exchange.SendTemperaturePoll();
        loop.exec();
        samples.push_back(Stopwatch::now() - start);
    }
    return samples;
}

std::vector<std::chrono::nanoseconds> BarePath(const QString& path, int exchanges)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    // In the terminal's default line mode a read would wait for a newline and some bytes would be
    // translated; raw mode passes the binary poll and reply through unchanged.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const std::array<std::uint8_t, 3> poll{0xAA, 0x00, 0x00};
    std::vector<std::chrono::nanoseconds> samples;
    for (int i = 0; i < exchanges; ++i) {
        const auto start = Stopwatch::now();
        if (::write(fd, poll.data(), poll.size()) != 3)
            break;
        std::array<std::uint8_t, 2> reply{};
        std::size_t got = 0;
        // One read may return a single byte; got then becomes 1 and the next read asks for the one
        // byte left.
        while (got < reply.size()) {
            const ssize_t n = ::read(fd, reply.data() + got, reply.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        samples.push_back(Stopwatch::now() - start);
    }
    ::close(fd);
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 3000;
    QProcess sim;
    const QString path = StartSimulator(sim);
    // BarePath closes its descriptor before ProgramPath opens the same path, so the two never
    // compete for the simulator's replies.
    const auto bare = BarePath(path, exchanges);
    const auto program = ProgramPath(path, exchanges);
    sim.terminate();
    sim.waitForFinished();
    // The 5 bytes are the 3 of the poll and the 2 of the reply; at 10 bits each on the line, 50 /
    // 9600 s is 5208 us.
    std::printf("poll round trip over a pseudo-terminal, %d exchanges each "
                "(9600 baud on a real line: 5 bytes take 5208 us)\n",
                exchanges);
    PrintComparison("poll", MedianMicros(program), MedianMicros(bare));
    return 0;
}
