// Readings the server confirmed and then lost: held in the journal, and
// stored again once where the record goes next.
#include "ReplayFixture.h"
#include "TcpRelay.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace {

QStringList Texts()
{
    return RunAsTestUser(QStringLiteral("SELECT temperature FROM web_temperature1 ORDER BY ID"))
        .split(u'\n', Qt::SkipEmptyParts);
}

TEST_F(Replay, AServerStartedAgainWithoutItsNewestRowsGetsThemOnceAndAGapIsOnlyListed)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(cycle.Run(Server(), Reading{now.addSecs(60 * (i - 5)), QString::number(20 + i)}, false)
                        .OwnStored());
    EXPECT_EQ(JournalFor().Load()->held.size(), 5u);

    const QStringList first = Rows();
    // Started again, it has lost the last two rows it confirmed; and an
    // operator had deleted one before them.
    (void)RunAsTestUser(
        QStringLiteral("DELETE FROM web_temperature1 WHERE temperature IN ('21', '23', '24')"));
    ASSERT_TRUE(RestartTestServer());
    list.lines.clear();
    const CycleOutcome back = cycle.Run(Server(), Reading{now, QStringLiteral("25")}, false);
    EXPECT_TRUE(back.OwnStored());
    EXPECT_EQ(back.restored, 2);
    EXPECT_EQ(back.heldMissing, 1);
    EXPECT_EQ(back.restoredOn, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(back.waiting, 0);
    EXPECT_EQ(back.held, 5);
    EXPECT_EQ(Texts(), (QStringList{"20", "22", "23", "24", "25"}));
    EXPECT_EQ(list.lines.filter(QStringLiteral("this server before it started again: looked for")).size(), 1);
    EXPECT_EQ(list.lines
                  .filter(QStringLiteral("1 reading(s) stored earlier are missing on 127.0.0.1 before "
                                         "newer ones it holds, not stored again: "))
                  .size(),
              1)
        << list.lines.join(u'\n').toStdString();
    // Stored again with the date and time they were first stored with: the
    // server's clock as the statement's bound read it, a moment before its
    // CURTIME().
    const auto instant = [](const QString& row) {
        return QDateTime::fromString(row.section(u'\t', 0, 1).replace(u'\t', u'T'), Qt::ISODate);
    };
    const QStringList rows = Rows();
    for (int i : {2, 3}) {
        EXPECT_EQ(rows[i].section(u'\t', 2), first[i + 1].section(u'\t', 2));
        const qint64 early = instant(rows[i]).secsTo(instant(first[i + 1]));
        EXPECT_TRUE(early >= 0 && early <= 1)
            << rows[i].toStdString() << " for " << first[i + 1].toStdString();
    }

    // Once settled, nothing is asked or stored again; nor after a restart
    // that lost nothing.
    list.lines.clear();
    const CycleOutcome next = cycle.Run(Server(), Reading{now.addSecs(1), QStringLiteral("26")}, false);
    EXPECT_EQ(next.restored, 0);
    EXPECT_TRUE(list.lines.filter(QStringLiteral("looked for")).isEmpty());
    ASSERT_TRUE(RestartTestServer());
    const CycleOutcome restarted = cycle.Run(Server(), Reading{now.addSecs(2), QStringLiteral("27")}, false);
    EXPECT_EQ(restarted.restored, 0);
    EXPECT_EQ(restarted.heldMissing, 0);
    EXPECT_EQ(Texts(), (QStringList{"20", "22", "23", "24", "25", "26", "27"}));
}

TEST_F(Replay, ReadingsOfOneTextSecondsApartAreEachFoundByTheirOwnRow)
{
    // The thermometer gives the same text cycle after cycle, each dated by
    // the server's clock: the newest lost is the one stored again.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cycle.Run(Server(), QStringLiteral("21,5"), false).OwnStored());
        QThread::msleep(3000);
    }
    const QStringList first = Rows();
    (void)RunAsTestUser(QStringLiteral("DELETE FROM web_temperature1 ORDER BY ID DESC LIMIT 1"));
    // As a server started again since would be.
    ASSERT_TRUE(JournalFor().SettleHeld({}, {}, QStringLiteral("127.0.0.1"), 1));
    const CycleOutcome back = cycle.Run(Server(), QStringLiteral("21,5"), false);
    EXPECT_EQ(back.restored, 1);
    EXPECT_EQ(back.heldMissing, 0);
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.mid(0, 2), first.mid(0, 2));
}

TEST_F(Replay, ASwitchToAServerThatHoldsEveryReadingStoresNothingAgain)
{
    // Two names of one server: the relay on 127.0.0.2 first, then the
    // server itself, as a list's switch would.
    ConnectionParams list2 = Server();
    list2.host = QStringLiteral("127.0.0.2:%1,127.0.0.1:%1").arg(Port());
    const QDateTime now = QDateTime::currentDateTime();
    {
        TcpRelay relay(Port(), TcpRelay::Mode::Forward);
        ASSERT_TRUE(relay.Listening());
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(
                cycle.Run(list2, Reading{now.addSecs(i - 2), QString::number(30 + i)}, false).OwnStored());
    }
    list.lines.clear();
    const CycleOutcome switched = cycle.Run(list2, Reading{now, QStringLiteral("32")}, false, {},
                                            {QStringLiteral("127.0.0.2:%1").arg(Port()), true});
    EXPECT_EQ(switched.server, QStringLiteral("127.0.0.1:%1").arg(Port()));
    EXPECT_EQ(switched.restored, 0);
    EXPECT_EQ(
        list.lines
            .filter(QStringLiteral("2 of 2 held reading(s) found on 127.0.0.1:%1; 0 it lacks").arg(Port()))
            .size(),
        1)
        << list.lines.join(u'\n').toStdString();
    EXPECT_EQ(Texts(), (QStringList{"30", "31", "32"}));
}

} // namespace
