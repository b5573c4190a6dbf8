/*
 * Checks which connection settings decide a journal's path: one test changes a single setting at a
 * time and compares paths, the other puts path characters into host and database and looks at
 * where the file lands.
 */
#include "JournalDestinationOf.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

ConnectionParams To(const QString& host, const QString& database)
{
    return {host, QStringLiteral("vorlane"), {}, database};
}

// A setting dropped by either step, the destination or the file name made from it, shows here as
// two equal paths.
QString PathOf(const QString& folder, const ConnectionParams& params)
{
    return JournalFiles::In(folder, JournalDestinationOf(params)).database;
}

TEST(JournalDestination, RecordsDifferingInAnythingButThePasswordAndServerHaveTheirOwnJournal)
{
    QTemporaryDir folder;
    const ConnectionParams base = To(QStringLiteral("db.example"), QStringLiteral("vorlane"));
    const QString journal = PathOf(folder.path(), base);
    ConnectionParams otherUser = base;
    otherUser.user = QStringLiteral("someone");
    ConnectionParams otherOptions = base;
    otherOptions.optionFile = QStringLiteral("/etc/vorlane/mariadb-2.cnf");
    ConnectionParams otherTable = base;
    otherTable.table = QStringLiteral("web_temperature2");
    // Each is compared with the base record only, not with the other two.
    for (const ConnectionParams& other : {otherUser, otherOptions, otherTable})
        EXPECT_NE(PathOf(folder.path(), other), journal);
    ConnectionParams otherPassword = base;
    otherPassword.password = QStringLiteral("secret");
    EXPECT_EQ(PathOf(folder.path(), otherPassword), journal);
    // The readings follow the record to any server of a list, however it
    // is ordered and whatever node it gains; each reading names the list.
    for (const char* host : {"db2.example", "a:3306,b:3306", "b:3306,a:3306,c:3306"})
        EXPECT_EQ(PathOf(folder.path(), To(QString::fromLatin1(host), QStringLiteral("vorlane"))), journal)
            << host;
    // The list keeps the order it was given, b before a, although that order leaves the path
    // unchanged.
    EXPECT_EQ(JournalDestinationOf(To(QStringLiteral("b:3306,a:3306"), QStringLiteral("v"))).servers,
              QStringLiteral("b:3306,a:3306"));
    // An empty host gives no list to name, so a fixed marker takes its place.
    EXPECT_EQ(JournalDestinationOf(To(QString(), QStringLiteral("v"))).servers,
              QStringLiteral("=option-file"));
    // No password in what the journal says it is for.
    EXPECT_FALSE(JournalDestinationOf(otherPassword).description.contains(QStringLiteral("secret")));
}

TEST(JournalDestination, TextTypedWithPathCharactersStaysInTheFolder)
{
    QTemporaryDir folder;
    const QString path = PathOf(folder.path(), To(QStringLiteral("../../etc"), QStringLiteral("/x\ny")));
    // A slash left in the file name would make its parent some other folder, and this comparison
    // would fail.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("journal-")));
}

} // namespace
