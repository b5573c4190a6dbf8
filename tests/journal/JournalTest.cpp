/*
 * Checks Journal through its public calls, on a real database file in a temporary folder made for
 * each test. A typical test keeps readings, moves them on by marking them sent, stored, held or
 * set aside, and then loads the journal again to see what is left. Where the public calls cannot
 * bring about a state, such as a full journal or a file of another version, the test writes the
 * file through an SQLite connection of its own. One test also runs two writer processes against
 * the same folder.
 */
#include "Journal.h"
#include "Sqlite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <set>
#include <span>

namespace {

const JournalDestination kDestination{QStringLiteral("shared record"), QStringLiteral("db.example"),
                                      QStringLiteral("test")};

class JournalTest : public ::testing::Test {
protected:
    // Declared before the journal, which needs its path when constructed. Members are destroyed in
    // reverse, so the journal is gone before the folder is deleted.
    QTemporaryDir folder;
    Journal journal{folder.path(), kDestination};

    // The text carries no offset, so Qt reads it as local time, and the tests expect the same date
    // and time back from the journal.
    static Reading At(const char* when, const char* text)
    {
        return {QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate), QString::fromUtf8(text)};
    }
    // Also gives an empty list when Load fails; ask Load itself where the difference matters.
    std::vector<JournalEntry> Pending()
    {
        const auto contents = journal.Load();
        return contents ? contents->waiting : std::vector<JournalEntry>{};
    }
};

// On Unix QFileInfo reports the rights of the file's owner and those of the current user as
// separate flags, so an exact comparison needs both sets.
constexpr auto kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

TEST_F(JournalTest, ReadingsStayUntilStoredTheirNewestMarkHoldsAndNumbersAreNeverReused)
{
    const auto first = journal.Keep(At("2026-03-07T09:05:07", "21,5")).number;
    const auto second = journal.Keep(At("2026-03-07T09:10:07", "-0,5")).number;
    ASSERT_TRUE(first && second);
    // Checked while the journal is in use, as SQLite normally removes the -wal and -shm files when
    // the last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(QFileInfo(journal.Path() + QString::fromLatin1(suffix)).permissions(), kOwnerOnly)
            << suffix;
    QFile file(journal.Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The header is 15 characters and a zero byte; the explicit length of 16 takes that zero into
    // the comparison.
    EXPECT_EQ(file.read(16), QByteArray("SQLite format 3", 16));

    journal.MarkSending(*first, 41, 7);
    // Sent again once the first INSERT was settled as not stored and could
    // no longer run: its row would lie above 57, with the values fixed then.
    JournalEntry again = Pending().front();
    // Each value differs from the first mark's, 41 and thread 7, so the checks below show that the
    // newer mark replaced it whole.
    again.sentAfterId = 57;
    again.sentUtc = 1772874400;
    again.sentOnThread = 9;
    again.sentDate = "2026-03-07";
    // One hour away from the reading's own 09:05:07, so that the time sent and the time taken
    // cannot be mistaken for each other below.
    again.sentTime = "08:05:07";
    ASSERT_TRUE(journal.MarkSending(std::span(&again, 1)));
    journal.MarkSending(*second, 60);
    journal.MarkRefused(*second); // this INSERT stored nothing; an earlier one may have
    std::vector<JournalEntry> pending = Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].date, QStringLiteral("2026-03-07"));
    EXPECT_EQ(pending[0].time, QStringLiteral("09:05:07"));
    EXPECT_EQ(pending[0].temperature, QStringLiteral("21,5"));
    EXPECT_EQ(pending[0].sentAfterId, std::optional<std::uint64_t>(57));
    EXPECT_EQ(pending[0].sentUtc, std::optional<std::int64_t>(1772874400));
    EXPECT_EQ(pending[0].sentOnThread, std::optional<std::uint64_t>(9));
    EXPECT_EQ(pending[0].sentDate + ' ' + pending[0].sentTime, QByteArray("2026-03-07 08:05:07"));
    // The mark outlives MarkRefused: 60 is still needed to look for a row that an earlier INSERT
    // may have stored.
    EXPECT_EQ(pending[1].sentAfterId, std::optional<std::uint64_t>(60));
    EXPECT_TRUE(pending[1].sentDate.isEmpty()); // the server's clock gives them

    journal.MarkStored(*first);
    pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].temperature, QStringLiteral("-0,5"));
    ASSERT_TRUE(journal.MarkStored(std::vector<std::int64_t>{*second}));
    // Readings 1 and 2 are both settled by now. Numbering from the rows still waiting would start
    // at 1 again, but the next Keep has to give 3.
    ASSERT_TRUE(journal.Tidy());
    EXPECT_TRUE(Pending().empty());
    // A mark made for a settled reading can never land on a later one.
    EXPECT_EQ(journal.Keep(At("2026-03-07T09:15:07", "22")).number, std::optional<std::int64_t>(3));
}

