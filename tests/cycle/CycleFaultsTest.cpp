#include "LoggingCycle.h"
#include "TcpRelay.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using Stopwatch = std::chrono::steady_clock;

class Lines : public IActivityList {
public:
    QStringList lines;
    void Append(const QString& line) override { lines << line; }
};

QString Env(const char* name) { return QString::fromUtf8(std::getenv(name)); }

ConnectionParams Server()
{
    return {QStringLiteral("127.0.0.1"), QStringLiteral("vorlane"), Env("VORLANE_TEST_DB_PASSWORD"),
            QStringLiteral("vorlane")};
}

// One cycle, with whether it stored its row and how long it took.
struct Outcome {
    bool stored;
    std::chrono::seconds took;
    QString first;
};

Outcome Cycle(LoggingCycle& cycle, Lines& list)
{
    list.lines.clear();
    const auto start = Stopwatch::now();
    cycle.Run(Server(), QStringLiteral("21,5"), true);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Stopwatch::now() - start);
    const bool stored = list.lines.size() > 8 && list.lines[7].startsWith(QStringLiteral("INSERT"));
    return {stored, took, list.lines.value(0)};
}

TEST(StoreFaults, StalledAndKilledServerEveryCycleEndsAndRowsMatchCycles)
{
    Lines list;
    LoggingCycle cycle(list);
    int good = 0;
    ASSERT_TRUE(Cycle(cycle, list).stored);
    const int before = StoredRows();

    // A server that accepts and then never answers: the time-outs end it.
    const auto server = static_cast<pid_t>(TestServerPid());
    ASSERT_GT(server, 0);
    ::kill(server, SIGSTOP);
    const Outcome stalled = Cycle(cycle, list);
    ::kill(server, SIGCONT);
    EXPECT_FALSE(stalled.stored);
    EXPECT_NE(stalled.first, QStringLiteral("Server is connected"));
    EXPECT_LE(stalled.took.count(), 45);
    EXPECT_EQ(list.lines.mid(list.lines.size() - 3), (QStringList{"Close", "----------", ""}));

    // Between cycles: gone, then back.
    good += Cycle(cycle, list).stored;
    ASSERT_TRUE(ControlTestServer(QStringLiteral("halt")));
    const Outcome down = Cycle(cycle, list);
    EXPECT_FALSE(down.stored);
    EXPECT_TRUE(down.first.contains(QStringLiteral("Can't connect")));
    ASSERT_TRUE(ControlTestServer(QStringLiteral("resume")));

    // During a cycle: the server dies while the cycle waits on it.
    const auto again = static_cast<pid_t>(TestServerPid());
    ::kill(again, SIGSTOP);
    std::thread killer([again] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ::kill(again, SIGKILL);
    });
    const Outcome killed = Cycle(cycle, list);
    killer.join();
    EXPECT_FALSE(killed.stored);
    EXPECT_LE(killed.took.count(), 10);
    ASSERT_TRUE(RestartTestServer());

    const Outcome back = Cycle(cycle, list);
    EXPECT_TRUE(back.stored) << back.first.toStdString();
    good += back.stored;
    EXPECT_EQ(StoredRows(), before + good);
}

// A thousand cycles, each cancelled at a moment of its own (before the
// socket exists, during the login, during a statement, after the end) and
// cancelled again and again until it ends, as the worker does: every cycle
// ends, and a connection is never shut down after the library let go of it
// (the sanitizer pass runs this too).
TEST(StoreStress, CyclesCancelledAtRandomMomentsAlwaysEndCleanly)
{
    (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
    const auto port = static_cast<std::uint16_t>(qEnvironmentVariableIntValue("MYSQL_TCP_PORT"));
    TcpRelay relay(port, TcpRelay::Mode::Forward, "never");
    ASSERT_TRUE(relay.Listening());
    ConnectionParams params = Server();
    params.host = QStringLiteral("127.0.0.2");

    Lines list;
    LoggingCycle cycle(list);
    ServerCancel cancel;
    cycle.SetCancel(&cancel);
    // The moments spread over a little more than one whole cycle as this
    // machine runs it, so they fall before, inside and after cycles on a
    // fast machine and a slow one alike.
    const auto timedStart = Stopwatch::now();
    for (int i = 0; i < 5; ++i)
        (void)cycle.Run(params, QStringLiteral("21"), false);
    const auto cycleMicros =
        std::chrono::duration_cast<std::chrono::microseconds>(Stopwatch::now() - timedStart) / 5;
    const auto spread = static_cast<std::uint32_t>(std::max<std::int64_t>(cycleMicros.count() * 5 / 4, 200));
    std::mt19937 moments(2026);
    int cancelled = 0;
    for (int i = 0; i < 1000; ++i) {
        cancel.Reset();
        list.lines.clear();
        std::atomic<bool> ended = false;
        std::thread running([&] {
            (void)cycle.Run(params, QStringLiteral("21"), false);
            ended = true;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(moments() % spread));
        const auto start = Stopwatch::now();
        while (!ended) {
            cancel.Cancel();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ASSERT_LT(Stopwatch::now() - start, std::chrono::seconds(5)) << "cycle " << i << " did not end";
        }
        running.join();
        ASSERT_EQ(list.lines.value(list.lines.size() - 3), QStringLiteral("Close")) << "cycle " << i;
        cancelled += !list.lines.contains(QStringLiteral("Server is connected")) ||
                     list.lines.filter(QStringLiteral("Lost connection")).size() > 0;
    }
    // The moments did fall before and inside cycles, not only after them.
    EXPECT_GT(cancelled, 100);
}

} // namespace
