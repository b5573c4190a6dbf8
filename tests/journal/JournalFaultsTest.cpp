// The journal across crashes, torn and damaged files, and the text journal
// of the version before it.
#include "JournalSnapshot.h"
#include "Sqlite.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace {

const JournalDestination kCrashRecord{QStringLiteral("crash record"), QStringLiteral("a,b"),
                                      QStringLiteral("test")};
const JournalDestination kShared{QStringLiteral("shared record"), QStringLiteral("db.example"),
                                 QStringLiteral("test")};

Reading At(const QDateTime& when, const char* text) { return {when, QString::fromLatin1(text)}; }

// The steps' output: the snapshot after each, and the count of writes.
struct CrashRun {
    std::map<int, QString> after;
    long io = 0;
    int exitCode = 0;
};

CrashRun RunSteps(const QString& folder, long crashAt)
{
    QProcess steps;
    steps.start(QStringLiteral(VORLANE_JOURNAL_CRASH), {folder, QString::number(crashAt)});
    steps.waitForFinished(60000);
    CrashRun run;
    run.exitCode = steps.exitCode();
    for (const QByteArray& line : steps.readAllStandardOutput().split('\n')) {
        if (line.startsWith("done ")) {
            const qsizetype space = line.indexOf(' ', 5);
            run.after[line.mid(5, space - 5).toInt()] = QString::fromUtf8(line.mid(space + 1));
        } else if (line.startsWith("io ")) {
            run.io = line.mid(3).toLong();
        }
    }
    return run;
}

// A crash at every write, sync and truncation of a cycle's steps leaves
// the journal as the last step reported left it, or as the next one would
// have: no step half done, none reported done and lost.
TEST(JournalFaults, ACrashAtAnyWriteLeavesEachStepDoneOrNotDone)
{
    QTemporaryDir whole;
    const CrashRun complete = RunSteps(whole.path(), 0);
    ASSERT_EQ(complete.exitCode, 0);
    ASSERT_EQ(complete.after.size(), 14u);
    ASSERT_GT(complete.io, 20);
    std::map<int, QString> states = complete.after;
    states[0] = QStringLiteral("last=/");
    for (long crashAt = 1; crashAt <= complete.io; ++crashAt) {
        QTemporaryDir folder;
        const CrashRun crashed = RunSteps(folder.path(), crashAt);
        ASSERT_EQ(crashed.exitCode, 3) << crashAt;
        const int reported = crashed.after.empty() ? 0 : crashed.after.rbegin()->first;
        Journal journal(folder.path(), kCrashRecord);
        const QString found = Snapshot(journal);
        EXPECT_TRUE(found == states[reported] || found == states[reported + 1])
            << "crash at " << crashAt << " after step " << reported << ": " << found.toStdString()
            << "\nexpected " << states[reported].toStdString() << "\n or "
            << states[reported + 1].toStdString();
    }
}

// A program killed as its reading's mark reaches the disk (strace stops it
// at its first, second, … sync): what it kept is still there, once.
TEST(JournalFaults, AProcessKilledAtEachSyncKeepsWhatItReportedKept)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    for (int sync = 1; sync <= 10; ++sync) {
        QTemporaryDir folder;
        QProcess writer;
        writer.start(strace, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
                              QStringLiteral("inject=fsync,fdatasync:signal=KILL:when=%1").arg(sync),
                              QStringLiteral(VORLANE_JOURNAL_WRITER), folder.path(), "4", "k"});
        ASSERT_TRUE(writer.waitForFinished(30000));
        Journal journal(folder.path(), kShared);
        const std::optional<JournalContents> contents = journal.Load();
        ASSERT_TRUE(contents) << journal.Error().toStdString();
        std::map<QString, int> kept;
        for (const JournalEntry& entry : contents->waiting)
            ++kept[entry.temperature];
        for (const auto& [text, times] : kept)
            EXPECT_EQ(times, 1) << text.toStdString() << " at sync " << sync;
        // Every reading it said it kept, and did not settle, is there.
        for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
            if (line.startsWith("kept ") && line.back() % 2 == 0) {
                EXPECT_TRUE(kept.contains(QString::fromLatin1(line.mid(5))))
                    << line.constData() << " at sync " << sync;
            }
        }
    }
}

