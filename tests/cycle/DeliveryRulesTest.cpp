// The delivery rules driven without a server: the record's table is held in
// memory with failures scripted, and time moves only when the test says.
#include "ClockStep.h"
#include "ReadingDelivery.h"
#include "ScriptedTable.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

class Lines : public IActivityList {
public:
    void Append(const QString& line) override { lines << line; }
    [[nodiscard]] bool Has(const QString& part) const
    {
        return std::ranges::any_of(lines, [&](const QString& line) { return line.contains(part); });
    }
    QStringList lines;
};

class DeliveryRules : public ::testing::Test {
protected:
    struct Cycle {
        CycleOutcome outcome;
        [[nodiscard]] bool Stored() const { return outcome.OwnStored(); }
    };

    // One cycle as the logging cycle runs it, on the table given.
    Cycle Run(ScriptedTable& table, const std::optional<QString>& temperature, const QString& server = "db1",
              bool sentElsewhere = false)
    {
        list.lines.clear();
        ReadingDelivery delivery(list, Journal(folder.path(), destination), nullptr, clock);
        delivery.SetMemory(&memory);
        Cycle cycle;
        const Reading reading = Reading::TakenNow(clock, temperature.value_or(""));
        delivery.Keep(temperature ? &reading : nullptr, {});
        if (away) {
            delivery.Finish(cycle.outcome);
            return cycle;
        }
        delivery.SetSentElsewhere(sentElsewhere);
        delivery.Attach(table, server);
        if (!temperature)
            cycle.outcome.notTaken = QStringLiteral("No reading yet");
        delivery.Deliver(reading, cycle.outcome);
        delivery.ConfirmOwn();
        delivery.Detach();
        delivery.Finish(cycle.outcome);
        return cycle;
    }

    [[nodiscard]] std::vector<JournalEntry> Waiting()
    {
        Journal journal(folder.path(), destination);
        return journal.Load().value_or(JournalContents{}).waiting;
    }

    // A journal a newer program left at the journal's name (a package
    // rolled back): left alone, never written, until it is taken away.
    void BlockJournal(bool block)
    {
        const QByteArray path = JournalFiles::In(folder.path(), destination).database.toUtf8();
        if (!block) {
            for (const char* end : {"", "-wal", "-shm"})
                QFile::remove(path + end);
            return;
        }
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.constData(), &raw), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(raw, "CREATE TABLE later (x); PRAGMA user_version=9", nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(raw);
        ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    }

    QTemporaryDir folder;
    // The server does not answer: the cycle only keeps its reading.
    bool away = false;
    MemoryReadings memory;
    JournalDestination destination{"rules", "db1", "the rules' record"};
    TestClock clock;
    ScriptedTable table{clock};
    Lines list;
};

TEST_F(DeliveryRules, ReadingInDoubtIsSettledByWhatTheTableHolds)
{
    // Stored, the answer lost: settled as stored, never sent again.
    table.Script(ScriptedTable::Next::StoreAndLoseAnswer);
    EXPECT_FALSE(Run(table, "21,5").Stored());
    ASSERT_EQ(Waiting().size(), 1u);
    EXPECT_TRUE(Waiting().front().sentAfterId.has_value());

    clock.Advance(5min);
    const Cycle settled = Run(table, std::nullopt);
    EXPECT_TRUE(list.Has("Readings in doubt since ID 0: 1 of 1 already stored"));
    EXPECT_EQ(settled.outcome.replayed, 1);
    EXPECT_EQ(settled.outcome.waiting, 0);
    EXPECT_EQ(table.Temperatures(), QStringList{"21,5"});
}

TEST_F(DeliveryRules, OnlyARowInsideTheWindowOfItsStatementSettlesIt)
{
    // Lost before the server had it; another program then stores the same
    // text half a minute later, outside the moments the statement could
    // have run in: not this reading's row, so it is sent again.
    table.Script(ScriptedTable::Next::LoseAnswer);
    Run(table, "21,5");
    table.AddOthersRow("21,5", 30s);

    clock.Advance(5min);
    const Cycle settled = Run(table, std::nullopt);
    EXPECT_TRUE(list.Has("0 of 1 already stored"));
    EXPECT_EQ(settled.outcome.replayed, 1);
    EXPECT_EQ(table.Temperatures(), (QStringList{"21,5", "21,5"}));
    EXPECT_TRUE(Waiting().empty());
}

