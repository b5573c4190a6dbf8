#include "ReplayFixture.h"
#include "TcpRelay.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <thread>

namespace {

TEST_F(Replay, ServerAwayForThreeCyclesThenEveryReadingStoredInOrder)
{
    ASSERT_TRUE(ControlTestServer(QStringLiteral("halt")));
    int taken = 0;
    for (const auto& [when, text] : {std::pair{"2026-03-07T09:05:00", "20"},
                                     {"2026-03-07T09:10:00", "20,5"},
                                     {"2026-03-07T09:15:00", "-0,5"}}) {
        EXPECT_EQ(cycle.Run(Server(), Reading{At(when), QString::fromUtf8(text)}, false).waiting, ++taken);
        EXPECT_TRUE(list.lines.value(0).contains(QStringLiteral("Can't connect")));
        list.lines.clear();
    }
    EXPECT_EQ(Waiting(), 3u);
    // A cycle without a reading of its own still counts those waiting.
    EXPECT_EQ(cycle.Run(Server(), Reading{}, false, QStringLiteral("No reading")).waiting, 3);
    list.lines.clear();
    ASSERT_TRUE(ControlTestServer(QStringLiteral("resume")));

    EXPECT_EQ(cycle.Run(Server(), QStringLiteral("21,5"), false).waiting, 0);
    EXPECT_EQ(list.lines.mid(0, 6), (QStringList{"Server is connected", "----------", "",
                                                 "Readings waiting for this server: 3", "----------", ""}));
    // All three in one statement, each with the server's clock of the
    // moment it was taken.
    EXPECT_EQ(list.lines[6], QStringLiteral("3 waiting reading(s) stored in one statement"));
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.mid(0, 3), (QStringList{"2026-03-07\t09:05:00\t20", "2026-03-07\t09:10:00\t20,5",
                                           "2026-03-07\t09:15:00\t-0,5"}));
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral("\t21,5")));
    EXPECT_EQ(Waiting(), 0u);
}

// The server stores the INSERT and the connection drops before its answer
// arrives: the next cycle finds the row and does not store it again.
TEST_F(Replay, AnInsertWhoseAnswerWasLostIsStoredOnce)
{
    struct Case {
        const char* lost;
        bool readingsWaiting;
    };
    for (const Case c : {Case{"a waiting reading", true}, Case{"the cycle's own reading", false}}) {
        SCOPED_TRACE(c.lost);
        SetUp();
        if (c.readingsWaiting)
            Wait("127.0.0.2", {{"2026-03-07T09:05:00", "21,5"}, {"2026-03-07T09:10:00", "22"}});
        {
            // Distinct texts: a bound or a match on another row would show.
            TcpRelay relay(Port(), TcpRelay::Mode::DropAnswer);
            ASSERT_TRUE(relay.Listening());
            cycle.Run(Server("127.0.0.2"), QStringLiteral("23"), false);
            ASSERT_TRUE(relay.CutIn());
        }
        // The waiting readings went in one statement, the answer lost.
        EXPECT_EQ(StoredRows(), c.readingsWaiting ? 2 : 1);
        {
            TcpRelay relay(Port(), TcpRelay::Mode::Forward);
            list.lines.clear();
            cycle.Run(Server("127.0.0.2"), QStringLiteral("24"), false);
        }
        // The next cycle finds them in the table and sends none again.
        EXPECT_EQ(list.lines.filter(QStringLiteral(" already stored")),
                  QStringList{c.readingsWaiting
                                  ? QStringLiteral("Readings in doubt since ID 0: 2 of 2 already stored")
                                  : QStringLiteral("Readings in doubt since ID 0: 1 of 1 already stored")})
            << list.lines.join(u'\n').toStdString();
        EXPECT_EQ(Waiting("127.0.0.2"), 0u);
        // Waiting readings, the first cycle's own and the second's, once each.
        EXPECT_EQ(StoredRows(), c.readingsWaiting ? 4 : 2);
        if (c.readingsWaiting) {
            EXPECT_EQ(RowsAt("2026-03-07", "09:05:00"), 1);
            EXPECT_EQ(RowsAt("2026-03-07", "09:10:00"), 1);
        }
        folder.remove();
        ASSERT_TRUE(QDir().mkpath(folder.path()));
    }
}

