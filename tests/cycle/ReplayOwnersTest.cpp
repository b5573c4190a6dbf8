// Readings in doubt and readings for other servers: what a cycle must never
// take for its own, against real servers.
#include "ReplayFixture.h"
#include "SecondServer.h"
#include "TcpRelay.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QTemporaryDir>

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

// Two loggers on one host with the same database, table and user, and
// unrelated servers, share one journal: each stores its own readings, and
// on its own server only, while the other's server is away and after.
TEST_F(Replay, TwoListsSharingAJournalStoreEachItsOwnReadingsOnItsOwnServer)
{
    QTemporaryDir data;
    const SecondServer server(data.filePath(QStringLiteral("db")));
    ASSERT_TRUE(server.Started());
    const std::uint16_t port = server.Port();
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

    EXPECT_EQ(server.Texts(), (QStringList{"b1", "b2", "b3"}));
    EXPECT_EQ(RunAsTestUser(QStringLiteral("SELECT temperature FROM web_temperature1 ORDER BY ID"))
                  .split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"a1", "a2", "a3"}));
    EXPECT_EQ(Waiting(), 0u);
}

} // namespace
