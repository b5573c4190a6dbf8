// vorlane-web while the server fails it: away, stalled, refusing a table,
// or starting its record again.

#include "HttpClient.h"
#include "TestDatabase.h"
#include "WebFixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace {

// Waits at most 15 s for an answer to the path that holds the text.
HttpReply WaitFor(const WebProcess& web, const QByteArray& path, const QByteArray& text)
{
    QElapsedTimer waited;
    waited.start();
    HttpReply reply = web.Get(path);
    // Gives back the last reply whether or not it holds the text, so the caller still has to check
    // it. The first request goes out before any sleep: an answer already there costs no delay.
    while (!reply.body.contains(text) && waited.elapsed() < 15000) {
        QThread::msleep(250);
        reply = web.Get(path);
    }
    return reply;
}

// The order matters: one good read before the halt gives the process something to serve while the
// server is away, and the log is emptied before the outage so that what it holds at the end is the
// outage's own.
TEST_F(Web, AServerAwayIsSaidBesideTheLastReadAndBackWhenItAnswers)
{
    WebProcess web(m_login.Options());
    ASSERT_EQ(web.Get("/api/latest").status, 200);
    // Output() takes what it returns out of the process's buffer, so these lines are not counted
    // again below.
    EXPECT_TRUE(web.Output().contains("the database answers: "));
    ASSERT_TRUE(ControlTestServer(QStringLiteral("halt")));
    QThread::msleep(5100); // past the period
    // What was read answers at once; the list says how old it is, and that
    // nothing newer came since when, in words for the public.
    const HttpReply latest = web.Get("/api/latest");
    EXPECT_EQ(latest.status, 200);
    // The fixture's last row, 23:55 on the 26th, is minute 1435: 1435 % 120 = 115, and 18 + 115 /
    // 40 = 20.875, stored as 20,9.
    EXPECT_TRUE(latest.body.contains("\"celsius\": 20.9")) << latest.body.toStdString();
    // Asked until it says so, since the failed read may not have ended when the period has passed.
    const HttpReply away = WaitFor(web, "/api/tables", "does not answer");
    EXPECT_EQ(away.status, 200);
    EXPECT_TRUE(away.body.contains("\"read_at\": \"20") &&
                away.body.contains("\"error\": \"the database does not answer\", \"down_since\": \"20"))
        << away.body.toStdString();
    EXPECT_TRUE(away.body.contains("\"place\": \"Cuisine, sous-sol\", \"alarms\": [], \"celsius\": 20.9"));
    // A table never read has nothing to answer from.
    const HttpReply never = web.Get("/api/latest?table=web_temperature9");
    EXPECT_EQ(never.status, 503);
    EXPECT_EQ(never.body, "the database does not answer\n");
    // The address, the client library's own words and the password must not reach a reader of the
    // page; the reason is looked for in the log instead.
    for (const HttpReply* reply : {&away, &never})
        for (const QByteArray& secret :
             {QByteArray("127.0.0.1"), QByteArray("Can't connect"), qgetenv("VORLANE_TEST_DB_PASSWORD")})
            EXPECT_FALSE(reply->body.contains(secret)) << reply->body.toStdString();
    ASSERT_TRUE(ControlTestServer(QStringLiteral("resume")));
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(WaitFor(web, "/api/tables", "\"error\": null").body.contains("\"down_since\": null"));
    // One period of 5 s, and 1.5 s to spare.
    EXPECT_LT(waited.elapsed(), 6500);
    // The log has the outage once, with the server's reason, and its end.
    const QByteArray log = web.Output();
    // Once, however many requests and failed reads fell within the outage.
    EXPECT_EQ(log.count("the database does not answer: "), 1) << log.toStdString();
    EXPECT_TRUE(log.contains("Can't connect") && log.contains("the database answers again, after "))
        << log.toStdString();
}

TEST_F(Web, ServersThatDoNotAnswerAreNamedInTheLogAndNowhereElse)
{
    const QByteArray first = QByteArray::number(FreeLoopbackPort());
    const QByteArray second = QByteArray::number(FreeLoopbackPort());
    QStringList options = m_login.Options();
    // The options are a flat list of names and values, so the place after --host holds its value;
    // it is replaced there rather than given a second time.
    options[options.indexOf(QStringLiteral("--host")) + 1] =
        QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(first, second);
    // The constructor waits only while the status is 0, so a 503 is enough for it to go on with no
    // database behind the process.
    WebProcess web(options);
    const HttpReply tables = web.Get("/api/tables");
    // Here /api/tables is a 503, not the 200 of a server lost later: nothing was ever read that
    // could be served.
    EXPECT_EQ(tables.status, 503);
    EXPECT_EQ(tables.body, "the database does not answer\n");
    const QByteArray log = web.Output();
    EXPECT_TRUE(log.contains("the database does not answer: No server of the list answers: 127.0.0.1:" +
                             first + ": Can't connect") &&
                log.contains("127.0.0.1:" + second + ": Can't connect"))
        << log.toStdString();
}