// A reading the server refuses for its value (too long for the column) is
// set aside with its date, time and text; those behind it go on, and a text
// with a quote and a backslash goes in as it is.
TEST_F(Replay, AReadingTheServerNeverTakesIsSetAsideAndTheOthersGoOn)
{
    Wait("127.0.0.1", {{"2026-03-07T09:05:00", "20"},
                       {"2026-03-07T09:10:00", "far too long for the column"},
                       {"2026-03-07T09:15:00", "it's a\\b"}});
    const CycleOutcome outcome = cycle.Run(Server(), QStringLiteral("21"), false);
    EXPECT_EQ(outcome.replayed, 2);
    EXPECT_EQ(outcome.setAside, 1);
    EXPECT_TRUE(outcome.OwnStored());
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 3);
    // The client prints a backslash doubled.
    EXPECT_EQ(rows.mid(0, 2), (QStringList{"2026-03-07\t09:05:00\t20", "2026-03-07\t09:15:00\tit's a\\\\b"}));
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral("\t21")));
    EXPECT_EQ(Waiting(), 0u);
    EXPECT_EQ(list.lines.filter(QStringLiteral("Set aside in ")).size(), 1)
        << list.lines.join(u'\n').toStdString();
    const auto kept = JournalFor().SetAsideReadings();
    ASSERT_TRUE(kept && kept->size() == 1);
    EXPECT_EQ(kept->front().date + u' ' + kept->front().time + u' ' + kept->front().temperature,
              QStringLiteral("2026-03-07 09:10:00 far too long for the column"));
    EXPECT_TRUE(kept->front().why.contains(QStringLiteral("Data too long")))
        << kept->front().why.toStdString();
}

TEST_F(Replay, AProgramKilledWhileItsInsertIsAnsweredLosesNothingAndStoresNothingTwice)
{
    Wait("127.0.0.2",
         {{"2026-03-07T09:05:00", "20"}, {"2026-03-07T09:10:00", "20,5"}, {"2026-03-07T09:15:00", "21"}});
    ASSERT_NO_FATAL_FAILURE(KillCycleWhileItsAnswerIsHeld("21,5"));
    EXPECT_EQ(StoredRows(), 3); // the waiting readings, in one statement, unconfirmed
    EXPECT_EQ(Waiting("127.0.0.2"), 4u);

    TcpRelay relay(Port(), TcpRelay::Mode::Forward);
    cycle.Run(Server("127.0.0.2"), QStringLiteral("22"), false);
    EXPECT_EQ(Waiting("127.0.0.2"), 0u);
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 5) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("2026-03-07\t09:05:00\t20"));
    EXPECT_EQ(rows[1], QStringLiteral("2026-03-07\t09:10:00\t20,5"));
    EXPECT_EQ(rows[2], QStringLiteral("2026-03-07\t09:15:00\t21"));
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral("\t21,5")));
    EXPECT_TRUE(rows[4].endsWith(QStringLiteral("\t22")));
}