TEST_F(DeliveryRules, NothingGoesOutWhenMarkingOutlastsTheSendMargin)
{
    clock.SetStepPerRead(3s);
    const Cycle late = Run(table, "21,5");
    EXPECT_FALSE(late.Stored());
    EXPECT_TRUE(list.Has("Journal: marking took 3000 ms, past the 2 s"));
    EXPECT_EQ(table.inserts, 0);
    EXPECT_EQ(late.outcome.waiting, 1);

    // Marked and not sent: settled (not found), then sent once.
    clock.SetStepPerRead(0ms);
    clock.Advance(5min);
    const Cycle next = Run(table, "22");
    EXPECT_EQ(next.outcome.replayed, 1);
    EXPECT_EQ(table.Temperatures(), (QStringList{"21,5", "22"}));
}

TEST_F(DeliveryRules, AStatementThatMayStillRunIsWaitedFor)
{
    table.Script(ScriptedTable::Next::LoseAnswer);
    Run(table, "21,5");

    // Within the limit its thread may still be at work.
    clock.Advance(5s);
    table.atWork = {true, false, {}};
    Cycle cycle = Run(table, std::nullopt);
    EXPECT_TRUE(list.Has("may still run on the server; they wait for the next cycle"));
    EXPECT_EQ(cycle.outcome.waiting, 1);

    // Past it, an INSERT of that thread on the same server, not started
    // again since (MySQL, or a Galera node's flow control), still counts.
    clock.Advance(5min);
    table.atWork = {false, true, {}};
    cycle = Run(table, std::nullopt);
    EXPECT_TRUE(list.Has("may still run"));
    EXPECT_EQ(table.inserts, 1);

    // The server started again since: that thread is not the statement's.
    table.Restart(table.rows.size());
    table.atWorkAsked = false;
    cycle = Run(table, std::nullopt);
    EXPECT_TRUE(table.atWorkAsked);
    EXPECT_EQ(cycle.outcome.replayed, 1);
    EXPECT_EQ(table.Temperatures(), QStringList{"21,5"});
}

TEST_F(DeliveryRules, ReadingsInDoubtOnAnotherServerWaitOutTheLimitUnasked)
{
    table.Script(ScriptedTable::Next::LoseAnswer);
    Run(table, "21,5");
    ScriptedTable other{clock};

    clock.Advance(10s);
    Run(other, std::nullopt, "db2", true);
    EXPECT_TRUE(list.Has("may still run on the server it went to"));
    EXPECT_FALSE(other.atWorkAsked);

    clock.Advance(kWriteTimeLimit + kSendMargin);
    const Cycle settled = Run(other, std::nullopt, "db2", true);
    EXPECT_FALSE(other.atWorkAsked);
    EXPECT_EQ(settled.outcome.replayed, 1);
    EXPECT_EQ(other.Temperatures(), QStringList{"21,5"});
}

TEST_F(DeliveryRules, HeldReadingsAServerLostInARestartAreStoredAgain)
{
    for (const char* temperature : {"21", "22", "23"}) {
        ASSERT_TRUE(Run(table, temperature).Stored());
        clock.Advance(5min);
    }
    EXPECT_EQ(Run(table, std::nullopt).outcome.held, 3);

    // Back from a power cut without its last two rows.
    table.Restart(1);
    const Cycle after = Run(table, "24");
    EXPECT_TRUE(list.Has("Held readings taken by this server before it started again: looked for on db1"));
    EXPECT_TRUE(list.Has("1 of 3 held reading(s) found on db1; 2 it lacks wait to be stored again"));
    EXPECT_EQ(after.outcome.restored, 2);
    EXPECT_EQ(table.Temperatures(), (QStringList{"21", "22", "23", "24"}));
    // Stored again with the date and time they were first stored with.
    EXPECT_EQ(table.rows[1].wallClock, QByteArray("2026-03-07 08:05:00"));
}

