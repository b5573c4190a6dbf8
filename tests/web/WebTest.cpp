// vorlane-web as a client sees it: a real server, a real process, requests
// over a socket.

#include "HttpClient.h"
#include "HttpServer.h"
#include "TestDatabase.h"

#include <QDateTime>
#include <QElapsedTimer>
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

const QString kUser = QStringLiteral("vorlane_web");
const QString kZone = QStringLiteral("Europe/Paris");

// The read-only user the guide gives, and its option file.
class ReadOnlyLogin {
public:
    ReadOnlyLogin()
    {
        const QString password = qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD");
        (void)RunAsServerRoot(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'127.0.0.1' IDENTIFIED BY '%2'; "
                                             "GRANT SELECT ON vorlane.* TO '%1'@'127.0.0.1'")
                                  .arg(kUser, password));
        QFile file(m_folder.filePath(QStringLiteral("web.cnf")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[client]\npassword=" + password.toUtf8() + "\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    [[nodiscard]] QStringList Options() const
    {
        return {"--host",      "127.0.0.1", "--user",          kUser,
                "--database",  "vorlane",   "--defaults-file", m_folder.filePath(QStringLiteral("web.cnf")),
                "--time-zone", kZone};
    }

private:
    QTemporaryDir m_folder;
};

// A running vorlane-web on a port of its own.
class WebProcess {
public:
    explicit WebProcess(const QStringList& options)
        : m_port(FreePort())
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(VORLANE_WEB_PATH),
                        options + QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(m_port)});
        QElapsedTimer waited;
        waited.start();
        while (Request(m_port, "/api/tables").status == 0 && waited.elapsed() < 10000)
            QThread::msleep(50);
    }
    ~WebProcess()
    {
        // Stops within moments of SIGTERM, and says nothing went wrong.
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        EXPECT_TRUE(m_process.waitForFinished(5000));
        EXPECT_EQ(m_process.exitCode(), 0) << m_process.readAll().toStdString();
    }
    WebProcess(const WebProcess&) = delete;
    WebProcess& operator=(const WebProcess&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] HttpReply Get(const QByteArray& path) const { return Request(m_port, path); }
    // What it has printed so far.
    [[nodiscard]] QByteArray Output()
    {
        m_process.waitForReadyRead(200);
        return m_process.readAll();
    }

private:
    std::uint16_t m_port;
    QProcess m_process;
};

QByteArray HistoryPrints(const QStringList& arguments)
{
    QProcess history;
    history.start(QStringLiteral(VORLANE_HISTORY_PATH), arguments);
    EXPECT_TRUE(history.waitForFinished(10000));
    EXPECT_EQ(history.exitCode(), 0) << history.readAllStandardError().toStdString();
    return history.readAllStandardOutput();
}