TEST_F(JournalTest, TheOldestReadingsGoPastAYearOfThem)
{
    // Makes the file and its tables, which the raw INSERT below relies on, and is itself reading
    // 1, the oldest.
    ASSERT_TRUE(journal.Keep(At("2025-01-01T00:00:00", "20")).number);
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(journal.Path()).constData(), &raw), SQLITE_OK);
        const SqliteHandle db(raw);
        // Counts from 2 to kCapacity and so adds kCapacity - 1 rows, which with reading 1 fills
        // the journal exactly. One statement does it in a single transaction, where Keep would
        // have to be called for each row.
        const QByteArray fill =
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            QByteArray::number(static_cast<qulonglong>(Journal::kCapacity)) +
            ") INSERT INTO reading (taken_date, taken_time, taken_utc, temperature, servers, state) "
            "SELECT '2025-01-01', '00:00:00', 1735689600, '20', 'db.example', 'waiting' FROM n";
        ASSERT_TRUE(Execute(raw, fill.constData())) << SqliteError(raw).toStdString();
    }
    // One reading too many: reading 1 is dropped, kCapacity - 1 are left waiting, and the new one
    // brings the count back to kCapacity.
    const Journal::KeepOutcome kept = journal.Keep(At("2026-01-01T00:00:00", "21"));
    EXPECT_EQ(kept.droppedOldest, 1);
    // What waits once the oldest is dropped, not before.
    EXPECT_EQ(kept.waitingBefore, Journal::kCapacity - 1);
    const std::vector<JournalEntry> pending = Pending();
    ASSERT_EQ(pending.size(), Journal::kCapacity);
    EXPECT_EQ(pending.front().number, 2);
    EXPECT_EQ(pending.back().temperature, QStringLiteral("21"));
}