TEST_F(DeliveryRules, APromotedReplicaIsGivenTheHeldReadingsItLacks)
{
    destination.servers = "db1,db2";
    ASSERT_TRUE(Run(table, "21").Stored());
    clock.Advance(5min);
    ASSERT_TRUE(Run(table, "22").Stored());

    // The replica promoted had applied the first row only.
    ScriptedTable promoted{clock};
    promoted.rows.push_back(table.rows.front());
    clock.Advance(5min);
    const Cycle after = Run(promoted, "23", "db2", true);
    EXPECT_TRUE(list.Has("Held readings taken by another server: looked for on db2"));
    EXPECT_EQ(after.outcome.restored, 1);
    EXPECT_EQ(promoted.Temperatures(), (QStringList{"21", "22", "23"}));
    // Once looked for there, they are tied to it: not looked for again.
    list.lines.clear();
    clock.Advance(5min);
    Run(promoted, "24", "db2");
    EXPECT_FALSE(list.Has("Held readings taken by"));
}

TEST_F(DeliveryRules, AFormerPrimaryThatLacksTheLastWriteIsLeftBehind)
{
    destination.servers = "db1,db2";
    table.nextGtid = "0-1-57";
    ASSERT_TRUE(Run(table, "21").Stored());
    ScriptedTable promoted{clock};
    promoted.nextGtid = "0-2-58";
    clock.Advance(5min);
    ASSERT_TRUE(Run(promoted, "22", "db2", true).Stored());

    ReadingDelivery delivery(list, Journal(folder.path(), destination), nullptr, clock);
    table.holdsWrite = false;
    EXPECT_TRUE(
        delivery.WhyLeftBehind(table, "db1", false)
            .startsWith("a former server that lacks the last write (GTID 0-2-58); left on 2026-03-07 "));
    // Once it holds it, it may take the record again; where it cannot say,
    // the held readings tell; a Galera node is not judged here.
    table.holdsWrite = true;
    EXPECT_EQ(delivery.WhyLeftBehind(table, "db1", false), QString());
    table.holdsWrite.reset();
    EXPECT_TRUE(
        delivery.WhyLeftBehind(table, "db1", false).startsWith("a former server that lacks 1 of the newest"));
    table.holdsWrite = false;
    EXPECT_EQ(delivery.WhyLeftBehind(table, "db1", true), QString());
    EXPECT_EQ(delivery.WhyLeftBehind(promoted, "db2", false), QString());
}

TEST_F(DeliveryRules, AValueTheServerRefusesIsSetAsideAndTheRestGoOn)
{
    // Kept while the server was away; the second is too long for its
    // column, and the server refuses the batch at it.
    Journal journal(folder.path(), destination);
    for (const QString& temperature : {QString("21"), QString(30, u'9'), QString("23")}) {
        ASSERT_TRUE(journal.Keep({QDateTime::fromSecsSinceEpoch(clock.WallSeconds()), temperature}).number);
        clock.Advance(5min);
    }
    ASSERT_EQ(Waiting().size(), 3u);

    const Cycle after = Run(table, "24");
    EXPECT_EQ(after.outcome.setAside, 1);
    EXPECT_EQ(after.outcome.replayed, 2);
    EXPECT_EQ(after.outcome.waiting, 0);
    EXPECT_EQ(table.Temperatures(), (QStringList{"21", "23", "24"}));
    EXPECT_TRUE(list.Has("Set aside in "));
}

TEST_F(DeliveryRules, ATableBusyPastTheLimitStopsSendingUntilTheNextCycle)
{
    table.Script(ScriptedTable::Next::TimeLimit);
    const Cycle busy = Run(table, "21");
    EXPECT_FALSE(busy.Stored());
    EXPECT_EQ(busy.outcome.waiting, 1);

    clock.Advance(5min);
    const Cycle next = Run(table, "22");
    EXPECT_EQ(next.outcome.replayed, 1);
    EXPECT_EQ(table.Temperatures(), (QStringList{"21", "22"}));
}

TEST_F(DeliveryRules, TheWaitingCountIsTheJournalsOwn)
{
    // Readings of another list sharing the journal are not this list's.
    JournalDestination otherList = destination;
    otherList.servers = "elsewhere";
    ASSERT_TRUE(Journal(folder.path(), otherList).Keep({QDateTime::currentDateTime(), "19"}).number);
    table.Script(ScriptedTable::Next::LoseAnswer);
    EXPECT_EQ(Run(table, "21").outcome.waiting, 1);
    clock.Advance(5min);
    EXPECT_EQ(Run(table, "22").outcome.waiting, 0);
}