// Two days of readings in Paris across the autumn change, five minutes
// apart, with an hour missing, two unreadable rows and a spike; and a
// second thermometer's table.
class Web : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QString rows;
        const auto add = [&rows](int day, int minute) {
            const double celsius = day == 26 && minute == 720 ? 35.5 : 18.0 + (minute % 120) / 40.0;
            rows += QStringLiteral("%1('2026-10-%2','%3:%4:00','%5')")
                        .arg(rows.isEmpty() ? "" : ",")
                        .arg(day)
                        .arg(minute / 60, 2, 10, QChar(u'0'))
                        .arg(minute % 60, 2, 10, QChar(u'0'))
                        .arg(QString::number(celsius, 'f', 1).replace(u'.', u','));
        };
        // 24 Oct 2026 00:00 to 26 Oct 23:55 by the server's wall clock; the
        // wall hour 02:00-02:55 of 25 Oct comes twice, as the clock reads it.
        for (int day = 24; day <= 26; ++day) {
            for (int minute = 0; minute < 24 * 60; minute += 5) {
                if (day == 26 && minute >= 600 && minute < 660)
                    continue; // an outage
                add(day, minute);
                if (day == 25 && minute == 175) {
                    for (int again = 120; again < 180; again += 5)
                        add(day, again);
                }
            }
        }
        (void)RunAsTestUser(
            QStringLiteral("DROP TABLE IF EXISTS web_temperature1, cellar; "
                           "CREATE TABLE web_temperature1 (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY "
                           "KEY,date DATE NOT NULL,"
                           "time TIME NOT NULL,temperature varchar(20) collate latin1_general_ci NOT NULL) "
                           "ENGINE = MYISAM "
                           "DEFAULT CHARSET=latin1 COLLATE=latin1_general_ci; "
                           "INSERT INTO web_temperature1(date,time,temperature) VALUES %1; "
                           "INSERT INTO web_temperature1(date,time,temperature) VALUES "
                           "('2026-10-25','12:01:00','capteur HS'),"
                           "('2026-10-26','12:01:00',''); "
                           "CREATE TABLE cellar LIKE web_temperature1; "
                           "INSERT INTO cellar(date,time,temperature) VALUES ('2026-10-25','09:00:00','8,5')")
                .arg(rows));
    }

    ReadOnlyLogin m_login;
};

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
    const QByteArray expected = "{\"table\": \"web_temperature1\", \"celsius\": 20.9, \"time\": "
                                "\"2026-10-26T23:55:00+01:00\", \"age_seconds\": ";
    EXPECT_TRUE(latest.body.startsWith(expected)) << latest.body.toStdString();
    const qint64 age = latest.body.mid(expected.size()).chopped(2).toLongLong();
    EXPECT_NEAR(static_cast<double>(age), static_cast<double>(QDateTime::currentSecsSinceEpoch() - newest),
                5.0);

    const HttpReply tables = web.Get("/api/tables");
    EXPECT_TRUE(tables.body.startsWith("{\"zone\": \"Europe/Paris\", \"zone_offset_seconds\": "))
        << tables.body.toStdString();
    EXPECT_TRUE(tables.body.contains("\"tables\": [{\"table\": \"cellar\", \"celsius\": 8.5, \"time\": "
                                     "\"2026-10-25T09:00:00+01:00\""))
        << tables.body.toStdString();
    EXPECT_TRUE(tables.body.contains("{\"table\": \"web_temperature1\", \"celsius\": 20.9"));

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
    EXPECT_TRUE(series.contains(", 35.5]"));
    EXPECT_EQ(series.count("null]"), 1);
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
    EXPECT_LE(all.count("], ["), 40) << all.toStdString();
    EXPECT_TRUE(all.contains(", 35.5]"));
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
        {"GET /api/series?points=12abc" + host, 400, "points:"},
        {"GET /api/nothing" + host, 404, "no such page"},
        {"GET /../../../etc/passwd" + host, 404, "no such page"},
        {"GET /api/%2e%2e/%2e%2e/etc/passwd" + host, 404, "no such page"},
        {"GET /web.cnf" + host, 404, "no such page"},
        {"POST /api/latest HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", 405,
         "only GET and HEAD"},
        {"DELETE /api/series" + host, 405, "only GET and HEAD"},
        {"garbage\r\n\r\n", 400, ""},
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
    }
    EXPECT_EQ(Exchange(web.Port(), "POST /api/latest" + host).Header("Allow"), "GET, HEAD");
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

// Waits at most 15 s for an answer to the path that holds the text.
HttpReply WaitFor(const WebProcess& web, const QByteArray& path, const QByteArray& text)
{
    QElapsedTimer waited;
    waited.start();
    HttpReply reply = web.Get(path);
    while (!reply.body.contains(text) && waited.elapsed() < 15000) {
        QThread::msleep(250);
        reply = web.Get(path);
    }
    return reply;
}

