// Readings in doubt and readings for other servers: what a cycle must never
// take for its own, against real servers.
#include "ReplayFixture.h"
#include "TcpRelay.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The cycle's own INSERT never reaches the server, its connection cut; a
// minute later by the server's clock another program stores the same text.
// That row lies outside the moments the lost statement could have run in:
// the reading is sent again, and both rows stay.
TEST_F(Replay, AReadingInDoubtIsNotSettledByALaterRowOfTheSameText)
{
    {
        TcpRelay relay(Port(), TcpRelay::Mode::DropStatement);
        ASSERT_TRUE(relay.Listening());
        cycle.Run(Server("127.0.0.2"), QStringLiteral("23"), false);
        ASSERT_TRUE(relay.CutIn());
    }
    EXPECT_EQ(StoredRows(), 0);
    (void)RunAsTestUser(
        QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) VALUES "
                       "(DATE(NOW() + INTERVAL 1 MINUTE), TIME(NOW() + INTERVAL 1 MINUTE), '23')"));
    {
        TcpRelay relay(Port(), TcpRelay::Mode::Forward);
        list.lines.clear();
        cycle.Run(Server("127.0.0.2"), QStringLiteral("24"), false);
    }
    EXPECT_EQ(list.lines.filter(QStringLiteral(" already stored")),
              QStringList{QStringLiteral("Readings in doubt since ID 0: 0 of 1 already stored")})
        << list.lines.join(u'\n').toStdString();
    EXPECT_EQ(Waiting("127.0.0.2"), 0u);
    EXPECT_EQ(RunAsTestUser(QStringLiteral("SELECT COUNT(*) FROM web_temperature1 WHERE temperature = '23'"))
                  .trimmed(),
              QStringLiteral("2"));
    EXPECT_EQ(StoredRows(), 3);
}

// A port nothing listens on now, for a second server.
std::uint16_t FreeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 &&
                       ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0)
        ::close(probe);
    return bound ? ntohs(address.sin_port) : 0;
}

// What a server on the port holds, texts in the order stored.
QStringList TextsOn(std::uint16_t port)
{
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {"--no-defaults", "-h127.0.0.1", QStringLiteral("-P%1").arg(port), "-uvorlane",
                  "-p" + qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"), "vorlane", "-N", "-B", "-e",
                  "SELECT temperature FROM web_temperature1 ORDER BY ID"});
    client.waitForFinished(30000);
    return QString::fromUtf8(client.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Two loggers on one host with the same database, table and user, and
// unrelated servers, share one journal: each stores its own readings, and
// on its own server only, while the other's server is away and after.
TEST_F(Replay, TwoListsSharingAJournalStoreEachItsOwnReadingsOnItsOwnServer)
{
    const std::uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    QTemporaryDir data;
    const QString sandbox = qEnvironmentVariable("VORLANE_SANDBOX");
    const auto run = [&sandbox](const QStringList& arguments) {
        QProcess script;
        script.start(sandbox, arguments);
        return script.waitForFinished(120000) && script.exitCode() == 0;
    };
    ASSERT_TRUE(run({"start", data.filePath(QStringLiteral("db")), QString::number(port),
                     qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD")}));
    const auto stopped = qScopeGuard([&] { (void)run({"stop", data.filePath(QStringLiteral("db"))}); });
    const auto at = [](std::uint16_t server) {
        ConnectionParams params = Server();
        params.host = QStringLiteral("127.0.0.1:%1").arg(server);
        return params;
    };
    ASSERT_EQ(Journal(folder.path(), JournalDestinationOf(at(Port()))).Path(),
              Journal(folder.path(), JournalDestinationOf(at(port))).Path());
    Lines otherList;
    LoggingCycle other(otherList);
    other.SetJournalDirectory(folder.path());

    EXPECT_TRUE(other.Run(at(port), QStringLiteral("b1"), true).OwnStored());
    ASSERT_TRUE(ControlTestServer(QStringLiteral("halt")));
    auto resumed = qScopeGuard([] { (void)ControlTestServer(QStringLiteral("resume")); });
    EXPECT_FALSE(cycle.Run(at(Port()), QStringLiteral("a1"), true).OwnStored());
    const CycleOutcome meanwhile = other.Run(at(port), QStringLiteral("b2"), false);
    EXPECT_TRUE(meanwhile.OwnStored());
    EXPECT_EQ(meanwhile.replayed, 0);
    EXPECT_EQ(meanwhile.waiting, 0); // a1 is the other list's
    EXPECT_FALSE(cycle.Run(at(Port()), QStringLiteral("a2"), true).OwnStored());
    EXPECT_TRUE(other.Run(at(port), QStringLiteral("b3"), false).OwnStored());
    resumed.dismiss();
    ASSERT_TRUE(ControlTestServer(QStringLiteral("resume")));
    const CycleOutcome back = cycle.Run(at(Port()), QStringLiteral("a3"), true);
    EXPECT_TRUE(back.OwnStored());
    EXPECT_EQ(back.replayed, 2);

    EXPECT_EQ(TextsOn(port), (QStringList{"b1", "b2", "b3"}));
    EXPECT_EQ(TextsOn(Port()), (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(Waiting(), 0u);
}

} // namespace