// Tables with a record's columns that the server will not let it read.
TEST_F(Web, TablesItCannotReadAreLeftOutAndTheOthersServed)
{
    (void)RunAsServerRoot(QStringLiteral(
        "CREATE OR REPLACE VIEW vorlane.report AS SELECT date,time,temperature FROM "
        "vorlane.web_temperature1; "
        "CREATE TABLE vorlane.noid (date DATE, time TIME, temperature VARCHAR(20)); "
        "CREATE TABLE vorlane.`order` (ID INT, date DATE, time TIME, temperature VARCHAR(20))"));
    // Left behind, these would turn up in the lists of later tests. The process is declared after
    // this guard and so is stopped before the tables are dropped.
    const auto dropped = qScopeGuard([] {
        (void)RunAsServerRoot(QStringLiteral(
            "DROP VIEW IF EXISTS vorlane.report; DROP TABLE IF EXISTS vorlane.noid, vorlane.`order`"));
    });
    WebProcess web(m_login.Options());
    const HttpReply tables = web.Get("/api/tables");
    EXPECT_EQ(tables.status, 200);
    EXPECT_TRUE(tables.body.contains("\"place\": \"Cuisine, sous-sol\", \"alarms\": [], \"celsius\": 20.9"))
        << tables.body.toStdString();
    // Looked for with their quotes, as a table's name stands in the JSON, so that the same letters
    // inside a longer name do not count.
    for (const char* apart : {"\"report\"", "\"noid\"", "\"order\""})
        EXPECT_FALSE(tables.body.contains(apart)) << apart << tables.body.toStdString();
    EXPECT_EQ(web.Get("/api/latest").status, 200);
    EXPECT_EQ(web.Get("/api/series").status, 200);
    // Asked for by name, a table that exists but cannot be read is a 503; one that does not exist
    // is a 400.
    EXPECT_EQ(web.Get("/api/latest?table=noid").status, 503);
    const QByteArray log = web.Output();
    for (const char* line :
         {"the table noid is left out: ", "the table order is left out: ", "the table report is left out: "})
        EXPECT_TRUE(log.contains(line)) << line << log.toStdString();
}

// The server frozen: it takes connections and never answers.
TEST_F(Web, AStalledServerStallsNoPage)
{
    const WebProcess web(m_login.Options());
    ASSERT_EQ(web.Get("/api/latest").status, 200);
    ASSERT_TRUE(StallTestServer(true));
    // Wakes the server even when an assertion leaves the test early; still frozen, it would hang
    // the tests that follow.
    auto resume = qScopeGuard([] { (void)StallTestServer(false); });
    QThread::msleep(5100); // a read is due, and hangs
    std::vector<std::future<HttpReply>> waiting;
    // Each client has a thread of its own, so all 40 can be waiting together.
    for (int i = 0; i < 40; ++i)
        waiting.push_back(std::async(std::launch::async, [&web] { return web.Get("/api/tables"); }));
    // Gives the 40 time to be connected before the two requests that are timed.
    QThread::msleep(500);
    QElapsedTimer answered;
    answered.start();
    EXPECT_EQ(web.Get("/").status, 200);
    EXPECT_EQ(web.Get("/api/latest").status, 200);
    EXPECT_LT(answered.elapsed(), 4000);
    // The guard is let go because the next line wakes the server itself and checks that it worked.
    resume.dismiss();
    ASSERT_TRUE(StallTestServer(false));
    // Clients held up by the stall must still get their answer, not an error.
    for (std::future<HttpReply>& client : waiting)
        EXPECT_EQ(client.get().status, 200);
}

// A record emptied and begun again, its IDs from 1 again.
TEST_F(Web, ARecordTruncatedAndBegunAgainIsSeen)
{
    (void)RunAsTestUser(QStringLiteral("CREATE TABLE attic LIKE web_temperature1; "
                                       "INSERT INTO attic(date,time,temperature) VALUES "
                                       "('2026-10-25','09:00:00','8,5'),('2026-10-25','09:05:00','9,0'),"
                                       "('2026-10-25','09:10:00','9,5')"));
    const auto dropped =
        qScopeGuard([] { (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS attic")); });
    const WebProcess web(m_login.Options());
    // Makes sure the process has read up to ID 3 before the table is emptied. The new row then
    // gets ID 1 and an earlier date, so looking only for IDs above the last one read would never
    // find it.
    ASSERT_TRUE(web.Get("/api/latest?table=attic").body.contains("\"celsius\": 9.5"));
    (void)RunAsServerRoot(QStringLiteral("TRUNCATE vorlane.attic"));
    (void)RunAsTestUser(
        QStringLiteral("INSERT INTO attic(date,time,temperature) VALUES ('2026-10-20','12:00:00','4,0')"));
    QElapsedTimer waited;
    waited.start();
    const HttpReply latest = WaitFor(web, "/api/latest?table=attic", "\"celsius\": 4");
    // The time is checked too, as the text waited for would also match 4.5 or 40. 20 October is
    // before the autumn change, hence +02:00.
    EXPECT_TRUE(latest.body.contains("\"celsius\": 4, \"time\": \"2026-10-20T12:00:00+02:00\""))
        << latest.body.toStdString();
    EXPECT_LT(waited.elapsed(), 20000);
    const HttpReply series = web.Get("/api/series?table=attic");
    EXPECT_TRUE(series.body.contains("\"points\": [[")) << series.body.toStdString();
    // A point ends with its value and a bracket; the old record's last one must be gone from the
    // series as well, not just from the latest reading.
    EXPECT_FALSE(series.body.contains(", 9.5]")) << series.body.toStdString();
}

} // namespace