// The -wal file cut at each frame boundary, or through a frame, keeps every
// transaction whose frames are whole, in order, and nothing else.
TEST(JournalFaults, AWalCutAtAnyFrameKeepsEveryWholeTransaction)
{
    QTemporaryDir source;
    Journal journal(source.path(), kShared);
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<qint64> commits; // the -wal's length after each reading
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(journal.Keep(At(now.addSecs(i), "20")).number);
        commits.push_back(QFileInfo(journal.Path() + QStringLiteral("-wal")).size());
    }
    QFile wal(journal.Path() + QStringLiteral("-wal"));
    ASSERT_TRUE(wal.open(QIODevice::ReadOnly));
    const QByteArray frames = wal.readAll();
    QFile main(journal.Path());
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    const QByteArray database = main.readAll();
    const qint64 pageSize =
        (static_cast<unsigned char>(frames[8]) << 24) | (static_cast<unsigned char>(frames[9]) << 16) |
        (static_cast<unsigned char>(frames[10]) << 8) | static_cast<unsigned char>(frames[11]);
    const qint64 frame = 24 + pageSize;
    ASSERT_EQ((frames.size() - 32) % frame, 0);
    for (qint64 cut = 32; cut <= frames.size(); cut += frame) {
        for (const qint64 length : {cut, cut + frame / 2}) {
            if (length > frames.size())
                continue;
            QTemporaryDir copy;
            Journal torn(copy.path(), kShared);
            QFile db(torn.Path());
            ASSERT_TRUE(db.open(QIODevice::WriteOnly));
            db.write(database);
            db.close();
            QFile tornWal(torn.Path() + QStringLiteral("-wal"));
            ASSERT_TRUE(tornWal.open(QIODevice::WriteOnly));
            tornWal.write(frames.left(length));
            tornWal.close();
            const auto whole = static_cast<std::size_t>(
                std::ranges::count_if(commits, [length](qint64 end) { return end <= length; }));
            const std::optional<JournalContents> contents = torn.Load();
            ASSERT_TRUE(contents) << length << ": " << torn.Error().toStdString();
            EXPECT_EQ(contents->waiting.size(), whole) << "cut at " << length;
            for (std::size_t i = 0; i < contents->waiting.size(); ++i)
                EXPECT_EQ(contents->waiting[i].number, static_cast<std::int64_t>(i + 1));
        }
    }
}

// A main file damaged at any page is caught, moved aside with the time, and
// what can still be read of it kept; nothing changed is ever taken for a
// reading.
TEST(JournalFaults, ADamagedFileIsMovedAsideAndItsReadableReadingsKept)
{
    QTemporaryDir source;
    const QDateTime now = QDateTime::currentDateTime();
    QString path;
    std::set<QString> originals;
    {
        Journal journal(source.path(), kShared);
        for (int i = 0; i < 400; ++i) {
            const QByteArray text = QByteArray::number(i) + ",5 with a longer text to fill pages";
            ASSERT_TRUE(journal.Keep(At(now.addSecs(i), text.constData())).number);
            originals.insert(QString::fromLatin1(text));
        }
        path = journal.Path();
    }
    // The pages that hold readings, and how many each.
    std::map<int, int> readingLeaves;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
        const SqliteHandle db(raw);
        ASSERT_TRUE(Execute(raw, "PRAGMA wal_checkpoint(TRUNCATE)"));
        sqlite3_stmt* leaves = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(
                      raw, "SELECT pageno, ncell FROM dbstat WHERE name = 'reading' AND pagetype = 'leaf'",
                      -1, &leaves, nullptr),
                  SQLITE_OK);
        const Statement rows(leaves);
        while (sqlite3_step(leaves) == SQLITE_ROW)
            readingLeaves[static_cast<int>(rows.Integer(0)) - 1] = static_cast<int>(rows.Integer(1));
    }
    ASSERT_GT(readingLeaves.size(), 4u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pristine = file.readAll();
    // The page size, as the file's header gives it.
    const int pageSize =
        (static_cast<unsigned char>(pristine[16]) << 8) | static_cast<unsigned char>(pristine[17]);
    ASSERT_EQ(pristine.size() % pageSize, 0);
    for (int page = 0; page < pristine.size() / pageSize; ++page) {
        QTemporaryDir copy;
        Journal damaged(copy.path(), kShared);
        QByteArray bytes = pristine;
        bytes.replace(page * pageSize + (page == 0 ? 0 : 0), pageSize, QByteArray(pageSize, '\x5a'));
        QFile db(damaged.Path());
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        db.write(bytes);
        db.close();
        const Journal::KeepOutcome kept = damaged.Keep(At(now.addSecs(1000), "after"));
        ASSERT_TRUE(kept.number) << page << ": " << damaged.Error().toStdString();
        const std::optional<JournalContents> contents = damaged.Load();
        ASSERT_TRUE(contents);
        std::size_t readable = 0;
        for (const JournalEntry& entry : contents->waiting) {
            if (entry.temperature == QStringLiteral("after"))
                continue;
            EXPECT_TRUE(originals.contains(entry.temperature))
                << page << ": " << entry.temperature.toStdString();
            ++readable;
        }
        const QStringList aside = QDir(copy.path()).entryList({QStringLiteral("*.damaged-*[0-9]")});
        if (kept.notices.isEmpty()) {
            // Damage where nothing lives (a free page): every reading is there.
            EXPECT_EQ(readable, originals.size()) << page;
            continue;
        }
        ASSERT_EQ(kept.notices.size(), 1) << page;
        EXPECT_TRUE(kept.notices[0].contains(QStringLiteral(" was damaged (")))
            << kept.notices[0].toStdString();
        EXPECT_TRUE(kept.notices[0].contains(QStringLiteral("%1 reading(s) taken from it").arg(readable)))
            << kept.notices[0].toStdString();
        ASSERT_EQ(aside.size(), 1) << page;
        EXPECT_TRUE(kept.notices[0].contains(aside[0]));
        // A damaged leaf of the readings loses its own rows only; and the
        // numbers go on past every reading read.
        if (const auto leaf = readingLeaves.find(page); leaf != readingLeaves.end()) {
            EXPECT_EQ(readable + static_cast<std::size_t>(leaf->second), originals.size()) << page;
        }
        std::int64_t highest = 0;
        for (const JournalEntry& entry : contents->waiting)
            highest = std::max(highest, entry.temperature == QStringLiteral("after") ? 0 : entry.number);
        EXPECT_GT(*kept.number, highest) << page;
    }
}

