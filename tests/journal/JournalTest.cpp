#include "Journal.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <map>
#include <set>
#include <span>

namespace {

class JournalTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    static ConnectionParams To(const QString& host, const QString& database)
    {
        return {host, QStringLiteral("vorlane"), {}, database};
    }
    Journal journal{folder.path(), To(QStringLiteral("db.example"), QStringLiteral("vorlane"))};

    static Reading At(const char* when, const char* text)
    {
        return {QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate), QString::fromUtf8(text)};
    }
    void WriteRaw(const QByteArray& text)
    {
        QFile file(journal.Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    std::vector<JournalEntry> Pending()
    {
        const auto contents = journal.Load();
        return contents ? contents->pending : std::vector<JournalEntry>{};
    }
};

TEST_F(JournalTest, ReadingsStayUntilStoredAndTheirNewestMarkHolds)
{
    const auto first = journal.Keep(At("2026-03-07T09:05:07", "21,5")).number;
    const auto second = journal.Keep(At("2026-03-07T09:10:07", "-0,5")).number;
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QFileInfo(journal.Path()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadUser | QFileDevice::WriteUser);

    journal.MarkSending(*first, 41, 7);
    // Sent again once the first INSERT was settled as not stored and could
    // no longer run: its row would lie above 57, with the values fixed then.
    JournalEntry again = Pending().front();
    again.sentAfterId = 57;
    again.sentUtc = 1772874400;
    again.sentOnThread = 9;
    again.sentDate = "2026-03-07";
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
    EXPECT_EQ(pending[1].sentAfterId, std::optional<std::uint64_t>(60));
    EXPECT_TRUE(pending[1].sentDate.isEmpty()); // the server's clock gives them

    journal.MarkStored(*first);
    pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].temperature, QStringLiteral("-0,5"));
    // Tidying keeps what is pending and its numbering goes on.
    ASSERT_TRUE(journal.Tidy());
    const auto third = journal.Keep(At("2026-03-07T09:15:07", "22")).number;
    EXPECT_EQ(third, std::optional<std::int64_t>(3));

    // Once the last of them is stored the file is cut back to its first line.
    journal.MarkStored(std::vector<std::int64_t>{2, 3});
    EXPECT_TRUE(Pending().empty());
    QFile file(journal.Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rest = file.readAll();
    EXPECT_TRUE(rest.startsWith("# journal 5: readings waiting for table web_temperature1 ") &&
                rest.count('\n') == 1)
        << rest.toStdString();
}

TEST_F(JournalTest, DamagedLinesAndATornTailAreSkippedCountedAndTidiedAway)
{
    WriteRaw("# readings waiting for db.example vorlane\n"
             "R 1 2026-03-07 09:05:07 21%2C5\n"
             "nonsense\n"
             "R 2 2026-13-45 99:99:99 20\n"
             "R 3 2026-03-07 09:15:07 22\n"
             "D 3\n"
             "R 4 2026-03-07 09:2");
    const auto contents = journal.Load();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->damagedLines, 3);
    ASSERT_EQ(contents->pending.size(), 1u);
    EXPECT_EQ(contents->pending[0].temperature, QStringLiteral("21,5"));

    // The next reading is not glued to the torn line, and the damage is
    // reported once.
    const Journal::KeepOutcome kept = journal.Keep(At("2026-03-07T09:25:07", "23"));
    EXPECT_EQ(kept.damagedLines, 3);
    EXPECT_EQ(kept.number, std::optional<std::int64_t>(4));
    EXPECT_EQ(journal.Load()->damagedLines, 0);
    EXPECT_EQ(Pending().size(), 2u);
}

// The process keeps what it read between cycles; a file edited by hand, or
// removed with its lock file, is read again.
TEST_F(JournalTest, AJournalChangedOrRemovedBehindTheProgramIsReadAgain)
{
    ASSERT_TRUE(journal.Keep(At("2026-03-07T09:05:07", "21")).number);
    ASSERT_TRUE(journal.Keep(At("2026-03-07T09:10:07", "22")).number);
    WriteRaw("# readings waiting for db.example vorlane\nR 2 2026-03-07 09:10:07 22\n");
    std::vector<JournalEntry> pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].temperature, QStringLiteral("22"));

    for (const QString& name : QDir(folder.path()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::remove(folder.filePath(name)));
    EXPECT_EQ(journal.Keep(At("2026-03-07T09:15:07", "23")).number, std::optional<std::int64_t>(1));
    EXPECT_TRUE(QFileInfo::exists(journal.Path() + QStringLiteral(".lock")));
    pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].temperature, QStringLiteral("23"));
}

