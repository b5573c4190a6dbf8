/*
 * Checks the file that holds readings until the database has them. Keep adds a reading and returns
 * its number; MarkSending, MarkRefused and MarkStored then record under that number how far it
 * got, and Load works out from the file what is still pending. The tests write through a journal
 * in a temporary folder, or lay down raw file text first to see how damage and a full file are
 * handled.
 */
#include "Journal.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class JournalTest : public ::testing::Test {
protected:
    // Must come before journal, whose initializer uses the folder's path: members are built in the
    // order they are declared.
    QTemporaryDir folder;
    Journal journal{folder.path(), QStringLiteral("db.example"), QStringLiteral("vorlane")};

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
    // A failed load gives an empty list too, so the tests check the size before they look at an
    // entry.
    std::vector<JournalEntry> Pending()
    {
        const auto contents = journal.Load();
        return contents ? contents->pending : std::vector<JournalEntry>{};
    }
};

TEST_F(JournalTest, ReadingsStayUntilStoredAndKeepTheirFirstUnansweredBound)
{
    const auto first = journal.Keep(At("2026-03-07T09:05:07", "21,5")).number;
    const auto second = journal.Keep(At("2026-03-07T09:10:07", "-0,5")).number;
    ASSERT_TRUE(first && second);
    // This is mode 0600: Qt reports the owner's rights a second time as the current user's.
    EXPECT_EQ(QFileInfo(journal.Path()).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadUser | QFileDevice::WriteUser);

    journal.MarkSending(*first, 41);
    journal.MarkSending(*first, 57); // sent again: the row would lie above 41
    journal.MarkSending(*second, 60);
    journal.MarkRefused(*second); // refused: certainly not in the table
    std::vector<JournalEntry> pending = Pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].date, QStringLiteral("2026-03-07"));
    EXPECT_EQ(pending[0].time, QStringLiteral("09:05:07"));
    EXPECT_EQ(pending[0].temperature, QStringLiteral("21,5"));
    // Still 41, not 57: the first attempt may have stored the row, so the lower bound has to stay.
    EXPECT_EQ(pending[0].sentAfterId, std::optional<std::uint64_t>(41));
    EXPECT_FALSE(pending[1].sentAfterId);

    journal.MarkStored(*first);
    pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].temperature, QStringLiteral("-0,5"));
    // Tidying keeps what is pending and its numbering goes on.
    ASSERT_TRUE(journal.Tidy());
    EXPECT_EQ(journal.Keep(At("2026-03-07T09:15:07", "22")).number, std::optional<std::int64_t>(3));
}

TEST_F(JournalTest, DamagedLinesAndATornTailAreSkippedCountedAndTidiedAway)
{
    // R lines hold number, date, time and percent-encoded temperature, and D marks a number as
    // done. Damaged are the nonsense line, the one with month 13 and the torn last one, which
    // makes three; D 3 settles reading 3, so only reading 1 is left.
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
    // The torn R 4 does not count, so the highest number read is 3 and 4 is free.
    EXPECT_EQ(kept.number, std::optional<std::int64_t>(4));
    EXPECT_EQ(journal.Load()->damagedLines, 0);
    EXPECT_EQ(Pending().size(), 2u);
}

TEST_F(JournalTest, TheOldestReadingsGoPastAYearOfThem)
{
    QByteArray text = "# full\n";
    for (std::size_t n = 1; n <= Journal::kCapacity; ++n)
        text += "R " + QByteArray::number(static_cast<qulonglong>(n)) + " 2025-01-01 00:00:00 20\n";
    WriteRaw(text);
    // The file is exactly full, so one more reading pushes out number 1 and the list begins at 2.
    const Journal::KeepOutcome kept = journal.Keep(At("2026-01-01T00:00:00", "21"));
    EXPECT_EQ(kept.droppedOldest, 1);
    const std::vector<JournalEntry> pending = Pending();
    ASSERT_EQ(pending.size(), Journal::kCapacity);
    EXPECT_EQ(pending.front().number, 2);
    EXPECT_EQ(pending.back().temperature, QStringLiteral("21"));
}

TEST_F(JournalTest, ServersTypedWithPathCharactersStayInTheFolder)
{
    const Journal other(folder.path(), QStringLiteral("../../etc"), QStringLiteral("/x\ny"));
    EXPECT_EQ(QFileInfo(other.Path()).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_NE(other.Path(), journal.Path());
}

TEST_F(JournalTest, AFolderThatCannotBeMadeIsReported)
{
    // A plain file stands where the parent folder should be, so the journal's folder cannot be
    // created below it.
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    Journal blocked(blocker.fileName() + QStringLiteral("/journal"), QStringLiteral("h"),
                    QStringLiteral("d"));
    EXPECT_FALSE(blocked.Keep(At("2026-01-01T00:00:00", "21")).number);
    EXPECT_TRUE(blocked.Error().startsWith(QStringLiteral("cannot "))) << blocked.Error().toStdString();
}

} // namespace