TEST_F(DeliveryRules, AReadingAnotherProgramSettledFirstIsNotSentAgain)
{
    // The window's cycle keeps its reading; before it holds the cycle lock,
    // the logger's cycle on the same journal stores it, or sets it aside.
    const struct {
        QString temperature;
        ReadingDelivery::Sent sent;
        QStringList stored;
    } cases[] = {
        {"21,5", ReadingDelivery::Sent::StoredElsewhere, {"21,5"}},
        {QString(30, u'9'), ReadingDelivery::Sent::SetAsideElsewhere, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temperature.toStdString());
        QTemporaryDir own;
        ScriptedTable shared{clock};
        const auto deliveryIn = [&] {
            return ReadingDelivery(list, Journal(own.path(), destination), nullptr, clock);
        };
        ReadingDelivery window = deliveryIn();
        const Reading reading{QDateTime::fromSecsSinceEpoch(clock.WallSeconds()), c.temperature};
        window.Keep(&reading, {});

        ReadingDelivery logger = deliveryIn();
        CycleOutcome loggers;
        logger.Keep(nullptr, {});
        logger.Attach(shared, "db1");
        QString error;
        ASSERT_TRUE(logger.Lock(error));
        logger.Replay(loggers);
        logger.Detach();
        logger.Finish(loggers);

        CycleOutcome windows;
        window.Attach(shared, "db1");
        ASSERT_TRUE(window.Lock(error));
        ASSERT_TRUE(window.Replay(windows));
        EXPECT_EQ(window.SendOwn(reading), c.sent);
        window.Detach();
        window.Finish(windows);
        EXPECT_EQ(shared.Temperatures(), c.stored);
        EXPECT_EQ(windows.waiting, 0);
    }
}
TEST_F(DeliveryRules, AReadingTheJournalCannotKeepGoesOutAlone)
{
    BlockJournal(true);
    const Cycle cycle = Run(table, "22");
    EXPECT_TRUE(cycle.Stored());
    EXPECT_TRUE(list.Has("is of a newer version (9) than this program reads (1); left alone"));
    EXPECT_TRUE(list.Has("Stored from memory: "));
    EXPECT_EQ(cycle.outcome.memoryOnly, 0);
    EXPECT_TRUE(cycle.outcome.journalFailure.contains("newer version (9)"));
    EXPECT_EQ(table.Temperatures(), QStringList{"22"});
}

TEST_F(DeliveryRules, ATableThatNeedsRepairIsNamed)
{
    table.Script(ScriptedTable::Next::DuplicateKey);
    const Cycle damaged = Run(table, "21");
    const QString named =
        "the table web_temperature1 needs REPAIR TABLE (the server says: Duplicate entry '173' "
        "for key 'PRIMARY')";
    EXPECT_EQ(damaged.outcome.tableDamage, named);
    EXPECT_EQ(damaged.outcome.error, named);
    // It waits as for any refusal, and goes in once the table is repaired.
    EXPECT_EQ(damaged.outcome.waiting, 1);
    clock.Advance(5min);
    const Cycle repaired = Run(table, "22");
    EXPECT_TRUE(repaired.outcome.tableDamage.isEmpty());
    EXPECT_EQ(table.Temperatures(), (QStringList{"21", "22"}));
}

TEST_F(DeliveryRules, AFormerPrimaryWithoutGtidsIsJudgedByTheHeldReadings)
{
    // The promoted replica writes no binary log: its OKs carry no GTID.
    destination.servers = "db1,db2";
    ASSERT_TRUE(Run(table, "21").Stored());
    ScriptedTable promoted{clock};
    promoted.rows = table.rows;
    for (const char* temperature : {"22", "23"}) {
        clock.Advance(5min);
        ASSERT_TRUE(Run(promoted, temperature, "db2", true).Stored());
    }
    ReadingDelivery delivery(list, Journal(folder.path(), destination), nullptr, clock);
    // The old primary back writable, without what was stored since.
    EXPECT_TRUE(
        delivery.WhyLeftBehind(table, "db1", false)
            .startsWith("a former server that lacks 2 of the newest readings stored since it was left "
                        "(no GTID to compare); left on 2026-03-07 "));
    // A replica in step holds them: it may take the record again.
    ScriptedTable inStep{clock};
    inStep.rows = promoted.rows;
    EXPECT_EQ(delivery.WhyLeftBehind(inStep, "db1", false), QString());
    EXPECT_EQ(delivery.WhyLeftBehind(promoted, "db2", false), QString());
}

} // namespace