// A cycle as a process of its own, killed as each of its journal's writes
// reaches the disk (strace stops it at its first, second, … sync): the
// reading waiting before it is stored once, and so is its own once the
// journal holds it (killed before its keep was committed, the cycle never
// had it); nothing is stored twice.
TEST_F(Replay, AProgramKilledAtEachOfItsJournalsSyncsLosesNothingKeptAndStoresNothingTwice)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const auto stored = [](const char* text) {
        return RunAsTestUser(QStringLiteral("SELECT COUNT(*) FROM web_temperature1 WHERE temperature = '%1'")
                                 .arg(QString::fromLatin1(text)))
            .toInt();
    };
    int keptBeforeTheKill = 0;
    for (int sync = 1; sync <= 8; ++sync) {
        SCOPED_TRACE(sync);
        SetUp();
        Wait("127.0.0.1", {{"2026-03-07T09:05:00", "20"}});
        QProcess killed;
        killed.start(strace, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
                              QStringLiteral("inject=fsync,fdatasync:signal=KILL:when=%1").arg(sync),
                              QStringLiteral(VORLANE_CYCLE_ONCE), folder.path(), "127.0.0.1", "21,5"});
        ASSERT_TRUE(killed.waitForFinished(30000));
        const auto held = JournalFor().Load();
        ASSERT_TRUE(held);
        const bool kept = stored("21,5") > 0 || std::ranges::any_of(held->waiting, [](const JournalEntry& e) {
                              return e.temperature == QStringLiteral("21,5");
                          });
        keptBeforeTheKill += kept ? 1 : 0;
        cycle.Run(Server(), QStringLiteral("22"), false);
        EXPECT_EQ(Waiting(), 0u);
        EXPECT_EQ(stored("20"), 1) << Rows().join(u'\n').toStdString();
        EXPECT_EQ(stored("21,5"), kept ? 1 : 0) << Rows().join(u'\n').toStdString();
        EXPECT_EQ(stored("22"), 1);
        folder.remove();
        ASSERT_TRUE(QDir().mkpath(folder.path()));
    }
    // Most kills came once the reading was kept: at its mark, its send, its settlement.
    EXPECT_GE(keptBeforeTheKill, 4);
}

// Galera steps every node's IDs by the number of nodes, a primary-primary
// pair by 2, and another writer's rows may fall between a batch's: a batch
// whose answer was lost is settled row by row, by what each reading is.
TEST_F(Replay, ABatchInDoubtIsSettledWhateverTheIdsStepAndWhoElseWrites)
{
    ASSERT_TRUE(RunAsServerRoot(QStringLiteral("SET GLOBAL auto_increment_increment = 3")).isEmpty());
    struct Restore {
        ~Restore() { (void)RunAsServerRoot(QStringLiteral("SET GLOBAL auto_increment_increment = 1")); }
    } restore;
    Wait("127.0.0.2", {{"2026-03-07T09:05:00", "20"},
                       {"2026-03-07T09:10:00", "20"},
                       {"2026-03-07T09:15:00", "20,5"},
                       {"2026-03-07T09:20:00", "20"}});
    ASSERT_NO_FATAL_FAILURE(KillCycleWhileItsAnswerIsHeld("21"));
    ASSERT_EQ(StoredRows(), 4); // the waiting readings, in one statement, unconfirmed
    // Another writer's row with the same text, above the batch's.
    (void)RunAsTestUser(
        QStringLiteral("INSERT INTO web_temperature1 VALUES (NULL, CURDATE(), CURTIME(), '20')"));

    TcpRelay relay(Port(), TcpRelay::Mode::Forward);
    cycle.Run(Server("127.0.0.2"), QStringLiteral("22"), false);
    EXPECT_EQ(list.lines.filter(QStringLiteral(" already stored")),
              QStringList{QStringLiteral("Readings in doubt since ID 0: 4 of 4 already stored")})
        << list.lines.join(u'\n').toStdString();
    EXPECT_EQ(Waiting("127.0.0.2"), 0u);
    // The four, the other writer's row, the killed cycle's own and this one's.
    EXPECT_EQ(StoredRows(), 7) << Rows().join(u'\n').toStdString();
    for (const char* time : {"09:05:00", "09:10:00", "09:15:00", "09:20:00"})
        EXPECT_EQ(RowsAt("2026-03-07", time), 1) << time;
}

