#include "RecordTable.h"

#include <gtest/gtest.h>

TEST(RecordTable, OnlyPlainNamesAreTables)
{
    for (const char* name : {"web_temperature1", "web_temperature2", "cellar_2", "T"})
        EXPECT_TRUE(IsTableName(QString::fromLatin1(name))) << name;
    for (const char* name : {"", "2", "007", "web-temperature", "a b", "t;DROP TABLE x", "t`", "t'", "été"})
        EXPECT_FALSE(IsTableName(QString::fromUtf8(name))) << name;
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