TEST_F(JournalTest, TwoProcessesOnOneJournalNeverLoseOrMixAReading)
{
    // Each keeps 300 readings and settles every other one: the two write
    // one file at once.
    QProcess first;
    QProcess second;
    // start does not wait for the program to finish, so both writers run at the same time; the
    // waiting comes after both are started.
    first.start(QStringLiteral(VORLANE_JOURNAL_WRITER),
                {folder.path(), QStringLiteral("300"), QStringLiteral("a")});
    second.start(QStringLiteral(VORLANE_JOURNAL_WRITER),
                 {folder.path(), QStringLiteral("300"), QStringLiteral("b")});
    ASSERT_TRUE(first.waitForFinished(120000) && second.waitForFinished(120000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    const auto contents = journal.Load();
    ASSERT_TRUE(contents);
    // Sets drop duplicates, so 300 entries with 300 distinct texts and 300 distinct numbers mean
    // that no reading was doubled and no number was given to both writers.
    std::set<QString> texts;
    std::set<std::int64_t> numbers;
    for (const JournalEntry& entry : contents->waiting) {
        texts.insert(entry.temperature);
        numbers.insert(entry.number);
    }
    // The even-numbered readings of each writer wait, each once.
    EXPECT_EQ(contents->waiting.size(), 300u);
    EXPECT_EQ(texts.size(), 300u);
    EXPECT_EQ(numbers.size(), 300u);
    // Takes 150 values of i, from 0 to 298, and two texts for each. That accounts for all 300
    // entries, so nothing else can be waiting.
    for (int i = 0; i < 300; i += 2) {
        EXPECT_TRUE(texts.contains(QStringLiteral("a-%1").arg(i)));
        EXPECT_TRUE(texts.contains(QStringLiteral("b-%1").arg(i)));
    }
}

// A shared folder: whatever someone planted at the journal's names, or a
// folder others may write to, is refused, never written through.
TEST_F(JournalTest, NoLinkAtAnyOfTheJournalsNamesIsFollowedAndAFolderOthersWriteIsRefused)
{
    // The target of the links planted below. Its content is read again after the attempts, to show
    // that nothing was written through them.
    QFile victim(folder.filePath(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    // Each name gets a folder of its own, so that one link at a time is the cause of the refusal.
    // The Journal is constructed first because its Path gives the name to plant, and the file is
    // first needed at Keep.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QTemporaryDir shared;
        Journal planted(shared.path(), kDestination);
        ASSERT_TRUE(QFile::link(victim.fileName(), planted.Path() + QString::fromLatin1(suffix)));
        EXPECT_FALSE(planted.Keep(At("2026-03-07T09:10:07", "22")).number) << suffix;
        EXPECT_TRUE(planted.Error().contains(QStringLiteral("it is a symbolic link")))
            << planted.Error().toStdString();
        // Reading and marking have to refuse the link too, not just the call that adds a reading.
        EXPECT_FALSE(planted.Load()) << suffix;
        EXPECT_FALSE(planted.MarkStored(1)) << suffix;
    }
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("keep me"));

    // An existing folder keeps its mode; one others may write to is refused.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(folder.path(), readable));
    // Read back from the file system instead of compared with readable, because QFileInfo adds the
    // flags for the current user.
    const auto before = QFileInfo(folder.path()).permissions();
    ASSERT_TRUE(journal.Keep(At("2026-03-07T09:05:07", "21")).number);
    EXPECT_EQ(QFileInfo(folder.path()).permissions(), before);
    ASSERT_TRUE(QFile::setPermissions(folder.path(), readable | QFileDevice::WriteOther));
    // A Journal that has kept nothing yet, so its first Keep meets the folder with the new mode.
    Journal open(folder.path(), {QStringLiteral("another record"), QStringLiteral("h"), QStringLiteral("d")});
    EXPECT_FALSE(open.Keep(At("2026-03-07T09:10:07", "22")).number);
    EXPECT_TRUE(open.Error().contains(QStringLiteral("is not this user's alone to write")))
        << open.Error().toStdString();
}

TEST_F(JournalTest, AFolderThatCannotBeMadeIsReported)
{
    // A path that leads through a regular file cannot become a folder for any user, while a folder
    // merely without write permission would not stop root.
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    Journal blocked(blocker.fileName() + QStringLiteral("/journal"), kDestination);
    EXPECT_FALSE(blocked.Keep(At("2026-01-01T00:00:00", "21")).number);
    EXPECT_TRUE(blocked.Error().startsWith(QStringLiteral("cannot "))) << blocked.Error().toStdString();
}

// Removed by hand while the process keeps it open: a new journal is made,
// never the removed one written on.
TEST_F(JournalTest, AJournalRemovedBehindTheProgramIsMadeAgain)
{
    ASSERT_TRUE(journal.Keep(At("2026-03-07T09:05:07", "21")).number);
    // Takes the side files along with the database. On Unix a removed file lives on for those who
    // hold it open, so writing to it would seem to succeed while the reading is lost.
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(folder.filePath(name)));
    ASSERT_TRUE(journal.Keep(At("2026-03-07T09:15:07", "23")).number);
    EXPECT_TRUE(QFileInfo::exists(journal.Path()));
    const std::vector<JournalEntry> pending = Pending();
    // Just the later reading: 21 went with the removed files, and finding 23 through the path
    // shows that it was written to the new one.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].temperature, QStringLiteral("23"));
}

TEST_F(JournalTest, AJournalOfANewerVersionIsLeftAlone)
{
    {
        // sqlite3_open makes the file at the journal's path before the Journal has touched it, so
        // the Journal finds a database that it did not create.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(journal.Path()).constData(), &raw), SQLITE_OK);
        const SqliteHandle db(raw);
        ASSERT_TRUE(Execute(raw, "CREATE TABLE sealed (x); PRAGMA user_version = 9"));
    }
    QFile file(journal.Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed here so that the same QFile can be opened again for the second reading; open fails on
    // a QFile that is already open.
    file.close();
    EXPECT_FALSE(journal.Keep(At("2026-03-07T09:10:07", "22")).number);
    EXPECT_TRUE(
        journal.Error().contains(QStringLiteral("of a newer version (9) than this program reads (1)")))
        << journal.Error().toStdString();
    EXPECT_FALSE(journal.Load());
    EXPECT_FALSE(journal.Tidy());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the whole file, so a changed header or an added table would show, and not just a
    // changed user_version.
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(JournalTest, StoredReadingsAreHeldWithTheirServerAndWaitAgainWhereItLostThem)
{
    // The hold is measured against the present, so the readings are placed relative to the clock;
    // fixed dates would fall out of the hold as time passes.
    const QDateTime now = QDateTime::currentDateTime();
    const auto keep = [this](const QDateTime& taken, const char* text) {
        return *journal.Keep({taken, QString::fromLatin1(text)}).number;
    };
    const std::int64_t a = keep(now.addSecs(-900), "20");
    const std::int64_t b = keep(now.addSecs(-600), "21");
    const std::int64_t c = keep(now.addSecs(-300), "22");
    keep(now.addDays(-2), "19"); // older than the hold: let go once stored
    // Loaded in the order kept, so index 0 is a, 1 is b, 2 is c and 3 is the reading two days old.
    // The lines below rely on these positions.
    std::vector<JournalEntry> stored = Pending();
    ASSERT_EQ(stored.size(), 4u);
    // As they went out: their own date and time, or the server's clock.
    for (JournalEntry& entry : stored) {
        entry.sentDate = entry.date.toLatin1();
        entry.sentTime = entry.time.toLatin1();
    }
    // b carries the server's clock in place of a date and time of its own, so both forms of a sent
    // time go through the hold.
    stored[1].sentDate.clear();
    stored[1].sentTime.clear();
    stored[1].sentServerClock = "2026-03-07 09:06:40";
    // Stores all four on a server started at 1000. The three from the last quarter of an hour are
    // held, and the one two days old is let go.
    ASSERT_TRUE(journal.MarkStored(stored, journal.Servers(), 1000));

    std::optional<JournalContents> contents = journal.Load();
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->waiting.empty());
    ASSERT_EQ(contents->held.size(), 3u);
    EXPECT_EQ(contents->held[0].number, a);
    EXPECT_EQ(contents->held[0].heldOn, journal.Servers());
    EXPECT_EQ(contents->held[0].heldServerStart, 1000);
    EXPECT_EQ(contents->held[0].sentDate + ' ' + contents->held[0].sentTime,
              stored[0].sentDate + ' ' + stored[0].sentTime);
    EXPECT_EQ(contents->held[1].sentServerClock, QByteArray("2026-03-07 09:06:40"));
    EXPECT_TRUE(contents->held[1].sentDate.isEmpty());
    const auto ties = journal.Ties();
    ASSERT_TRUE(ties);
    EXPECT_EQ(ties->count, 3u);
    ASSERT_TRUE(journal.Tidy());
    // Four readings came before, so this is number 5, although storing them and Tidy left none
    // waiting.
    const std::int64_t d = keep(now, "23");
    EXPECT_EQ(d, 5);

    // The server, started again, lacks b and a but holds c: b waits again
    // with the values it was stored with, a is let go, c is held as on the
    // server since that start.
    JournalEntry again = contents->held[1];
    // The values b was stored with, now written as a date and time: the same 09:06:40 that its
    // server clock gave.
    again.sentDate = "2026-03-07";
    again.sentTime = "09:06:40";
    // The first list waits again and the second is let go. c is in neither, so it stays held and
    // its server start moves from 1000 to 2000.
    ASSERT_TRUE(
        journal.SettleHeld(std::span(&again, 1), std::vector<std::int64_t>{a}, journal.Servers(), 2000));
    // Seen alike by another Journal of the process.
    Journal other(folder.path(), kDestination);
    const std::optional<JournalContents> settled = other.Load();
    ASSERT_TRUE(settled);
    ASSERT_EQ(settled->waiting.size(), 2u);
    EXPECT_EQ(settled->waiting[0].number, b);
    EXPECT_EQ(settled->waiting[0].sentDate + ' ' + settled->waiting[0].sentTime,
              QByteArray("2026-03-07 09:06:40"));
    // Back to plain waiting: b is no longer tied to a server and carries no id from a send under
    // way.
    EXPECT_FALSE(settled->waiting[0].Held() || settled->waiting[0].sentAfterId);
    EXPECT_EQ(settled->waiting[1].number, d);
    ASSERT_EQ(settled->held.size(), 1u);
    EXPECT_EQ(settled->held[0].number, c);
    EXPECT_EQ(settled->held[0].heldServerStart, 2000);

    // Past the hold, or with holding off, nothing is held.
    journal.SetHold(std::chrono::seconds(0));
    // With a hold of zero even c, five minutes old, is past it.
    ASSERT_TRUE(journal.Load());
    EXPECT_TRUE(journal.Load()->held.empty());
    ASSERT_TRUE(journal.Tidy());
    // With the default hold back, c would be within it again, so the empty list shows that it is
    // gone for good and was not just left out.
    journal.SetHold(Journal::kDefaultHold);
    EXPECT_TRUE(journal.Load()->held.empty());
}

TEST_F(JournalTest, TheHistoryOfWritesRemembersEachServerLeftAndTheLastWritesPosition)
{
    ASSERT_TRUE(journal.NoteWrite(QStringLiteral("10.0.0.11:3306"), "0-1-5"));
    ASSERT_TRUE(journal.NoteWrite(QStringLiteral("10.0.0.12:3306"), "0-2-7"));
    // A second write to the same server, this time without a position. It has to clear 0-2-7, as
    // keeping that would give the last write a position that belongs to an earlier one.
    ASSERT_TRUE(journal.NoteWrite(QStringLiteral("10.0.0.12:3306"), ""));
    std::optional<WriteHistory> history = journal.History();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->lastServer, QStringLiteral("10.0.0.12:3306"));
    EXPECT_TRUE(history->lastGtid.isEmpty()); // that server gave none
    ASSERT_EQ(history->left.size(), 1u);
    EXPECT_TRUE(history->left.contains(QStringLiteral("10.0.0.11:3306")));
    // Going back to a server left forgets it.
    ASSERT_TRUE(journal.NoteWrite(QStringLiteral("10.0.0.11:3306"), "0-1-9"));
    // The two servers have changed places: the first is the last one written to and no longer
    // counts as left, and the second has taken its place there.
    history = journal.History();
    EXPECT_EQ(history->lastGtid, QByteArray("0-1-9"));
    ASSERT_EQ(history->left.size(), 1u);
    EXPECT_TRUE(history->left.contains(QStringLiteral("10.0.0.12:3306")));
}

TEST_F(JournalTest, AReadingSetAsideIsKeptForTheOperatorAndNoLongerWaits)
{
    const auto number = journal.Keep(At("2026-03-07T09:05:07", "99999999999")).number;
    ASSERT_TRUE(number);
    // The entry comes from the journal, so it carries the number, date, time and temperature that
    // are expected back from the list of those set aside.
    JournalEntry entry = Pending().front();
    ASSERT_TRUE(journal.SetAside(entry, QStringLiteral("Data too long for column 'temperature'")));
    EXPECT_TRUE(Pending().empty());
    const auto setAside = journal.SetAsideReadings();
    ASSERT_TRUE(setAside);
    ASSERT_EQ(setAside->size(), 1u);
    EXPECT_EQ((*setAside)[0].temperature, QStringLiteral("99999999999"));
    EXPECT_EQ((*setAside)[0].date + u' ' + (*setAside)[0].time, QStringLiteral("2026-03-07 09:05:07"));
    EXPECT_EQ((*setAside)[0].why, QStringLiteral("Data too long for column 'temperature'"));
}

} // namespace