TEST_F(JournalTest, TheOldestReadingsGoPastAYearOfThem)
{
    QByteArray text = "# full\n";
    for (std::size_t n = 1; n <= Journal::kCapacity; ++n)
        text += "R " + QByteArray::number(static_cast<qulonglong>(n)) + " 2025-01-01 00:00:00 20\n";
    WriteRaw(text);
    const Journal::KeepOutcome kept = journal.Keep(At("2026-01-01T00:00:00", "21"));
    EXPECT_EQ(kept.droppedOldest, 1);
    const std::vector<JournalEntry> pending = Pending();
    ASSERT_EQ(pending.size(), Journal::kCapacity);
    EXPECT_EQ(pending.front().number, 2);
    EXPECT_EQ(pending.back().temperature, QStringLiteral("21"));
}

TEST_F(JournalTest, ServersTypedWithPathCharactersStayInTheFolder)
{
    const Journal other(folder.path(), To(QStringLiteral("../../etc"), QStringLiteral("/x\ny")));
    EXPECT_EQ(QFileInfo(other.Path()).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_NE(other.Path(), journal.Path());
}

TEST_F(JournalTest, TwoProcessesOnOneJournalNeverLoseOrMixAReading)
{
    // Each keeps 600 readings and settles every other one, tidying as it
    // goes: the rewrites of one race the appends of the other.
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(VORLANE_JOURNAL_WRITER),
                {folder.path(), QStringLiteral("600"), QStringLiteral("a")});
    second.start(QStringLiteral(VORLANE_JOURNAL_WRITER),
                 {folder.path(), QStringLiteral("600"), QStringLiteral("b")});
    ASSERT_TRUE(first.waitForFinished(60000) && second.waitForFinished(60000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    const auto contents = journal.Load();
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->damagedLines, 0);
    std::set<QString> texts;
    std::set<std::int64_t> numbers;
    for (const JournalEntry& entry : contents->pending) {
        texts.insert(entry.temperature);
        numbers.insert(entry.number);
    }
    // The even-numbered readings of each writer wait, each once.
    EXPECT_EQ(contents->pending.size(), 600u);
    EXPECT_EQ(texts.size(), 600u);
    EXPECT_EQ(numbers.size(), 600u);
    for (int i = 0; i < 600; i += 2) {
        EXPECT_TRUE(texts.contains(QStringLiteral("a-%1").arg(i)));
        EXPECT_TRUE(texts.contains(QStringLiteral("b-%1").arg(i)));
    }
}

TEST_F(JournalTest, RecordsDifferingInAnythingButThePasswordAndServerHaveTheirOwnFile)
{
    const ConnectionParams base = To(QStringLiteral("db.example"), QStringLiteral("vorlane"));
    ConnectionParams otherUser = base;
    otherUser.user = QStringLiteral("someone");
    ConnectionParams otherOptions = base;
    otherOptions.optionFile = QStringLiteral("/etc/vorlane/mariadb-2.cnf");
    ConnectionParams otherPassword = base;
    otherPassword.password = QStringLiteral("secret");
    EXPECT_NE(Journal(folder.path(), otherUser).Path(), journal.Path());
    EXPECT_NE(Journal(folder.path(), otherOptions).Path(), journal.Path());
    ConnectionParams otherTable = base;
    otherTable.table = QStringLiteral("web_temperature2");
    EXPECT_NE(Journal(folder.path(), otherTable).Path(), journal.Path());
    EXPECT_EQ(Journal(folder.path(), otherPassword).Path(), journal.Path());
    // The readings follow the record to any server of a list, however it
    // is ordered and whatever node it gains.
    for (const char* host : {"db2.example", "a:3306,b:3306", "b:3306,a:3306,c:3306"})
        EXPECT_EQ(Journal(folder.path(), To(QString::fromLatin1(host), QStringLiteral("vorlane"))).Path(),
                  journal.Path())
            << host;
}

TEST_F(JournalTest, ReadingsInJournalsOfTheOlderNamingsAreTakenOverOnce)
{
    const auto older = [this](const QByteArray& key) {
        const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
        return folder.filePath(QStringLiteral("journal-%1.txt").arg(QString::fromLatin1(digest)));
    };
    const auto environment = [](const char* part, const char* name) {
        return QByteArray(part) + (qEnvironmentVariableIsSet(name) ? '=' + qgetenv(name) : QByteArray("?")) +
               '\n';
    };
    // Named, first, from the host and database alone; then from everything
    // that decides where a row goes, the host first.
    QFile first(older("db.example\nvorlane"));
    QFile second(older("host=db.example\n" + environment("socket", "MYSQL_UNIX_PORT") +
                       environment("port", "MYSQL_TCP_PORT") +
                       "database=vorlane\ntable=web_temperature1\nuser=vorlane\noptions=\ngroup=\n"));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    first.write("# readings waiting for db.example vorlane\n"
                "R 1 2026-03-07 09:05:07 21%2C5\nR 2 2026-03-07 09:10:07 22\nS 2 40\nD 1\n");
    first.close();
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("# journal 2: readings waiting for table web_temperature1 database vorlane host db.example\n"
                 "R 1 2026-03-07 09:12:07 22%2C5 1772874727\n");
    second.close();

    const Journal::KeepOutcome kept = journal.Keep(At("2026-03-07T09:15:07", "23"));
    EXPECT_EQ(kept.takenOver, 2);
    EXPECT_FALSE(first.exists());
    EXPECT_FALSE(second.exists());
    std::vector<JournalEntry> pending = Pending();
    ASSERT_EQ(pending.size(), 3u);
    std::ranges::sort(pending, {}, &JournalEntry::temperature);
    EXPECT_EQ(pending[0].temperature, QStringLiteral("22"));
    EXPECT_EQ(pending[0].sentAfterId, std::optional<std::uint64_t>(40));
    EXPECT_EQ(pending[1].temperature, QStringLiteral("22,5"));
    EXPECT_EQ(pending[2].temperature, QStringLiteral("23"));
    EXPECT_EQ(journal.Keep(At("2026-03-07T09:20:07", "24")).takenOver, 0);
}

// An older journal whose removal always fails (strace makes every unlink
// fail in the writers) is taken over by the first of three processes, and
// by none after it: each of its readings waits once.
TEST_F(JournalTest, AnOlderJournalThatCannotBeRemovedIsTakenOverOnce)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QByteArray digest =
        QCryptographicHash::hash("db.example\nvorlane", QCryptographicHash::Sha256).toHex().left(16);
    QFile older(folder.filePath(QStringLiteral("journal-%1.txt").arg(QString::fromLatin1(digest))));
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("# readings waiting for db.example vorlane\n"
                "R 1 2026-03-07 09:05:07 21%2C5\nR 2 2026-03-07 09:10:07 22\n");
    older.close();
    for (const char* tag : {"a", "b", "c"}) {
        QProcess writer;
        writer.start(strace, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=unlink,unlinkat", "-e",
                              "inject=unlink,unlinkat:error=EPERM", QStringLiteral(VORLANE_JOURNAL_WRITER),
                              folder.path(), "1", tag});
        ASSERT_TRUE(writer.waitForFinished(30000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }
    EXPECT_FALSE(older.exists());
    std::map<QString, int> waiting;
    for (const JournalEntry& entry : Pending())
        ++waiting[entry.temperature];
    const std::map<QString, int> once{{QStringLiteral("21,5"), 1},
                                      {QStringLiteral("22"), 1},
                                      {QStringLiteral("a-0"), 1},
                                      {QStringLiteral("b-0"), 1},
                                      {QStringLiteral("c-0"), 1}};
    EXPECT_EQ(waiting, once);
    // Removed once removing works again.
    EXPECT_EQ(journal.Keep(At("2026-03-07T09:20:07", "24")).takenOver, 0);
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.taken-over*")}), QStringList());
}

TEST_F(JournalTest, AnExistingFolderKeepsItsModeAndARewriteFollowsNoLink)
{
    // A shared folder: the journal must not make it owner-only.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                         QFileDevice::ExeOther));
    const auto before = QFileInfo(folder.path()).permissions();
    ASSERT_TRUE(journal.Keep(At("2026-03-07T09:05:07", "21")).number);
    EXPECT_EQ(QFileInfo(folder.path()).permissions(), before);

    // A link planted where the rewrite writes its new file.
    QFile victim(folder.filePath(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    ASSERT_TRUE(QFile::link(victim.fileName(), journal.Path() + QStringLiteral(".new")));
    WriteRaw("# damaged\nR 1 2026-03-07 09:05:07 21\nnonsense\n"); // the next Keep rewrites
    ASSERT_TRUE(journal.Keep(At("2026-03-07T09:10:07", "22")).number);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("keep me"));
    EXPECT_EQ(Pending().size(), 2u);
}

TEST_F(JournalTest, NoLinkAtTheJournalsOwnNameIsFollowed)
{
    // A shared folder: someone links the journal's name to a file of theirs.
    QFile victim(folder.filePath(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("# mine\nR 1 2026-03-07 09:05:07 21\n");
    victim.close();
    ASSERT_TRUE(QFile::link(victim.fileName(), journal.Path()));
    EXPECT_FALSE(journal.Keep(At("2026-03-07T09:10:07", "22")).number);
    EXPECT_TRUE(journal.Error().contains(QStringLiteral("Too many levels of symbolic links")))
        << journal.Error().toStdString();
    EXPECT_FALSE(journal.Load());
    EXPECT_FALSE(journal.MarkStored(1));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("# mine\nR 1 2026-03-07 09:05:07 21\n"));
}

TEST_F(JournalTest, TheFirstLineNamesFormatAndDestinationOlderFilesAreUpgradedNewerLeftAlone)
{
    ConnectionParams params = To(QStringLiteral("db.example"), QStringLiteral("vorlane"));
    params.optionFile = folder.filePath(QStringLiteral("mariadb.cnf"));
    params.optionGroup = QStringLiteral("vorlane-logger");
    Journal named(folder.path(), params);
    ASSERT_TRUE(named.Keep(At("2026-03-07T09:05:07", "21")).number);
    QFile file(named.Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The port comes from the environment when it sets one.
    const QByteArray port =
        qEnvironmentVariableIsSet("MYSQL_TCP_PORT") ? " port " + qgetenv("MYSQL_TCP_PORT") : "";
    EXPECT_EQ(file.readLine().toStdString(),
              ("# journal 5: readings waiting for table web_temperature1 database vorlane host db.example" +
               port + " user vorlane option-file " + QUrl::toPercentEncoding(params.optionFile) +
               " group vorlane-logger\n")
                  .toStdString());
    file.close();

    // Written by an older program (with a shorter first line, or a longer
    // one): written again in this format when first read, its readings and
    // their marks kept, so no new kind of line lands behind an old first line.
    for (const QByteArray& header :
         {QByteArray("# readings waiting for db.example vorlane web_temperature1\n"),
          QByteArray("# ") + QByteArray(300, 'x') + '\n'}) {
        WriteRaw(header + "R 7 2026-03-07 09:05:07 21 1772874307\nS 7 41\n");
        const std::vector<JournalEntry> pending = Pending();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].sentAfterId, std::optional<std::uint64_t>(41));
        EXPECT_TRUE(pending[0].sentDate.isEmpty());
        QFile upgraded(journal.Path());
        ASSERT_TRUE(upgraded.open(QIODevice::ReadOnly));
        EXPECT_TRUE(upgraded.readLine().startsWith("# journal 5: readings waiting for table "));
        EXPECT_EQ(upgraded.readAll(), QByteArray("R 7 2026-03-07 09:05:07 21 1772874307\nS 7 41 0 0\n"));
        ASSERT_TRUE(journal.MarkStored(7));
        ASSERT_TRUE(journal.Tidy());
        EXPECT_TRUE(Pending().empty());
    }

    // Written by a newer program: its lines may mean what this one cannot
    // tell, so it is neither read nor written, and the error says why.
    const QByteArray newer = "# journal 6: readings waiting for table web_temperature1\n"
                             "R 7 2026-03-07 09:05:07 21 1772874307\nS 7 41 1772874400 9 sealed\n";
    WriteRaw(newer);
    Journal cycles(folder.path(), To(QStringLiteral("db.example"), QStringLiteral("vorlane")));
    EXPECT_FALSE(cycles.Load());
    EXPECT_TRUE(
        cycles.Error().contains(QStringLiteral("journal format 6, newer than this program reads (5)")))
        << cycles.Error().toStdString();
    EXPECT_FALSE(cycles.Keep(At("2026-03-07T09:10:07", "22")).number);
    EXPECT_FALSE(cycles.Tidy());
    QFile untouched(journal.Path());
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), newer);
}