TEST_F(DeliveryRules, ReadingsTheJournalCannotKeepWaitInMemoryUntilAServerTakesThem)
{
    BlockJournal(true);
    away = true;
    Cycle cycle = Run(table, "21");
    EXPECT_EQ(cycle.outcome.memoryOnly, 1);
    EXPECT_TRUE(list.Has("this reading is kept in memory until the journal or a server takes it"));
    EXPECT_FALSE(cycle.outcome.journalFailure.isEmpty());
    clock.Advance(5min);
    EXPECT_EQ(Run(table, "22").outcome.memoryOnly, 2);

    // Back: each goes in alone, in the order taken, dated when it was taken.
    away = false;
    clock.Advance(5min);
    cycle = Run(table, "23");
    EXPECT_TRUE(cycle.Stored());
    EXPECT_EQ(cycle.outcome.replayed, 2);
    EXPECT_EQ(cycle.outcome.memoryOnly, 0);
    EXPECT_EQ(table.Temperatures(), (QStringList{"21", "22", "23"}));
    EXPECT_EQ(table.rows[0].wallClock, QByteArray("2026-03-07 08:00:00"));
    EXPECT_EQ(table.rows[1].wallClock, QByteArray("2026-03-07 08:05:00"));
    EXPECT_EQ(table.inserts, 3);
}

TEST_F(DeliveryRules, ReadingsInMemoryGoIntoTheJournalFirstOnceItCanBeWritten)
{
    BlockJournal(true);
    away = true;
    Run(table, "21");
    clock.Advance(5min);
    Run(table, "22");

    BlockJournal(false);
    clock.Advance(5min);
    const Cycle cycle = Run(table, "23");
    EXPECT_TRUE(list.Has("Journal: written again; 2 reading(s) kept in memory only taken into it"));
    EXPECT_EQ(cycle.outcome.memoryOnly, 0);
    EXPECT_TRUE(cycle.outcome.journalFailure.isEmpty());
    const std::vector<JournalEntry> waiting = Waiting();
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_EQ(waiting[0].temperature, "21");
    EXPECT_EQ(waiting[0].time, QDateTime::fromSecsSinceEpoch(1772870400).toString("HH:mm:ss"));
    EXPECT_EQ(waiting[2].temperature, "23");

    away = false;
    clock.Advance(5min);
    EXPECT_EQ(Run(table, "24").outcome.replayed, 3);
    EXPECT_EQ(table.Temperatures(), (QStringList{"21", "22", "23", "24"}));
}

TEST_F(DeliveryRules, AReadingInMemoryWhoseAnswerWasLostIsSettledByTheTable)
{
    const struct {
        ScriptedTable::Next lost;
        QStringList stored;
    } cases[] = {
        {ScriptedTable::Next::StoreAndLoseAnswer, {"21", "22"}},
        {ScriptedTable::Next::LoseAnswer, {"21", "22"}},
    };
    for (const auto& c : cases) {
        ScriptedTable lossy{clock};
        BlockJournal(true);
        lossy.Script(c.lost);
        const Cycle lost = Run(lossy, "21");
        EXPECT_FALSE(lost.Stored());
        EXPECT_EQ(lost.outcome.memoryOnly, 1);

        // Past its statement's limit, looked for: stored once, whichever
        // way the answer was lost; and the mark moves into the journal with
        // it where that comes back first.
        clock.Advance(5min);
        const Cycle next = Run(lossy, "22");
        EXPECT_TRUE(next.Stored());
        EXPECT_EQ(next.outcome.memoryOnly, 0);
        EXPECT_EQ(lossy.Temperatures(), c.stored);
        BlockJournal(false);
    }
}

TEST_F(DeliveryRules, AMarkedReadingTakenIntoTheJournalIsSettledThere)
{
    BlockJournal(true);
    table.Script(ScriptedTable::Next::StoreAndLoseAnswer);
    Run(table, "21");
    BlockJournal(false);
    clock.Advance(5min);
    const Cycle next = Run(table, "22");
    EXPECT_TRUE(list.Has("Readings in doubt since ID 0: 1 of 1 already stored"));
    EXPECT_TRUE(next.Stored());
    EXPECT_EQ(table.Temperatures(), (QStringList{"21", "22"}));
    EXPECT_TRUE(Waiting().empty());
}