// A batch refused part way, then resent, can leave marks older than the
// rows this program stored since: rows of other readings with the same
// text never count for the ones in doubt.
TEST_F(Replay, AStaleBoundCountsNoRowOfAnotherReading)
{
    Journal journal = JournalFor();
    const char* taken[] = {"2026-03-07T09:05:00", "2026-03-07T09:10:00", "2026-03-07T09:15:00",
                           "2026-03-07T09:20:00"};
    std::vector<JournalEntry> marks;
    for (const char* when : taken) {
        JournalEntry mark;
        mark.number = *journal.Keep({At(when), QStringLiteral("20")}).number;
        // Sent long ago with the lowest bound: no statement of theirs can
        // still run.
        mark.sentAfterId = 0;
        mark.sentUtc = QDateTime::currentSecsSinceEpoch() - 3600;
        mark.sentOnThread = 0;
        marks.push_back(mark);
    }
    ASSERT_TRUE(journal.MarkSending(marks));
    ASSERT_TRUE(journal.MarkStored(std::vector<std::int64_t>{marks[0].number, marks[1].number}));
    (void)RunAsTestUser(QStringLiteral("INSERT INTO web_temperature1 VALUES (NULL, '2026-03-07', '09:05:00', "
                                       "'20'), (NULL, '2026-03-07', '09:10:00', '20')"));

    cycle.Run(Server(), QStringLiteral("21"), false);
    EXPECT_EQ(list.lines.filter(QStringLiteral(" already stored")),
              QStringList{QStringLiteral("Readings in doubt since ID 0: 0 of 2 already stored")})
        << list.lines.join(u'\n').toStdString();
    EXPECT_EQ(Waiting(), 0u);
    EXPECT_EQ(RunAsTestUser(QStringLiteral("SELECT COUNT(*) FROM web_temperature1 WHERE temperature = '20'")),
              QStringLiteral("4"));
    for (const char* time : {"09:05:00", "09:10:00", "09:15:00", "09:20:00"})
        EXPECT_EQ(RowsAt("2026-03-07", time), 1) << time;
}

// Two programs on one journal: while this cycle waits for the other's to
// end, the other sends this cycle's reading as a waiting one. It is not sent
// again, whether the other's answer came back or was lost.
TEST_F(Replay, AReadingAnotherProgramSentMeanwhileIsNotSentAgain)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "answer lost");
        SetUp();
        list.lines.clear();
        Journal other = JournalFor();
        std::jthread first;
        std::optional<Journal::CycleLock> held = other.LockForCycle([] { return true; });
        ASSERT_TRUE(held);
        first = std::jthread([this] { cycle.Run(Server(), QStringLiteral("23"), false); });
        // Its reading is kept while it connects; then it waits for the lock.
        for (int i = 0; i < 500 && other.Load()->waiting.empty(); ++i)
            QThread::msleep(10);
        const std::vector<JournalEntry> kept = other.Load()->waiting;
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_TRUE(other.MarkSending(kept[0].number, 0));
        (void)RunAsTestUser(
            QStringLiteral("INSERT INTO web_temperature1 VALUES (NULL, CURDATE(), CURTIME(), '23')"));
        if (answered) {
            ASSERT_TRUE(other.MarkStored(kept[0].number));
        }
        held.reset();
        first.join();

        EXPECT_EQ(StoredRows(), 1) << list.lines.join(u'\n').toStdString();
        EXPECT_EQ(Waiting(), answered ? 0u : 1u);
        if (!answered) {
            list.lines.clear();
            cycle.Run(Server(), QStringLiteral("24"), false);
            EXPECT_EQ(list.lines.filter(QStringLiteral(" already stored")),
                      QStringList{QStringLiteral("Readings in doubt since ID 0: 1 of 1 already stored")});
            EXPECT_EQ(StoredRows(), 2);
            EXPECT_EQ(Waiting(), 0u);
        }
        folder.remove();
        ASSERT_TRUE(QDir().mkpath(folder.path()));
    }
}

