// vorlane-web as a client sees it: a real server, a real process, requests
// over a socket.

#include "HttpClient.h"
#include "HttpServer.h"
#include "TestDatabase.h"
#include "WebFixture.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <unistd.h>
#include <vector>

namespace {

TEST_F(Web, SummaryAndCsvAreVorlaneHistorysForTheSameDays)
{
    const WebProcess web(m_login.Options());
    struct Case {
        const char* query;
        QStringList options;
    };
    const Case cases[] = {
        {"", {}},
        {"from=2026-10-25&to=2026-10-25", {"--from", "2026-10-25", "--to", "2026-10-25"}},
        {"from=2026-10-26", {"--from", "2026-10-26"}},
        {"to=2026-10-24", {"--to", "2026-10-24"}},
        {"from=2026-11-01", {"--from", "2026-11-01"}},
        {"table=cellar&from=2026-10-25", {"--table", "cellar", "--from", "2026-10-25"}},
    };
    for (const Case& c : cases) {
        const QByteArray query = QByteArray(c.query).isEmpty() ? "" : "?" + QByteArray(c.query);
        const HttpReply summary = web.Get("/api/summary" + query);
        EXPECT_EQ(summary.status, 200) << c.query;
        EXPECT_EQ(summary.Header("Content-Type"), "application/json");
        EXPECT_EQ(summary.body.toStdString(),
                  HistoryPrints(QStringList{"--summary"} + c.options + m_login.Options()).toStdString())
            << c.query;
        const HttpReply csv = web.Get("/export.csv" + query);
        EXPECT_EQ(csv.status, 200) << c.query;
        EXPECT_EQ(csv.Header("Content-Type"), "text/csv; charset=utf-8");
        EXPECT_TRUE(csv.Header("Content-Disposition").startsWith("attachment; filename=")) << c.query;
        EXPECT_TRUE(csv.complete) << c.query; // its last chunk came
        EXPECT_EQ(csv.body, HistoryPrints(QStringList{"--csv", "-"} + c.options + m_login.Options()))
            << c.query;
    }
    // The thresholds changed at noon: the time past them counts from then,
    // the last reading up to the day's end.
    EXPECT_TRUE(web.Get("/api/summary?from=2026-10-25&to=2026-10-25")
                    .body.endsWith("\"th\": 20.5, \"tl\": 18.5, \"above_th_seconds\": 7199, "
                                   "\"below_tl_seconds\": 9000, \"alarms\": 0}\n"));
    // The file's name is made from the days as read: a day written with
    // quotes for separators gives none of them back.
    const HttpReply quoted = web.Get("/export.csv?from=2026%2210%2225&table=cellar");
    EXPECT_EQ(quoted.status, 200);
    EXPECT_EQ(quoted.Header("Content-Disposition"), "attachment; filename=\"cellar_2026-10-25.csv\"");
    // An HTTP/1.0 client gets the body unchunked, ended by the connection.
    const HttpReply plain = Exchange(web.Port(), "GET /export.csv?table=cellar HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(plain.Header("Transfer-Encoding").isEmpty());
    EXPECT_TRUE(plain.body.startsWith("time,temperature\n2026-10-25T09:00:00+01:00,8.5"))
        << plain.body.toStdString();
    // The autumn night's repeated hour keeps both its offsets.
    const HttpReply night = web.Get("/export.csv?from=2026-10-25&to=2026-10-25");
    EXPECT_TRUE(night.body.contains("2026-10-25T02:05:00+02:00,") &&
                night.body.contains("2026-10-25T02:05:00+01:00,"));
}

TEST_F(Web, LatestSeriesAndTablesDescribeTheNewestReadingsAndTheOutage)
{
    const WebProcess web(m_login.Options());
    const HttpReply latest = web.Get("/api/latest");
    ASSERT_EQ(latest.status, 200);
    const qint64 newest =
        QDateTime::fromString(QStringLiteral("2026-10-26T23:55:00+01:00"), Qt::ISODate).toSecsSinceEpoch();
    // With the name its record gives it last, as text.
    const QByteArray expected =
        "{\"table\": \"web_temperature1\", \"name\": \"Chambre \\\"froide\\\" <1> \xe2\x9d\x84\", "
        "\"place\": \"Cuisine, sous-sol\", \"alarms\": [], \"celsius\": 20.9, \"time\": "
        "\"2026-10-26T23:55:00+01:00\", \"age_seconds\": ";
    EXPECT_TRUE(latest.body.startsWith(expected)) << latest.body.toStdString();
    const qint64 age = latest.body.mid(expected.size()).split(',').front().toLongLong();
    // With the thresholds in force when it was taken.
    EXPECT_TRUE(latest.body.endsWith(", \"th\": 20.5, \"tl\": 18.5}\n")) << latest.body.toStdString();
    EXPECT_NEAR(static_cast<double>(age), static_cast<double>(QDateTime::currentSecsSinceEpoch() - newest),
                5.0);

    const HttpReply tables = web.Get("/api/tables");
    EXPECT_TRUE(tables.body.startsWith("{\"zone\": \"Europe/Paris\", \"zone_offset_seconds\": "))
        << tables.body.toStdString();
    EXPECT_TRUE(tables.body.contains(
        "\"tables\": [{\"table\": \"cellar\", \"name\": null, \"place\": null, \"alarms\": [], "
        "\"celsius\": 8.5, \"time\": \"2026-10-25T09:00:00+01:00\""))
        << tables.body.toStdString();
    EXPECT_TRUE(tables.body.contains("{\"table\": \"web_temperature1\", \"name\": \"Chambre \\\"froide\\\""));
    // How old what is served may be, for the page's rule of a recent reading.
    EXPECT_TRUE(tables.body.contains("\"read_period_seconds\": 5, ")) << tables.body.toStdString();
    // A record with no thresholds table has none.
    EXPECT_TRUE(tables.body.contains("\"th\": null, \"tl\": null}, {\"table\": \"web_temperature1\""))
        << tables.body.toStdString();

    // The day of the outage at 100 points: the spike kept, one break where
    // the hour is missing, and the same answer for either way of writing
    // the instants ("+" sent as it is arrives as a space).
    const QByteArray series =
        web.Get("/api/series?from=2026-10-26T00:00:00%2B01:00&to=2026-10-26T23:59:59%2B01:00&points=100")
            .body;
    EXPECT_TRUE(
        series.contains("\"from\": \"2026-10-26T00:00:00+01:00\", \"to\": \"2026-10-26T23:59:59+01:00\", "
                        "\"pace_seconds\": 300, \"points\": [["))
        << series.toStdString();
    // The line and the band under it keep the spike, each with one break.
    const QByteArray high = series.mid(series.indexOf("\"high\": "));
    EXPECT_TRUE(series.left(series.indexOf("\"low\": ")).contains(", 35.5]"));
    EXPECT_TRUE(high.left(high.indexOf("\"outages\"")).contains(", 35.5]")) << series.toStdString();
    EXPECT_EQ(series.count("null]"), 3);
    // The thresholds in force over the day, from its start, and the time
    // every reading of it (not the 100 points) spent past them.
    EXPECT_TRUE(series.endsWith(
        QStringLiteral("\"thresholds\": [[%1, 20.5, 18.5]], \"above_th_seconds\": 14699, "
                       "\"below_tl_seconds\": 16200}\n")
            .arg(QDateTime::fromString(QStringLiteral("2026-10-26T00:00:00+01:00"), Qt::ISODate)
                     .toSecsSinceEpoch())
            .toLatin1()))
        << series.toStdString();
    EXPECT_TRUE(series.contains("\"outages\": [{\"from\": \"2026-10-26T09:55:00+01:00\", \"to\": "
                                "\"2026-10-26T11:00:00+01:00\"}]"));
    const qint64 from =
        QDateTime::fromString(QStringLiteral("2026-10-26T00:00:00+01:00"), Qt::ISODate).toSecsSinceEpoch();
    EXPECT_EQ(
        web.Get(QStringLiteral("/api/series?from=%1&to=%2&points=100").arg(from).arg(from + 86399).toLatin1())
            .body,
        series);
    EXPECT_EQ(web.Get("/api/series?from=2026-10-25T23:00:00Z&to=2026-10-26T23:59:59+01:00&points=100").body,
              series);
    // Everything, thinned to at most what was asked.
    const QByteArray all = web.Get("/api/series?points=40").body;
    EXPECT_LE(all.left(all.indexOf("\"low\"")).count("], ["), 40) << all.toStdString();
    EXPECT_TRUE(all.contains(", 35.5]"));
}

// The day before, for a chart of a day: yesterday's readings, each at the
// same local time today, though yesterday had 25 hours; its own figures.
TEST_F(Web, PreviousIsYesterdaysReadingsAtTheSameLocalTimes)
{
    const WebProcess web(m_login.Options());
    const HttpReply series =
        web.Get("/api/series?from=2026-10-26T00:00:00%2B01:00&to=2026-10-26T23:59:59%2B01:00"
                "&points=10000&compare=previous");
    ASSERT_EQ(series.status, 200) << series.body.toStdString();
    EXPECT_TRUE(series.body.contains("\"previous_from\": \"2026-10-25T00:00:00+02:00\", \"previous_to\": "
                                     "\"2026-10-25T23:59:59+01:00\""))
        << series.body.toStdString();
    const QByteArray previous = series.body.mid(series.body.indexOf("\"previous\": "));
    const QList<QByteArray> yesterday = web.Get("/export.csv?from=2026-10-25&to=2026-10-25").body.split('\n');
    int found = 0;
    for (const QByteArray& line : yesterday.mid(1)) {
        if (line.isEmpty())
            continue;
        // 2026-10-25T02:05:00+02:00,21.5 is shown at 2026-10-26T02:05:00+01:00.
        const QList<QByteArray> fields = line.split(',');
        const QDateTime today = QDateTime::fromString(
            QString::fromLatin1(fields[0].left(19)).replace("2026-10-25", "2026-10-26") + "+01:00",
            Qt::ISODate);
        const QByteArray point = "[" + QByteArray::number(today.toSecsSinceEpoch()) + ", " + fields[1] + "]";
        found += previous.contains(point) ? 1 : 0;
        EXPECT_TRUE(previous.contains(point)) << point.toStdString();
    }
    EXPECT_EQ(found, 300);
    const QByteArray summary = web.Get("/api/summary?from=2026-10-25&to=2026-10-25").body;
    const auto value = [](const QByteArray& text, const QByteArray& key) {
        const qsizetype at = text.indexOf(key) + key.size();
        return text.mid(at, text.indexOf(',', at) - at);
    };
    EXPECT_EQ(value(previous, "\"previous_lowest\": "), value(summary, "\"lowest\": {\"celsius\": "));
    EXPECT_EQ(value(previous, "\"previous_highest\": "), value(summary, "\"highest\": {\"celsius\": "));
    // Asked for another comparison, refused.
    EXPECT_EQ(web.Get("/api/series?compare=next").status, 400);
}

// Each day's figures against the rows' own, counted by the server: the
// autumn day holds its repeated hour; vorlane-history --days says the same.
TEST_F(Web, DaysAreTheFiguresOfEachDaysRowsAcrossTheAutumnChange)
{
    const WebProcess web(m_login.Options());
    const HttpReply days = web.Get("/api/days?from=2026-10-24&to=2026-10-27");
    ASSERT_EQ(days.status, 200) << days.body.toStdString();
    const QStringList rows =
        RunAsTestUser(
            QStringLiteral("SELECT date, COUNT(*), MIN(c) + 0, MAX(c) + 0 FROM (SELECT date, "
                           "CAST(REPLACE(temperature, ',', '.') AS DECIMAL(6,1)) AS c FROM web_temperature1 "
                           "WHERE temperature REGEXP '^-?[0-9]+(,[0-9]+)?$') r GROUP BY date ORDER BY date"))
            .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    const QByteArray csv = HistoryPrints(QStringList{"--days", "--from", "2026-10-24", "--to", "2026-10-27"} +
                                         m_login.Options());
    for (const QString& row : rows) {
        const QStringList f = row.split(u'\t');
        const QByteArray day = f[0].toLatin1();
        const QByteArray expected = "{\"day\": \"" + day + "\", \"count\": " + f[1].toLatin1() +
                                    ", \"lowest\": " + QByteArray::number(f[2].toDouble()) + ", ";
        EXPECT_TRUE(days.body.contains(expected)) << expected.toStdString() << "\n"
                                                  << days.body.toStdString();
        EXPECT_TRUE(days.body.contains(", \"highest\": " + QByteArray::number(f[3].toDouble()) + ", "));
        EXPECT_TRUE(csv.contains("\n" + day + ',' + f[1].toLatin1() + ',' +
                                 QByteArray::number(f[2].toDouble()) + ','))
            << csv.toStdString();
    }
    EXPECT_TRUE(days.body.contains("\"day\": \"2026-10-25\", \"count\": 300, "));
    EXPECT_TRUE(days.body.contains("{\"day\": \"2026-10-27\", \"count\": 0, \"lowest\": null, "));
    EXPECT_EQ(web.Get("/api/days?from=2026-10-27&to=2026-10-24").status, 400);
}

TEST_F(Web, BadRequestsGetTheirStatusAndOneLineNeverA500)
{
    const WebProcess web(m_login.Options());
    struct Case {
        QByteArray request;
        int status;
        const char* says;
    };
    const QByteArray host = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const Case cases[] = {
        {"GET /api/latest?table=nothere" + host, 400, "no record table named nothere"},
        {"GET /api/latest?table=a%27%3B%20DROP%20TABLE%20cellar" + host, 400, "is not a table name"},
        {"GET /api/summary?from=2026-02-30" + host, 400, "from: \"2026-02-30\" is not a day"},
        {"GET /export.csv?from=2026-10-26&to=2026-10-25" + host, 400, "from comes after to"},
        {"GET /api/series?from=yesterday" + host, 400, "neither Unix seconds nor"},
        {"GET /api/series?from=2026-10-26T00:00:00" + host, 400, "with its offset"},
        {"GET /api/series?from=200&to=100" + host, 400, "from comes after to"},
        {"GET /api/series?points=1" + host, 400, "points: takes a whole number from 2 to 10000"},
        {"GET /api/series?points=10001" + host, 400, "points:"},
        {"GET /api/verify" + host, 404, "checks no seals: it was started without --trusted-keys"},
        {"GET /api/series?points=12abc" + host, 400, "points:"},
        {"GET /api/nothing" + host, 404, "no such page"},
        {"GET /../../../etc/passwd" + host, 404, "no such page"},
        {"GET /api/%2e%2e/%2e%2e/etc/passwd" + host, 404, "no such page"},
        {"GET /web.cnf" + host, 404, "no such page"},
        {"POST /api/latest HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", 405,
         "only GET and HEAD"},
        {"DELETE /api/series" + host, 405, "only GET and HEAD"},
        {"garbage\r\n\r\n", 400, ""},
        {"TRACE /api/latest" + host, 405, "405 Method Not Allowed"},
        {"BREW /" + host, 405, "405 Method Not Allowed"},
        {"GET /api/latest HTTP/1.1x\r\nHost: 127.0.0.1\r\n\r\n", 400, "400 Bad Request"},
        // An Upgrade is ignored: the request is answered as without it.
        {"GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
         404, "no such page"},
        // The client's text never comes back in a header of the answer.
        {"GET /a b HTTP/1.1\r\nSet-Cookie: injected=1\r\nHost: 127.0.0.1\r\n\r\n", 400, "400 Bad Request"},
        // Past the bounded request: refused, and the connection closed.
        {"GET /api/latest" + host.chopped(2) + "X-Padding: " + QByteArray(20000, 'a') + "\r\n\r\n", 400, ""},
        {"GET /api/latest?" + QByteArray(9000, 'a') + host, 400, ""},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Exchange(web.Port(), c.request);
        const std::string what = c.request.left(60).toStdString();
        EXPECT_EQ(reply.status, c.status) << what << "\n" << reply.head.toStdString();
        EXPECT_TRUE(reply.body.contains(c.says)) << what << ": " << reply.body.toStdString();
        EXPECT_FALSE(reply.body.contains("root:")) << what;
        EXPECT_TRUE(reply.closed) << what;
        // The same safety headers on every answer, the library's own too.
        EXPECT_EQ(reply.Header("X-Content-Type-Options"), "nosniff") << what;
        EXPECT_TRUE(reply.Header("Content-Security-Policy").startsWith("default-src 'self'")) << what;
        EXPECT_FALSE(reply.head.contains("injected")) << what << "\n" << reply.head.toStdString();
        EXPECT_TRUE(reply.Header("Date").endsWith(" GMT")) << what;
    }
    // A read that says it carries a body is answered 400 at once, before the
    // body it announced (which may never come).
    for (const QByteArray body : {"Content-Length: 10", "Transfer-Encoding: chunked"}) {
        for (const QByteArray method : {"GET", "HEAD"}) {
            const HttpReply reply = Exchange(
                web.Port(), method + " /api/latest HTTP/1.1\r\nHost: 127.0.0.1\r\n" + body + "\r\n\r\n",
                std::chrono::seconds(3));
            EXPECT_EQ(reply.status, 400) << method.toStdString() << " with " << body.toStdString();
            EXPECT_EQ(reply.Header("Connection"), "close");
        }
    }
    EXPECT_EQ(Exchange(web.Port(), "POST /api/latest" + host).Header("Allow"), "GET, HEAD");
    EXPECT_EQ(Exchange(web.Port(), "TRACE /" + host).Header("Allow"), "GET, HEAD");
    // HEAD: GET's head, no body.
    const HttpReply get = web.Get("/api/latest?table=cellar");
    const HttpReply head = Request(web.Port(), "/api/latest?table=cellar", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), get.Header("Content-Length"));
    EXPECT_TRUE(head.body.isEmpty());
    // Still serving.
    EXPECT_EQ(web.Get("/api/latest").status, 200);
}

TEST_F(Web, SilentClientsAreCutOffAndTheOthersServedMeanwhile)
{
    const WebProcess web(m_login.Options());
    // As many silent connections as there are threads to answer: the next
    // client waits in the queue until they are cut off.
    std::vector<int> silent;
    for (int i = 0; i < HttpServer::kThreads; ++i)
        silent.push_back(OpenConnection(web.Port()));
    QElapsedTimer waited;
    waited.start();
    // Waited for longer than the server's 10 s time-out, which frees its
    // threads for the queue.
    EXPECT_EQ(Request(web.Port(), "/api/latest", "GET", std::chrono::seconds(20)).status, 200);
    EXPECT_LT(waited.elapsed(), 13000);
    // Each is closed by the server, having sent nothing.
    for (const int fd : silent) {
        EXPECT_TRUE(ClosedByPeerWithin(fd, 13000));
        ::close(fd);
    }
}

int SelectsSoFar()
{
    return RunAsServerRoot(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Com_select'")).section(u'\t', 1).toInt();
}

TEST_F(Web, ManyClientsCostOneQueryAPeriodAndNewRowsShowWithinIt)
{
    const WebProcess web(m_login.Options());
    ASSERT_EQ(web.Get("/api/latest").status, 200);
    const int before = SelectsSoFar();
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(web.Get("/api/latest").status, 200);
        EXPECT_EQ(web.Get("/api/series?points=100").status, 200);
    }
    // The 80 requests took well under a period: at most one read of new
    // rows (and the statement counting them).
    EXPECT_LE(SelectsSoFar() - before, 3);

    (void)RunAsTestUser(QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) "
                                       "VALUES ('2026-10-27','00:00:00','17,5')"));
    QElapsedTimer waited;
    waited.start();
    while (!web.Get("/api/latest").body.contains("\"celsius\": 17.5") && waited.elapsed() < 15000)
        QThread::msleep(250);
    EXPECT_LT(waited.elapsed(), 6500);
    (void)RunAsTestUser(QStringLiteral("DELETE FROM web_temperature1 WHERE date='2026-10-27'"));
}