TEST(MemoryReadingsTest, HoldsAWeekAtTheIntervalAndDropsTheOldestPastIt)
{
    EXPECT_EQ(MemoryReadings::CapacityFor(std::chrono::minutes(5)), 2016u);
    EXPECT_EQ(MemoryReadings::CapacityFor(std::chrono::seconds(10)), 60480u);
    MemoryReadings memory(2);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1772870400);
    EXPECT_EQ(memory.Add({at, "21"}, "j", "db1", "full").droppedOldest, 0u);
    memory.Add({at.addSecs(300), "22"}, "j", "db1", "full");
    const MemoryReadings::Added third = memory.Add({at.addSecs(600), "23"}, "j", "db1", "full");
    EXPECT_EQ(third.droppedOldest, 1u);
    const std::vector<JournalEntry> held = memory.All("j");
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].temperature, "22");
    EXPECT_TRUE(memory.All("another journal").empty());
    memory.Refuse(held[0].number);
    EXPECT_EQ(memory.Sendable("j").size(), 1u);
}

TEST_F(DeliveryRules, AWallClockSetDuringAnOutageMovesNoReading)
{
    // Kept while the server is away; then the clock is set a day forward,
    // as a bad time server would.
    away = true;
    Run(table, "21");
    clock.Advance(5min);
    Run(table, "22");
    clock.Advance(5min);
    clock.Step(std::chrono::days(1));
    away = false;
    // The server's clock was right all along.
    table.serverClockOffset = -std::chrono::days(1);
    const Cycle back = Run(table, "23");
    EXPECT_EQ(back.outcome.replayed, 2) << list.lines.join(u'\n').toStdString();
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[0].wallClock, QByteArray("2026-03-07 08:00:00"));
    EXPECT_EQ(table.rows[1].wallClock, QByteArray("2026-03-07 08:05:00"));
    EXPECT_EQ(table.rows[2].wallClock, QByteArray("2026-03-07 08:10:00"));
    // Held a day from when they were taken, not from the clock's new time.
    EXPECT_EQ(back.outcome.held, 3);
    clock.Advance(23h);
    EXPECT_EQ(Run(table, std::nullopt).outcome.held, 3);
    clock.Advance(2h);
    EXPECT_EQ(Run(table, std::nullopt).outcome.held, 0);
}

TEST_F(DeliveryRules, AWallClockSetForwardDoesNotEndTheWaitForAStatement)
{
    table.Script(ScriptedTable::Next::LoseAnswer);
    Run(table, "21,5");
    clock.Step(std::chrono::days(1));
    clock.Advance(5s);
    table.atWork = {true, false, {}};
    const Cycle cycle = Run(table, std::nullopt);
    EXPECT_TRUE(list.Has("may still run on the server; they wait for the next cycle"));
    EXPECT_EQ(cycle.outcome.waiting, 1);
    EXPECT_EQ(table.inserts, 1);
}

TEST_F(DeliveryRules, AcrossARebootTheWallClockDatesTheReadings)
{
    away = true;
    Run(table, "21");
    clock.Reboot(10min);
    away = false;
    Run(table, "22");
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].wallClock, QByteArray("2026-03-07 08:00:00"));
    EXPECT_EQ(table.rows[1].wallClock, QByteArray("2026-03-07 08:10:00"));
}

TEST(ClockStepTest, AStepIsSaidOnceAndDriftNever)
{
    TestClock clock;
    ClockStep step(clock);
    clock.Advance(1s);
    EXPECT_FALSE(step.Moved());
    clock.Step(std::chrono::days(1));
    EXPECT_EQ(step.Moved(), std::chrono::seconds(std::chrono::days(1)));
    EXPECT_FALSE(step.Moved());
    // A time server's slews, a second at a time, add up to no step.
    for (int i = 0; i < 10; ++i) {
        clock.Step(1s);
        EXPECT_FALSE(step.Moved());
    }
    const struct {
        std::chrono::seconds step;
        const char* said;
    } cases[] = {
        {std::chrono::days(1), "moved forward 1 day"},
        {-std::chrono::hours(2), "moved back 2 hours"},
        {std::chrono::seconds(90), "moved forward 2 minutes"},
        {-std::chrono::seconds(7), "moved back 7 seconds"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockStepText(c.step),
                  QStringLiteral("the system clock %1; readings keep the time they were taken").arg(c.said));
}
