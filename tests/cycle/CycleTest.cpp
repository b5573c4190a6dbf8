/*
 * Runs whole logging cycles and single statements against a real MySQL server and compares the
 * activity lines they produce, and the rows they leave, with what is expected. The fixture hands
 * one in-memory line list to the cycle, while a separate connection drops the table beforehand and
 * reads the stored values back. Because that list keeps growing across runs, a test that runs
 * twice clears it in between. Expected lines are built from three-line headings, so many checks
 * rest on fixed positions in the list.
 */
#include "LoggingCycle.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>

namespace {

class Lines : public IActivityList {
public:
    QStringList lines;
    void Append(const QString& line) override { lines << line; }
};

// The private server the test scripts start; the client library's default
// port is pointed at it through MYSQL_TCP_PORT.
ConnectionParams Server()
{
    return {QStringLiteral("127.0.0.1"), QStringLiteral("vorlane"),
            QString::fromUtf8(std::getenv("VORLANE_TEST_DB_PASSWORD")), QStringLiteral("vorlane")};
}

// Direct access for setting up and checking, outside the code under test.
class Admin {
public:
    Admin()
    {
        // The handle's member initializer has run by now, so mysql_init comes before this connect.
        // Port 0 selects the library's default port.
        const ConnectionParams p = Server();
        mysql_real_connect(m_handle.get(), "127.0.0.1", "vorlane", p.password->toUtf8().constData(),
                           "vorlane", 0, nullptr, 0);
    }
    void Run(const char* statement) { mysql_query(m_handle.get(), statement); }
    QStringList Rows(const char* statement)
    {
        QStringList values;
        // A failed statement returns the server's error text as the only value, so the comparison
        // in the test shows the reason.
        if (mysql_query(m_handle.get(), statement) != 0)
            return {QString::fromUtf8(mysql_error(m_handle.get()))};
        const MySqlResult result(mysql_store_result(m_handle.get()));
        // Rows are flattened into one list: two rows of two columns give four values. SQL NULL
        // becomes the text "NULL", which keeps it apart from an empty string.
        while (MYSQL_ROW row = mysql_fetch_row(result.get()))
            for (unsigned i = 0; i < mysql_num_fields(result.get()); ++i)
                values << QString::fromUtf8(row[i] ? row[i] : "NULL");
        return values;
    }

private:
    MySqlHandle m_handle{mysql_init(nullptr)};
};

class Store : public ::testing::Test {
protected:
    // Dropping the table before each test means a cycle that inserts must first create it, and no
    // rows carry over.
    void SetUp() override { admin.Run("DROP TABLE IF EXISTS web_temperature1"); }

    QStringList Newest()
    {
        // The server compares with its own clock, so the test needs no time of its own: a row
        // stored 2 seconds ago gives 1, 1 and its temperature.
        return admin.Rows("SELECT date = CURDATE(), ABS(TIME_TO_SEC(TIMEDIFF(time, CURTIME()))) < 5,"
                          " temperature FROM web_temperature1 ORDER BY ID DESC LIMIT 1");
    }