// An alarms table that does not change costs no statement of its own: the
// record's read says when it gains a row, and a new alarm shows within a
// period.
TEST_F(Web, AnAlarmTableIsReadAgainOnlyOnceItGainsARow)
{
    const QString raised = QStringLiteral(
        "INSERT INTO web_temperature1_alarms (date,time,alarm,sequence,kind,event,happened,value,th,tl) "
        "VALUES (CURDATE(),CURTIME(),%1,%1,'high','raised',UTC_TIMESTAMP(),'31,5','30','10')");
    (void)RunAsTestUser(
        QStringLiteral("CREATE TABLE web_temperature1_alarms (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,"
                       "date DATE NOT NULL,time TIME NOT NULL,alarm BIGINT NOT NULL,sequence BIGINT NULL,"
                       "kind VARCHAR(20) NOT NULL,event VARCHAR(20) NOT NULL,happened DATETIME NOT NULL,"
                       "value VARCHAR(32) NULL,th VARCHAR(16) NULL,tl VARCHAR(16) NULL,way VARCHAR(16) NULL,"
                       "detail VARCHAR(400) NULL,by_name VARCHAR(200) NULL,comment VARCHAR(200) NULL,"
                       "system_user VARCHAR(64) NULL,host VARCHAR(255) NULL) ENGINE=InnoDB; ") +
        raised.arg(7));
    const auto drop =
        qScopeGuard([] { (void)RunAsTestUser(QStringLiteral("DROP TABLE web_temperature1_alarms")); });
    const WebProcess web(m_login.Options());
    QElapsedTimer waited;
    waited.start();
    while (!web.Get("/api/latest").body.contains("\"alarm\": 7") && waited.elapsed() < 15000)
        QThread::msleep(250);
    ASSERT_TRUE(web.Get("/api/latest").body.contains("\"alarm\": 7"));

    // Asked every half second: once the first marks are known, a read of
    // each of the two records each period, and nothing else.
    const auto ask = [&web](int milliseconds) {
        QElapsedTimer asked;
        for (asked.start(); asked.elapsed() < milliseconds;)
            if (web.Get("/api/latest").status == 200)
                QThread::msleep(500);
    };
    ask(6000);
    const int before = SelectsSoFar();
    ask(31000);
    EXPECT_LE(SelectsSoFar() - before, 2 * 7 + 1);

    (void)RunAsTestUser(raised.arg(9));
    for (waited.restart(); !web.Get("/api/latest").body.contains("\"alarm\": 9") && waited.elapsed() < 15000;)
        QThread::msleep(250);
    EXPECT_LT(waited.elapsed(), 6500);
}