TEST_F(Web, AServerAwayIsSaidBesideTheLastReadAndBackWhenItAnswers)
{
    const WebProcess web(m_login.Options());
    ASSERT_EQ(web.Get("/api/latest").status, 200);
    ASSERT_TRUE(ControlTestServer(QStringLiteral("halt")));
    QThread::msleep(5100); // past the period
    // What was read answers at once; the list says how old it is and why
    // nothing newer came.
    const HttpReply latest = web.Get("/api/latest");
    EXPECT_EQ(latest.status, 200);
    EXPECT_TRUE(latest.body.contains("\"celsius\": 20.9")) << latest.body.toStdString();
    const HttpReply away = WaitFor(web, "/api/tables", "Can't connect");
    EXPECT_EQ(away.status, 200);
    EXPECT_TRUE(away.body.contains("\"read_at\": \"20") && away.body.contains("\"error\": \"Can't connect"))
        << away.body.toStdString();
    EXPECT_TRUE(away.body.contains("{\"table\": \"web_temperature1\", \"celsius\": 20.9"));
    EXPECT_FALSE(away.body.contains(qgetenv("VORLANE_TEST_DB_PASSWORD")));
    // A table never read has nothing to answer from.
    const HttpReply never = web.Get("/api/latest?table=web_temperature9");
    EXPECT_EQ(never.status, 503);
    EXPECT_TRUE(never.body.contains("Can't connect")) << never.body.toStdString();
    ASSERT_TRUE(ControlTestServer(QStringLiteral("resume")));
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(WaitFor(web, "/api/tables", "\"error\": null").body.contains("\"error\": null"));
    EXPECT_LT(waited.elapsed(), 6500);
}

// Tables with a record's columns that the server will not let it read.
TEST_F(Web, TablesItCannotReadAreLeftOutAndTheOthersServed)
{
    (void)RunAsServerRoot(QStringLiteral(
        "CREATE OR REPLACE VIEW vorlane.report AS SELECT date,time,temperature FROM "
        "vorlane.web_temperature1; "
        "CREATE TABLE vorlane.noid (date DATE, time TIME, temperature VARCHAR(20)); "
        "CREATE TABLE vorlane.`order` (ID INT, date DATE, time TIME, temperature VARCHAR(20))"));
    const auto dropped = qScopeGuard([] {
        (void)RunAsServerRoot(QStringLiteral(
            "DROP VIEW IF EXISTS vorlane.report; DROP TABLE IF EXISTS vorlane.noid, vorlane.`order`"));
    });
    WebProcess web(m_login.Options());
    const HttpReply tables = web.Get("/api/tables");
    EXPECT_EQ(tables.status, 200);
    EXPECT_TRUE(tables.body.contains("{\"table\": \"web_temperature1\", \"celsius\": 20.9"))
        << tables.body.toStdString();
    for (const char* apart : {"\"report\"", "\"noid\"", "\"order\""})
        EXPECT_FALSE(tables.body.contains(apart)) << apart << tables.body.toStdString();
    EXPECT_EQ(web.Get("/api/latest").status, 200);
    EXPECT_EQ(web.Get("/api/series").status, 200);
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
    auto resume = qScopeGuard([] { (void)StallTestServer(false); });
    QThread::msleep(5100); // a read is due, and hangs
    std::vector<std::future<HttpReply>> waiting;
    for (int i = 0; i < 40; ++i)
        waiting.push_back(std::async(std::launch::async, [&web] { return web.Get("/api/tables"); }));
    QThread::msleep(500);
    QElapsedTimer answered;
    answered.start();
    EXPECT_EQ(web.Get("/").status, 200);
    EXPECT_EQ(web.Get("/api/latest").status, 200);
    EXPECT_LT(answered.elapsed(), 4000);
    resume.dismiss();
    ASSERT_TRUE(StallTestServer(false));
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
    ASSERT_TRUE(web.Get("/api/latest?table=attic").body.contains("\"celsius\": 9.5"));
    (void)RunAsServerRoot(QStringLiteral("TRUNCATE vorlane.attic"));
    (void)RunAsTestUser(
        QStringLiteral("INSERT INTO attic(date,time,temperature) VALUES ('2026-10-20','12:00:00','4,0')"));
    QElapsedTimer waited;
    waited.start();
    const HttpReply latest = WaitFor(web, "/api/latest?table=attic", "\"celsius\": 4");
    EXPECT_TRUE(latest.body.contains("\"celsius\": 4, \"time\": \"2026-10-20T12:00:00+02:00\""))
        << latest.body.toStdString();
    EXPECT_LT(waited.elapsed(), 20000);
    const HttpReply series = web.Get("/api/series?table=attic");
    EXPECT_TRUE(series.body.contains("\"points\": [[")) << series.body.toStdString();
    EXPECT_FALSE(series.body.contains(", 9.5]")) << series.body.toStdString();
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
        "cannot listen on 127.0.0.1:8080 is in use by another program"));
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
}

} // namespace