TEST_F(Replay, ADamagedOrUnwritableJournalIsListedAndLoggingGoesOn)
{
    Journal journal = JournalFor();
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    {
        QFile file(journal.Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("R 1 2026-03-07 09:05:00 20\n\x01\x02garbage\nR 2 2026-03-07 09:1");
    }
    cycle.Run(Server(), QStringLiteral("21,5"), false);
    EXPECT_TRUE(list.lines[0].startsWith(QStringLiteral("Journal: %1 was damaged (").arg(journal.Path())))
        << list.lines[0].toStdString();
    EXPECT_TRUE(list.lines[0].endsWith(QStringLiteral("; 0 reading(s) taken from it")))
        << list.lines[0].toStdString();
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.damaged-*[0-9]")}).size(), 1);
    EXPECT_EQ(Rows().size(), 1);
    EXPECT_EQ(Waiting(), 0u);

    // The journal's folder is a file: the reading goes straight to the server.
    QFile blocker(folder.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    cycle.SetJournalDirectory(blocker.fileName());
    list.lines.clear();
    cycle.Run(Server(), QStringLiteral("22"), false);
    EXPECT_TRUE(list.lines[0].startsWith(QStringLiteral("Journal: cannot "))) << list.lines[0].toStdString();
    EXPECT_TRUE(list.lines.contains(QStringLiteral("Server is connected")));
    EXPECT_EQ(Rows().size(), 2);

    // The cycle lock cannot be taken (a link planted at its name): the
    // reading is kept and waits, and nothing is sent unlocked.
    cycle.SetJournalDirectory(folder.path());
    QFile::remove(journal.Path() + QStringLiteral(".cycle"));
    ASSERT_TRUE(QFile::link(blocker.fileName(), journal.Path() + QStringLiteral(".cycle")));
    list.lines.clear();
    const CycleOutcome locked = cycle.Run(Server(), QStringLiteral("23"), false);
    EXPECT_TRUE(
        list.lines.contains(QStringLiteral("Journal: cannot lock %1.cycle: Too many levels of symbolic "
                                           "links; the readings wait for the next cycle")
                                .arg(journal.Path())))
        << list.lines.join(u'|').toStdString();
    EXPECT_EQ(locked.own, CycleOutcome::Own::Kept);
    EXPECT_EQ(locked.waiting, 1);
    EXPECT_EQ(Rows().size(), 2);
    EXPECT_EQ(Waiting(), 1u);
    ASSERT_TRUE(QFile::remove(journal.Path() + QStringLiteral(".cycle")));
    cycle.Run(Server(), QStringLiteral("24"), false);
    EXPECT_EQ(Rows().size(), 4);
    EXPECT_EQ(Waiting(), 0u);
}

} // namespace

namespace {

// Another connection's INSERT into the record, held at work as flow control
// or a MySQL lock would hold it: it waits for a gap a third connection has
// locked, below the rows the cycles add.
class HeldInsert {
public:
    HeldInsert()
    {
        (void)RunAsTestUser(QStringLiteral("DROP TABLE web_temperature1"));
        (void)RunAsTestUser(QString::fromLatin1(kCreateReplicatedTableStatement));
        (void)RunAsTestUser(QStringLiteral("INSERT INTO web_temperature1 VALUES (1, CURDATE(), CURTIME(), "
                                           "'low'), (1000000, CURDATE(), CURTIME(), 'high')"));
        EXPECT_EQ(mysql_query(m_locker.get(), "BEGIN"), 0);
        EXPECT_EQ(mysql_query(m_locker.get(),
                              "SELECT ID FROM web_temperature1 WHERE ID > 1 AND ID < 1000000 FOR UPDATE"),
                  0);
        mysql_free_result(mysql_store_result(m_locker.get()));
        const QByteArray atWork = "INSERT INTO web_temperature1 VALUES (500, CURDATE(), CURTIME(), 'held')";
        EXPECT_EQ(
            mysql_send_query(m_busy.get(), atWork.constData(), static_cast<unsigned long>(atWork.size())), 0);
    }
    [[nodiscard]] std::uint64_t Thread() const { return mysql_thread_id(m_busy.get()); }
    // The lock given up: the INSERT ends.
    void Release() const
    {
        EXPECT_EQ(mysql_query(m_locker.get(), "ROLLBACK"), 0);
        (void)mysql_read_query_result(m_busy.get());
    }

private:
    static MySqlHandle Connect()
    {
        MySqlHandle handle(mysql_init(nullptr));
        EXPECT_TRUE(mysql_real_connect(handle.get(), "127.0.0.1", "vorlane",
                                       qgetenv("VORLANE_TEST_DB_PASSWORD").constData(), "vorlane", 0, nullptr,
                                       0));
        return handle;
    }
    MySqlHandle m_locker = Connect();
    MySqlHandle m_busy = Connect();
};

} // namespace

// Past the server's write limit, a statement still at work on the same
// server (a MySQL server has no such limit, a Galera node's flow control
// holds an INSERT past it) is waited for; one sent to a server started
// again since is gone, and its reading is settled at once.
TEST_F(Replay, AStatementStillAtWorkOnTheSameServerIsWaitedForPastTheLimit)
{
    const HeldInsert held;
    const qint64 started =
        RunAsTestUser(QStringLiteral("SELECT UNIX_TIMESTAMP() - VARIABLE_VALUE FROM "
                                     "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'Uptime'"))
            .trimmed()
            .toLongLong();
    ASSERT_GT(started, 0);
    // A reading sent a minute ago on that connection, to a server started
    // then.
    const auto sentOnBusy = [&](const char* text, qint64 serverStart) {
        Journal journal = JournalFor();
        JournalEntry mark;
        mark.number = journal.Keep({QDateTime::currentDateTime().addSecs(-60), QString::fromLatin1(text)})
                          .number.value_or(0);
        mark.sentAfterId = 0;
        mark.sentUtc = QDateTime::currentSecsSinceEpoch() - 60;
        mark.sentOnThread = held.Thread();
        mark.sentServerClock =
            RunAsTestUser(QStringLiteral("SELECT NOW() - INTERVAL 60 SECOND")).trimmed().toLatin1();
        mark.sentServerStart = serverStart;
        return mark.number > 0 && journal.MarkSending(std::span(&mark, 1));
    };
    const auto rowsOf = [](const char* text) {
        return RunAsTestUser(
                   QStringLiteral("SELECT COUNT(*) FROM web_temperature1 WHERE temperature = '%1'").arg(text))
            .trimmed()
            .toInt();
    };

    ASSERT_TRUE(sentOnBusy("23", started - 3600));
    cycle.Run(Server(), QStringLiteral("24"), false);
    EXPECT_EQ(list.lines.filter(QStringLiteral(" already stored")),
              QStringList{QStringLiteral("Readings in doubt since ID 0: 0 of 1 already stored")})
        << list.lines.join(u'\n').toStdString();
    EXPECT_EQ(Waiting(), 0u);

    ASSERT_TRUE(sentOnBusy("25", started));
    list.lines.clear();
    cycle.Run(Server(), QStringLiteral("26"), false);
    EXPECT_EQ(list.lines.filter(QStringLiteral("may still run")).size(), 1)
        << list.lines.join(u'\n').toStdString();
    EXPECT_EQ(Waiting(), 2u);
    EXPECT_EQ(rowsOf("26"), 0);

    // Its statement ended: settled, and every reading stored once.
    held.Release();
    list.lines.clear();
    cycle.Run(Server(), QStringLiteral("27"), false);
    EXPECT_EQ(Waiting(), 0u) << list.lines.join(u'\n').toStdString();
    for (const char* text : {"23", "24", "25", "26", "27"})
        EXPECT_EQ(rowsOf(text), 1) << text;
}