// The listening socket of 127.0.0.1:8080 in the kernel's table.
bool ListeningOnLoopback8080()
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    return table.open(QIODevice::ReadOnly) && table.readAll().contains(" 0100007F:1F90 00000000:0000 0A ");
}

TEST(WebProgram, ListensOnLoopback8080ByDefaultAndRefusesWhatItCannotServe)
{
    const ReadOnlyLogin login;
    if (ListeningOnLoopback8080())
        GTEST_SKIP() << "another program listens on 127.0.0.1:8080";
    QProcess web;
    web.start(QStringLiteral(VORLANE_WEB_PATH), login.Options());
    QElapsedTimer waited;
    waited.start();
    while (Request(8080, "/api/latest").status != 200 && waited.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_TRUE(ListeningOnLoopback8080());
    QFile table(QStringLiteral("/proc/net/tcp"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    EXPECT_FALSE(table.readAll().contains(" 00000000:1F90 00000000:0000 0A ")); // not on every address
    // The same address again: in use.
    QProcess second;
    second.start(QStringLiteral(VORLANE_WEB_PATH), login.Options());
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 2);
    EXPECT_TRUE(second.readAllStandardError().contains(
        "cannot listen on 127.0.0.1:8080: another program uses that address; choose another"));
    ::kill(static_cast<pid_t>(web.processId()), SIGTERM);
    ASSERT_TRUE(web.waitForFinished(5000));
    EXPECT_EQ(web.exitCode(), 0);

    for (const QString listen :
         {"[::1]:8080", "localhost:8080", "127.0.0.1", "127.0.0.1:70000", "127.0.0.1:0"}) {
        QProcess refused;
        refused.start(QStringLiteral(VORLANE_WEB_PATH), login.Options() + QStringList{"--listen", listen});
        ASSERT_TRUE(refused.waitForFinished(10000));
        EXPECT_EQ(refused.exitCode(), 2) << listen.toStdString();
        EXPECT_TRUE(refused.readAllStandardError().contains("--listen wants an IPv4 ADDRESS:PORT"))
            << listen.toStdString();
    }
    // Keys that cannot be read, or verdicts made too often: said at start.
    for (const auto& [options, says] :
         {std::pair{QStringList{"--trusted-keys", "/nonexistent/keys"}, QByteArray("--trusted-keys: ")},
          std::pair{QStringList{"--verify-every", "5"}, QByteArray("--verify-every takes whole seconds")},
          // Signing in: files that cannot be read, an origin that is not
          // the page's, a proxy without one.
          std::pair{QStringList{"--users", "/nonexistent/users"}, QByteArray("--users: cannot read")},
          std::pair{QStringList{"--write-defaults-file", "/nonexistent/ack.cnf"},
                    QByteArray("--write-defaults-file: cannot read")},
          std::pair{QStringList{"--public-origin", "http://thermo.example.org"},
                    QByteArray("--public-origin takes")},
          std::pair{QStringList{"--trusted-proxy", "127.0.0.1"},
                    QByteArray("--trusted-proxy needs --public-origin")},
          std::pair{QStringList{"--add-user", "Marie"}, QByteArray("--add-user needs --users FILE")}}) {
        QProcess refused;
        refused.start(QStringLiteral(VORLANE_WEB_PATH), login.Options() + options);
        ASSERT_TRUE(refused.waitForFinished(10000));
        EXPECT_EQ(refused.exitCode(), 2) << says.toStdString();
        EXPECT_TRUE(refused.readAllStandardError().contains(says)) << says.toStdString();
    }
}

} // namespace