namespace {

TEST_F(JournalTest, AJournalFromBeforeTheBootColumnsIsReadAndGivenThemAndTheirIndexes)
{
    ASSERT_TRUE(journal.Keep(At("2026-03-07T09:05:07", "21,5")).number);
    ASSERT_TRUE(journal.Tidy());
    // The same file as an earlier version left it, its readings without
    // where they were taken on the time since boot, with the index of held
    // readings it had then.
    QTemporaryDir earlier;
    // This Journal is a temporary that is asked for its path and nothing more, so the file copied
    // in next is the first one there.
    const QString path = Journal(earlier.path(), kDestination).Path();
    ASSERT_TRUE(QFile::copy(journal.Path(), path));
    // Committed readings may so far be in the -wal alone, so it has to travel with the database.
    // The result goes unchecked because there may be no such file to copy.
    QFile::copy(journal.Path() + QStringLiteral("-wal"), path + QStringLiteral("-wal"));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    // The indexes go before the columns, since SQLite refuses to drop a column that an index uses.
    // The checkpoint then moves everything into the main file and empties the -wal.
    EXPECT_EQ(
        sqlite3_exec(raw,
                     "DROP INDEX reading_held_by_age; DROP INDEX reading_waiting; CREATE INDEX "
                     "reading_held ON reading (servers, held_on, held_start, taken_utc) WHERE state = "
                     "'held'; ALTER TABLE reading DROP COLUMN taken_boot; ALTER TABLE reading DROP COLUMN "
                     "taken_boot_ms; ALTER TABLE sending DROP COLUMN sent_boot; ALTER TABLE sending "
                     "DROP COLUMN sent_boot_ms; PRAGMA wal_checkpoint(TRUNCATE)",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);

    // Read as it is, for a person; then written, the columns added.
    QString error;
    const std::optional<Journal::Everything> everything = Journal::ReadAll(path, error);
    ASSERT_TRUE(everything) << error.toStdString();
    ASSERT_EQ(everything->contents.waiting.size(), 1u);
    // The file has no such column at this point, so the field has to come back empty instead of
    // the whole read failing.
    EXPECT_TRUE(everything->contents.waiting[0].takenBoot.isEmpty());
    Journal older(earlier.path(), kDestination);
    // Given a boot and a time since it, so that reading them back proves that the added columns
    // are written as well as present.
    Reading now = At("2026-03-07T09:10:07", "22");
    now.boot = "this-boot";
    now.bootMs = 1500;
    ASSERT_TRUE(older.Keep(now).number) << older.Error().toStdString();
    const std::optional<JournalContents> contents = older.Load();
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->waiting.size(), 2u);
    EXPECT_EQ(contents->waiting[1].takenBoot, "this-boot");
    EXPECT_EQ(contents->waiting[1].takenBootMs, 1500);
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    const SqliteHandle reopened(raw);
    sqlite3_stmt* prepared = nullptr;
    // Indexes that SQLite makes by itself for a constraint have no sql text and are left out. The
    // inner ORDER BY puts the names in a fixed order for the comparison.
    ASSERT_EQ(sqlite3_prepare_v2(raw,
                                 "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                                 "type = 'index' AND tbl_name = 'reading' AND sql IS NOT NULL ORDER BY name)",
                                 -1, &prepared, nullptr),
              SQLITE_OK);
    Statement indexes(prepared);
    ASSERT_EQ(indexes.Step(), SQLITE_ROW);
    // The two dropped indexes are back and the older reading_held is gone, so the file ends with
    // the same indexes as a new one.
    EXPECT_EQ(indexes.Text(0), QStringLiteral("reading_held_by_age reading_waiting"));
}

} // namespace