const QByteArray kTextJournal = "# journal 5: readings waiting for table web_temperature1 database vorlane\n"
                                "R 1 2026-03-07 09:05:07 21%2C5 1772874307 db.example\n"
                                "R 2 2026-03-07 09:10:07 22 1772874607 db.example\n"
                                "S 2 40 1772874610 9 2026-03-07 09:10:07 @1772870000\n"
                                "R 3 2026-03-07 09:15:07 23 1772874907 db.example\n"
                                "D 3\n"
                                "G db.example 1772874900 0-1-5\n";

// The text journal of the version before is taken in once, its marks and
// history with it, whether or not the rename that follows works.
TEST(JournalFaults, ATextJournalIsTakenInOnceAndRenamed)
{
    QTemporaryDir folder;
    Journal journal(folder.path(), kShared);
    const QString text = journal.Path().chopped(3) + QStringLiteral(".txt");
    const auto write = [&text] {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kTextJournal);
    };
    write();
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (!strace.isEmpty()) {
        // Each of two processes takes it in and fails to rename it: the
        // second finds it already taken in.
        for (const char* tag : {"a", "b"}) {
            QProcess writer;
            writer.start(strace, {"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                                  "-e", "inject=rename,renameat,renameat2:error=EPERM",
                                  QStringLiteral(VORLANE_JOURNAL_WRITER), folder.path(), "1", tag});
            ASSERT_TRUE(writer.waitForFinished(30000));
            ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(text));
    }
    const Journal::KeepOutcome kept = journal.Keep(At(QDateTime::currentDateTime(), "24"));
    ASSERT_TRUE(kept.number);
    EXPECT_EQ(kept.notices,
              QStringList{QStringLiteral("2 reading(s) taken in from the earlier journal %1, now %1.imported")
                              .arg(QFileInfo(text).fileName())});
    EXPECT_FALSE(QFileInfo::exists(text));
    EXPECT_TRUE(QFileInfo::exists(text + QStringLiteral(".imported")));
    const std::optional<JournalContents> contents = journal.Load();
    ASSERT_TRUE(contents);
    std::map<QString, int> waiting;
    for (const JournalEntry& entry : contents->waiting)
        ++waiting[entry.temperature];
    std::map<QString, int> expected{
        {QStringLiteral("21,5"), 1}, {QStringLiteral("22"), 1}, {QStringLiteral("24"), 1}};
    if (!strace.isEmpty()) {
        expected[QStringLiteral("a-0")] = 1;
        expected[QStringLiteral("b-0")] = 1;
    }
    EXPECT_EQ(waiting, expected);
    const auto sent = std::ranges::find(contents->waiting, QStringLiteral("22"), &JournalEntry::temperature);
    ASSERT_NE(sent, contents->waiting.end());
    EXPECT_EQ(sent->sentAfterId, std::optional<std::uint64_t>(40));
    EXPECT_EQ(sent->sentServerStart, std::optional<std::int64_t>(1772870000));
    EXPECT_EQ(sent->sentDate + ' ' + sent->sentTime, QByteArray("2026-03-07 09:10:07"));
    EXPECT_EQ(contents->history.lastGtid, QByteArray("0-1-5"));

    // One of another format is left alone, and said so.
    QTemporaryDir other;
    Journal older(other.path(), kShared);
    QFile file(older.Path().chopped(3) + QStringLiteral(".txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# readings waiting for db.example vorlane\nR 1 2026-03-07 09:05:07 21\n");
    file.close();
    const Journal::KeepOutcome left = older.Keep(At(QDateTime::currentDateTime(), "25"));
    ASSERT_EQ(left.notices.size(), 1);
    EXPECT_TRUE(
        left.notices[0].endsWith(QStringLiteral("is a text journal of format 1, which this program does not "
                                                "take in; left alone")))
        << left.notices[0].toStdString();
    EXPECT_TRUE(file.exists());
}

} // namespace