TEST_F(JournalTest, StoredReadingsAreHeldWithTheirServerAndWaitAgainWhereItLostThem)
{
    const QDateTime now = QDateTime::currentDateTime();
    const auto keep = [this](const QDateTime& taken, const char* text) {
        return *journal.Keep({taken, QString::fromLatin1(text)}).number;
    };
    const std::int64_t a = keep(now.addSecs(-900), "20");
    const std::int64_t b = keep(now.addSecs(-600), "21");
    const std::int64_t c = keep(now.addSecs(-300), "22");
    keep(now.addDays(-2), "19"); // older than the hold: let go once stored
    std::vector<JournalEntry> stored = Pending();
    ASSERT_EQ(stored.size(), 4u);
    // As they went out: their own date and time, or the server's clock.
    for (JournalEntry& entry : stored) {
        entry.sentDate = entry.date.toLatin1();
        entry.sentTime = entry.time.toLatin1();
    }
    stored[1].sentDate.clear();
    stored[1].sentTime.clear();
    stored[1].sentServerClock = "2026-03-07 09:06:40";
    ASSERT_TRUE(journal.MarkStored(stored, journal.Servers(), 1000));

    std::optional<JournalContents> contents = journal.Load();
    ASSERT_TRUE(contents);
    EXPECT_TRUE(contents->pending.empty());
    ASSERT_EQ(contents->held.size(), 3u);
    EXPECT_EQ(contents->held[0].number, a);
    EXPECT_EQ(contents->held[0].heldOn, journal.Servers());
    EXPECT_EQ(contents->held[0].heldServerStart, 1000);
    EXPECT_EQ(contents->held[0].sentDate + ' ' + contents->held[0].sentTime,
              stored[0].sentDate + ' ' + stored[0].sentTime);
    EXPECT_EQ(contents->held[1].sentServerClock, QByteArray("2026-03-07 09:06:40"));
    EXPECT_TRUE(contents->held[1].sentDate.isEmpty());
    // Held readings keep the file: a new reading is numbered after them.
    ASSERT_TRUE(journal.Tidy());
    const std::int64_t d = keep(now, "23");
    EXPECT_EQ(d, 5);

    // The server, started again, lacks b and a but holds c: b waits again
    // with the values it was stored with, a is let go, c is held as on the
    // server since that start.
    JournalEntry again = contents->held[1];
    again.sentDate = "2026-03-07";
    again.sentTime = "09:06:40";
    ASSERT_TRUE(
        journal.SettleHeld(std::span(&again, 1), std::vector<std::int64_t>{a}, journal.Servers(), 2000));
    const auto check = [&](const char* when) {
        const std::optional<JournalContents> now = journal.Load();
        ASSERT_TRUE(now) << when;
        ASSERT_EQ(now->pending.size(), 2u) << when;
        EXPECT_EQ(now->pending[0].number, b) << when;
        EXPECT_EQ(now->pending[0].sentDate + ' ' + now->pending[0].sentTime,
                  QByteArray("2026-03-07 09:06:40"))
            << when;
        EXPECT_FALSE(now->pending[0].Held() || now->pending[0].sentAfterId) << when;
        EXPECT_EQ(now->pending[1].number, d) << when;
        ASSERT_EQ(now->held.size(), 1u) << when;
        EXPECT_EQ(now->held[0].number, c) << when;
        EXPECT_EQ(now->held[0].heldOn, journal.Servers()) << when;
        EXPECT_EQ(now->held[0].heldServerStart, 2000) << when;
    };
    check("appended");
    // Written again whole (a torn last line is tidied away): the same.
    QFile file(journal.Path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("R 9 2026");
    file.close();
    Journal other(folder.path(), To(QStringLiteral("db.example"), QStringLiteral("vorlane")));
    const auto e = other.Keep(At("2026-03-07T09:15:07", "24")).number;
    ASSERT_EQ(e, std::optional<std::int64_t>(6));
    ASSERT_TRUE(other.MarkStored(*e));
    check("written again");

    // Past the hold, or with holding off, nothing is held.
    journal.SetHold(std::chrono::seconds(0));
    ASSERT_TRUE(journal.Load());
    EXPECT_TRUE(journal.Load()->held.empty());
}

TEST_F(JournalTest, AFolderThatCannotBeMadeIsReported)
{
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    Journal blocked(blocker.fileName() + QStringLiteral("/journal"),
                    To(QStringLiteral("h"), QStringLiteral("d")));
    EXPECT_FALSE(blocked.Keep(At("2026-01-01T00:00:00", "21")).number);
    EXPECT_TRUE(blocked.Error().startsWith(QStringLiteral("cannot "))) << blocked.Error().toStdString();
}

// The mark of a reading the server's clock dates keeps that clock as read
// with its bound; anything else in its place is a damaged line.
TEST(JournalLinesTest, AMarkKeepsTheServersClockAndStartOfAReadingItDates)
{
    JournalEntry mark;
    mark.number = 1;
    mark.sentAfterId = 5;
    mark.sentUtc = 1772874400;
    mark.sentOnThread = 9;
    mark.sentServerClock = "2026-03-07 09:06:40";
    mark.sentServerStart = 1772870000;
    const QByteArray line = JournalLines::SendingLine(mark);
    EXPECT_EQ(line, QByteArray("S 1 5 1772874400 9 2026-03-07T09:06:40 @1772870000\n"));
    JournalLines::Entries entries;
    entries[1].number = 1;
    std::int64_t number = 0;
    ASSERT_TRUE(JournalLines::Apply(QByteArrayView(line).chopped(1), entries, number));
    EXPECT_EQ(entries[1].sentServerClock, QByteArray("2026-03-07 09:06:40"));
    EXPECT_EQ(entries[1].sentAfterId, 5u);
    EXPECT_EQ(entries[1].sentServerStart, 1772870000);
    // A replayed reading's own date and time, with a start; and a mark of
    // format 3, without.
    for (const auto& [text, start] :
         {std::pair{"S 1 5 1772874400 9 2026-03-07 09:06:40 @7", std::optional<std::int64_t>(7)},
          {"S 1 5 1772874400 9 2026-03-07T09:06:40", std::nullopt}}) {
        ASSERT_TRUE(JournalLines::Apply(QByteArrayView(text, qstrlen(text)), entries, number)) << text;
        EXPECT_EQ(entries[1].sentServerStart, start) << text;
    }
    for (const char* damaged :
         {"S 1 5 1772874400 9 2026-13-07T09:06:40", "S 1 5 1772874400 9 2026-03-07 09:06",
          "S 1 5 1772874400 9 2026-03-07T09:06:40Z", "S 1 5 1772874400 9 sealed",
          "S 1 5 1772874400 9 2026-03-07T09:06:40 @soon", "S 1 5 1772874400 9 2026-03-07T09:06:40 @1 @2",
          "H 1 a:3306 @x 2026-03-07 09:06:40", "H 1 a:3306 @1", "H 1 a:3306 2026-03-07 09:06:40",
          "W 1 2026-03-07", "W 1 2026-03-07 25:00:00", "T a:3306", "T a:3306 @1 2"})
        EXPECT_FALSE(JournalLines::Apply(QByteArrayView(damaged, qstrlen(damaged)), entries, number))
            << damaged;
}

TEST(JournalLinesTest, TheHistoryOfWritesRemembersEachServerLeftAndTheLastWritesPosition)
{
    JournalLines::Parsed parsed = JournalLines::Parse("# journal 5: x\n"
                                                      "G 10.0.0.11%3A3306 1000 0-1-5\n"
                                                      "G 10.0.0.11%3A3306 1300 0-1-6\n"
                                                      "G 10.0.0.12%3A3306 1600 0-2-7\n"
                                                      "G 10.0.0.12%3A3306 1900 -\n");
    EXPECT_EQ(parsed.damagedLines, 0);
    const WriteHistory& history = parsed.history;
    EXPECT_EQ(history.lastServer, QStringLiteral("10.0.0.12:3306"));
    EXPECT_EQ(history.lastUtc, 1900);
    EXPECT_TRUE(history.lastGtid.isEmpty()); // that server gave none
    EXPECT_EQ(history.left, (std::map<QString, std::int64_t>{{QStringLiteral("10.0.0.11:3306"), 1600}}));
    // Written again whole, the same; and going back to a server left forgets it.
    const JournalLines::Parsed again = JournalLines::Parse(JournalLines::HistoryLines(history));
    EXPECT_EQ(again.history.left, history.left);
    EXPECT_EQ(again.history.lastServer, history.lastServer);
    WriteHistory back = again.history;
    JournalLines::Entries entries;
    std::int64_t number = 0;
    ASSERT_TRUE(JournalLines::Apply("G 10.0.0.11%3A3306 2200 0-1-9", entries, number, &back));
    EXPECT_EQ(back.left, (std::map<QString, std::int64_t>{{QStringLiteral("10.0.0.12:3306"), 2200}}));
    EXPECT_EQ(back.lastGtid, QByteArray("0-1-9"));
    for (const char* damaged : {"G a 1 0-1", "G a 1 x-1-2", "G a soon -", "G a 1", "L a", "L a 1 2"})
        EXPECT_FALSE(JournalLines::Apply(QByteArrayView(damaged, qstrlen(damaged)), entries, number, &back))
            << damaged;
}

} // namespace
