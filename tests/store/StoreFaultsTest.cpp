/*
 * Runs whole logging cycles against the private test server while it is frozen, stopped or killed,
 * and checks that they end in bounded time and show whether the row was stored. Cycle reads the
 * outcome from the lines the cycle appends to the list. In the end the table's growth must equal
 * the number of cycles that reported a stored row.
 */
#include "LoggingCycle.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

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
    const auto start = Clock::now();
    cycle.Run(Server(), QStringLiteral("21,5"), true);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    // A stored row shows as an INSERT in the eighth line; the size check comes first so that index
    // 7 exists.
    const bool stored = list.lines.size() > 8 && list.lines[7].startsWith(QStringLiteral("INSERT"));
    return {stored, took, list.lines.value(0)};
}

TEST(StoreFaults, StalledAndKilledServerEveryCycleEndsAndRowsMatchCycles)
{
    Lines list;
    LoggingCycle cycle(list);
    int good = 0;
    ASSERT_TRUE(Cycle(cycle, list).stored);
    // Counted after the first cycle, so that its row belongs to the baseline and not to good.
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
    // The server is already frozen, so the cycle is left waiting until SIGKILL comes two seconds
    // later; SIGKILL ends a stopped process too.
    std::thread killer([again] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ::kill(again, SIGKILL);
    });
    const Outcome killed = Cycle(cycle, list);
    killer.join();
    EXPECT_FALSE(killed.stored);
    // Far below the 45 seconds above: the kernel closes a dead server's sockets, which ends the
    // wait without a time-out.
    EXPECT_LE(killed.took.count(), 10);
    ASSERT_TRUE(ControlTestServer(QStringLiteral("halt")));
    ASSERT_TRUE(ControlTestServer(QStringLiteral("resume")));

    const Outcome back = Cycle(cycle, list);
    EXPECT_TRUE(back.stored) << back.first.toStdString();
    good += back.stored;
    // A row from a cycle counted as failed would make the table too large, a lost one too small.
    EXPECT_EQ(StoredRows(), before + good);
}

} // namespace
