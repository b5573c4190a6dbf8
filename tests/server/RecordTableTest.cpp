/*
 * Checks which names may become table names and how a chosen name is worked into the SQL. The
 * statements are written for kRecordTable and ForTable puts another name in its place, so the name
 * check decides what may end up in statement text. ThresholdTable derives the second table's name
 * from the first, and InsertThresholds writes to that table.
 */
#include "RecordTable.h"
#include "ThresholdTable.h"

#include <gtest/gtest.h>

TEST(RecordTable, OnlyPlainNamesAreTables)
{
    for (const char* name : {"web_temperature1", "web_temperature2", "cellar_2", "T"})
        EXPECT_TRUE(IsTableName(QString::fromLatin1(name))) << name;
    for (const char* name : {"", "2", "007", "web-temperature", "a b", "t;DROP TABLE x", "t`", "t'", "été"})
        EXPECT_FALSE(IsTableName(QString::fromUtf8(name))) << name;
    // Sixty-four characters is the longest table name MySQL and MariaDB take.
    EXPECT_TRUE(IsTableName(QString(64, u'a')));
    EXPECT_FALSE(IsTableName(QString(65, u'a')));
}

TEST(RecordTable, TheFirstTablesStatementsStayAsTheyAreOthersTakeTheirName)
{
    EXPECT_EQ(ForTable(kCreateTableStatement, kRecordTable), kCreateTableStatement);
    EXPECT_EQ(ForTable(kInsertPrefix, kRecordTable), kInsertPrefix);
    EXPECT_EQ(ForTable(kLatestRowStatement, QStringLiteral("cellar")),
              QByteArray("SELECT date,time,temperature FROM cellar ORDER BY ID DESC LIMIT 0,1"));
    EXPECT_TRUE(ForTable(kCreateTableStatement, QStringLiteral("cellar"))
                    .startsWith("CREATE TABLE IF NOT EXISTS cellar (ID INT(10)"));
}

TEST(RecordTable, EveryRecordTableHasAThresholdsTableOfItsOwnWithinSixtyFourCharacters)
{
    EXPECT_EQ(ThresholdTable(kRecordTable), QStringLiteral("web_temperature1_thresholds"));
    // 53 characters plus the 11 of _thresholds make exactly 64, so this name still fits without
    // shortening.
    EXPECT_EQ(ThresholdTable(QString(53, u'a')), QString(53, u'a') + QStringLiteral("_thresholds"));
    // Longer names share their first 44 characters, never the table.
    const QString longest = ThresholdTable(QString(64, u'a'));
    // Differs from the other only in its 64th character, so the 9 characters between the shared 44
    // and the ending must tell them apart.
    const QString other = ThresholdTable(QString(63, u'a') + u'b');
    for (const QString& name : {longest, other}) {
        EXPECT_TRUE(IsTableName(name)) << name.toStdString();
        EXPECT_EQ(name.size(), 64);
        EXPECT_TRUE(name.endsWith(QStringLiteral("_thresholds")));
    }
    EXPECT_NE(longest, other);
    EXPECT_EQ(
        InsertThresholds(QStringLiteral("cellar"), 30, 10.5, 12),
        QByteArray("INSERT INTO cellar_thresholds(ID,date,time,th,tl) VALUES (NULL,DATE(NOW() - INTERVAL 12 "
                   "SECOND),TIME(NOW() - INTERVAL 12 SECOND),30.0,10.5)"));
}
