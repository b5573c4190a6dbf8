// How long the window's event loop waits while logging cycles run: the
// worst lateness of a 10 ms timer on the window's thread during cycles
// against (a) the local server, (b) the same server stalled (SIGSTOP) and
// (c) a listener that accepts the connection and never answers, each beside
// the same loop over the same time with no cycle running.
//   bench_stall SERVER_PID_FILE

#include "BenchStats.h"
#include "EventLoopLateness.h"
#include "Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

namespace {

using namespace std::chrono_literals;

// Accepts connections on 127.0.0.3 and never says a word.
class SilentListener {
public:
    explicit SilentListener(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.3", &address.sin_addr);
        ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
    }
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

private:
    int m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
};

void Report(const char* what, double withCycles, double idle)
{
    PrintComparison(what, withCycles, idle, "ms");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QFile pidFile(QString::fromLocal8Bit(argc > 1 ? argv[1] : ""));
    const pid_t server = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toInt() : 0;
    QTemporaryDir journal;
    TForm1 form(nullptr, nullptr, journal.path());
    const auto type = [&form](const char* box, const QString& text) {
        form.findChild<QLineEdit*>(QString::fromLatin1(box))->setText(text);
    };
    type("Edit_user", QStringLiteral("vorlane"));
    type("Edit_password", qEnvironmentVariable("VORLANE_BENCH_DB_PASSWORD"));
    type("Edit_database", QStringLiteral("vorlane"));

    // (a) back-to-back cycles against the local server for two seconds.
    type("Edit_host", QStringLiteral("127.0.0.1"));
    QObject::connect(&form.Cycles(), &CycleWorker::Finished, &form, [&form] {
        if (form.property("repeat").toBool())
            form.Timer3Timer();
    });
    form.setProperty("repeat", true);
    const double normal = WorstLateness(2s, [&form] { form.Button_connexion_bddClick(); });
    form.setProperty("repeat", false);
    const double normalIdle = WorstLateness(2s);

    // (b) the server frozen for the whole cycle, which ends on its time-out.
    ::kill(server, SIGSTOP);
    const double stalled = WorstLateness(11s, [&form] { form.Timer3Timer(); });
    ::kill(server, SIGCONT);
    const double stalledIdle = WorstLateness(11s);

    // (c) a listener that never answers the handshake.
    SilentListener silent(static_cast<std::uint16_t>(qEnvironmentVariableIntValue("MYSQL_TCP_PORT")));
    type("Edit_host", QStringLiteral("127.0.0.3"));
    QEventLoop settle;
    QTimer::singleShot(12s, &settle, &QEventLoop::quit);
    if (form.Cycles().Busy())
        settle.exec();
    const double mute = WorstLateness(11s, [&form] { form.Timer3Timer(); });
    const double muteIdle = WorstLateness(11s);

    std::printf("window event loop, worst lateness of a 10 ms timer during logging cycles (goal: 20 ms)\n");
    Report("loop wait, server ok", normal, normalIdle);
    Report("loop wait, stalled", stalled, stalledIdle);
    Report("loop wait, mute peer", mute, muteIdle);
    return 0;
}