    Admin admin;
    // Must stay declared before the cycle, which is constructed with a reference to it.
    Lines list;
    LoggingCycle cycle{list};
};

QStringList Heading(const QString& line) { return {line, QStringLiteral("----------"), QString()}; }

TEST_F(Store, FirstCycleCreatesInsertsAndListsTheNewestRow)
{
    cycle.Run(Server(), QStringLiteral("21,5"), true);

    // Date and time cannot be known beforehand, so they are read back and placed in the expected
    // listing.
    const QStringList stored = admin.Rows("SELECT date, time FROM web_temperature1");
    ASSERT_EQ(stored.size(), 2);
    QStringList expected;
    expected << Heading(QStringLiteral("Server is connected"))
             << Heading(QString::fromUtf8(kCreateTableStatement)) << QString()
             << Heading(QString::fromUtf8(kInsertPrefix) + QStringLiteral("'21,5')")) << QString()
             << Heading(QString::fromUtf8(kLatestRowStatement)) << stored << QStringLiteral("21,5")
             << QString() << Heading(QStringLiteral("Close"));
    EXPECT_EQ(list.lines, expected);
    EXPECT_EQ(Newest(), (QStringList{"1", "1", "21,5"}));
}

TEST_F(Store, PeriodicCycleSkipsTheCreateGroup)
{
    cycle.Run(Server(), QStringLiteral("0"), true);
    list.lines.clear();
    cycle.Run(Server(), QStringLiteral("-0,5"), false);
    // Connected heading 3, insert group 4, select heading 3, row values 3, blank 1, Close heading
    // 3: 17 lines. The temperature is the row's third value, at index 3 + 4 + 3 + 2 = 12.
    ASSERT_EQ(list.lines.size(), 3 + 4 + 3 + 3 + 1 + 3);
    EXPECT_EQ(list.lines[3], QString::fromUtf8(kInsertPrefix) + QStringLiteral("'-0,5')"));
    EXPECT_EQ(list.lines[12], QStringLiteral("-0,5"));
    EXPECT_EQ(admin.Rows("SELECT temperature FROM web_temperature1 ORDER BY ID"), (QStringList{"0", "-0,5"}));
}

TEST_F(Store, ConnectionFailuresAreListedAndTheCycleCloses)
{
    const auto failure = [this](ConnectionParams params, const char* expected) {
        list.lines.clear();
        cycle.Run(params, QStringLiteral("20"), true);
        // Leaves only the lambda, before any line is indexed; the remaining failure cases still
        // run.
        ASSERT_EQ(list.lines.size(), 6) << expected;
        EXPECT_TRUE(list.lines[0].contains(QString::fromUtf8(expected))) << list.lines[0].toStdString();
        EXPECT_EQ(list.lines.mid(1), (QStringList{"----------", "", "Close", "----------", ""}));
    };
    ConnectionParams wrongPassword = Server();
    wrongPassword.password = QStringLiteral("not-the-password");
    failure(wrongPassword, "Access denied");
    ConnectionParams unknownDatabase = Server();
    unknownDatabase.database = QStringLiteral("nowhere");
    failure(unknownDatabase, "nowhere");
    ConnectionParams noServer = Server();
    noServer.host = QStringLiteral("127.0.0.2");
    failure(noServer, "Can't connect");
    // Nothing of the password is ever listed.
    EXPECT_FALSE(list.lines.join(u' ').contains(*Server().password));
}

class RunnerTest : public Store {
protected:
    void Statement(const char* text)
    {
        ServerSession session;
        // A failure here returns from this helper only, not from the calling test.
        ASSERT_TRUE(session.Connect(Server()));
        StatementRunner runner(list);
        runner.SetConnection(&session);
        runner.RunStatement(text);
    }
};

TEST_F(RunnerTest, EmptyResultNullColumnAndSyntaxError)
{
    admin.Run(kCreateTableStatement.constData());
    Statement(kLatestRowStatement.constData());
    EXPECT_EQ(list.lines, Heading(QString::fromUtf8(kLatestRowStatement)) << QString());

    list.lines.clear();
    Statement("SELECT NULL, '', 'x'");
    // NULL and the empty string are both listed as a blank line; the last blank closes the group.
    EXPECT_EQ(list.lines, Heading(QStringLiteral("SELECT NULL, '', 'x'")) << ""
                                                                          << ""
                                                                          << "x"
                                                                          << "");

    list.lines.clear();
    Statement("SELEC nonsense");
    ASSERT_EQ(list.lines.size(), 3);
    EXPECT_TRUE(list.lines[0].contains(QStringLiteral("SQL syntax")));
    EXPECT_EQ(list.lines.mid(1), (QStringList{"----------", ""}));
}

TEST_F(RunnerTest, ServerTextIsReadInTheConnectionCharacterSet)
{
    Statement("SELECT CONVERT('25 °C, réception' USING latin1)");
    ASSERT_EQ(list.lines.size(), 5);
    // Index 3 is the first value after the three-line heading. The degree sign is one byte in
    // latin1 and two in UTF-8, so a wrong character set would alter the text.
    EXPECT_EQ(list.lines[3], QStringLiteral("25 °C, réception"));
}

TEST_F(Store, TheTemperatureTextIsEscaped)
{
    cycle.Run(Server(), QStringLiteral("1'2"), true);
    // Unescaped, the quote would end the SQL literal after the 1.
    EXPECT_EQ(admin.Rows("SELECT temperature FROM web_temperature1"), QStringList{"1'2"});
}

} // namespace
