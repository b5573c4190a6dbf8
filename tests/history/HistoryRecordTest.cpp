// The record read from the suite's own server: periods, summaries, the
// command line, zones and the Grafana query.
#include "HistoryData.h"
#include "HistoryReader.h"
#include "RecordTable.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimeZone>

namespace {

std::int64_t T(const char* when)
{
    // Takes "YYYY-MM-DD HH:MM:SS": ten characters of date, one separator skipped, eight of time.
    // The result is dereferenced unchecked, so pass only text that parses.
    return *ParseStoredDateTime(std::string_view(when, 10), std::string_view(when + 11, 8));
}

// The suite's server restarted with its system in another time zone, and in
// its own again at the end, whatever the test found.
class ServerInZone {
public:
    explicit ServerInZone(const char* zone)
    {
        // TZ is set just for the restart that should pick it up. Left in place, it would also
        // reach the programs a test starts and the restart in the destructor.
        qputenv("TZ", zone);
        EXPECT_TRUE(RestartTestServer());
        qunsetenv("TZ");
    }
    // Runs with TZ unset again. A copy of the object would restart the server a second time, hence
    // the deleted copy operations.
    ~ServerInZone() { EXPECT_TRUE(RestartTestServer()); }
    ServerInZone(const ServerInZone&) = delete;
    ServerInZone& operator=(const ServerInZone&) = delete;
};

const QByteArray kUtc = QByteArrayLiteral("UTC");

// Against the suite's private server.
class Record : public ::testing::Test {
protected:
    // The tests rely on these seven rows having IDs 1 to 7 in the order written. The earliest
    // reading is inserted last, so a reader that does not sort by time is caught, and both decimal
    // separators occur along with two values that are no number.
    void SetUp() override
    {
        (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
        (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
        (void)RunAsTestUser(
            QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) VALUES "
                           "('2026-03-07','09:05:00','21,5'),('2026-03-07','09:10:00','22.0'),"
                           "('2026-03-07','09:15:00','capteur HS'),('2026-03-07','09:20:00',''),"
                           "('2026-03-07','09:25:00','-0,5'),('2026-03-08','00:00:00','25'),"
                           "('2026-03-06','23:55:00','19.5')"));
    }
    static ConnectionParams Server()
    {
        return {QStringLiteral("127.0.0.1"), QStringLiteral("vorlane"),
                qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"), QStringLiteral("vorlane")};
    }
};

TEST_F(Record, APeriodIsReadSortedAndSummedUpWithTheUnreadableCounted)
{
    const Period day{.from = T("2026-03-07 00:00:00"), .to = T("2026-03-07 23:59:59")};
    FetchOutcome outcome = FetchHistory(Server(), day, kUtc);
    // The streamed text is evaluated only when the assertion fails, so taking the failure out of
    // the variant does not throw on success.
    ASSERT_TRUE(std::holds_alternative<History>(outcome))
        << std::get<FetchFailure>(outcome).text.toStdString();
    const History& history = std::get<History>(outcome);
    const Summary summary = Summarise(history);
    // Of the five rows dated 7 March, "capteur HS" and the blank one are counted as unreadable.
    // The readings just before and at the end of the day, 23:55 on the 6th and 00:00 on the 8th,
    // must stay out.
    EXPECT_EQ(summary.count, 3u);
    EXPECT_EQ(summary.unreadable, 2);
    EXPECT_EQ(summary.lowest->celsius, -0.5);
    EXPECT_EQ(summary.lowest->t, T("2026-03-07 09:25:00"));
    EXPECT_EQ(summary.highest->celsius, 22.0);
    EXPECT_DOUBLE_EQ(summary.mean, 14.33); // 43 / 3, one digit past the readings' one

    // An empty period sets no bounds. Should the fetch fail, std::get throws and the test fails
    // with it.
    const History everything = std::get<History>(FetchHistory(Server(), {}, kUtc));
    ASSERT_EQ(everything.samples.size(), 5u);
    EXPECT_EQ(everything.samples.front().t, T("2026-03-06 23:55:00"));
    EXPECT_EQ(everything.samples.back().t, T("2026-03-08 00:00:00"));
}

TEST_F(Record, ReadingsOfOneTimeComeInTheTablesOrderWhateverTheStorage)
{
    // The table is MyISAM, which puts a new row into the hole a deleted one
    // left: a bare SELECT answers 8 before 2.
    (void)RunAsTestUser(QStringLiteral("DELETE FROM web_temperature1 WHERE ID=1; "
                                       "INSERT INTO web_temperature1(date,time,temperature) "
                                       "VALUES ('2026-03-07','09:10:00','11')"));
    // This is the precondition of the test: row 8 must really lie in the hole left by row 1. If
    // storage order and ID order were the same, the check below would pass without any sorting by
    // ID.
    ASSERT_EQ(RunAsTestUser(QStringLiteral("SELECT ID FROM web_temperature1 WHERE time='09:10:00'"))
                  .split(u'\n', Qt::SkipEmptyParts),
              QStringList({"8", "2"}));
    // Equal ends make a period of one second, which still finds its rows because both ends belong
    // to it.
    const History history = std::get<History>(
        FetchHistory(Server(), {.from = T("2026-03-07 09:10:00"), .to = T("2026-03-07 09:10:00")}, kUtc));
    ASSERT_EQ(history.samples.size(), 2u);
    EXPECT_EQ(history.samples[0].celsius, 22.0);
    EXPECT_EQ(history.samples[1].celsius, 11.0);
}

TEST_F(Record, TheCsvModeWritesAPeriodWithoutADisplay)
{
    QTemporaryFile options;
    ASSERT_TRUE(options.open());
    options.write("[client]\npassword=" + qgetenv("VORLANE_TEST_DB_PASSWORD") + "\n");
    // The program opens the file by its name, so the password line has to leave this process's
    // buffer before the start.
    options.flush();
    QProcess history;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With neither variable set, the run fails if the CSV mode tries to open a window on a
    // display.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    history.setProcessEnvironment(environment);
    const QStringList connection{"--host",     "127.0.0.1", "--user",          "vorlane",
                                 "--database", "vorlane",   "--defaults-file", options.fileName()};
    history.start(
        QStringLiteral(VORLANE_HISTORY_PATH),
        QStringList{"--csv", "-", "--from", "2026-03-07", "--to", "2026-03-07", "--time-zone", "UTC"} +
            connection);
    // The same QProcess is started again further down, and it can only do so once the previous run
    // has ended.
    ASSERT_TRUE(history.waitForFinished(10000));
    EXPECT_EQ(history.exitCode(), 0);
    // Values are written with a full stop and no needless zeros, whatever the table held: "21,5"
    // becomes 21.5 and "22.0" becomes 22. The unreadable rows are left out here and reported on
    // the error stream.
    EXPECT_EQ(history.readAllStandardOutput().toStdString(),
              "time,temperature\n2026-03-07T09:05:00+00:00,21.5\n2026-03-07T09:10:00+00:00,22\n"
              "2026-03-07T09:25:00+00:00,-0.5\n");
    EXPECT_TRUE(history.readAllStandardError().contains("2 row(s) could not be read"));

    // Another thermometer's table, named on the command line.
    (void)RunAsTestUser(
        QStringLiteral("DROP TABLE IF EXISTS cellar; CREATE TABLE cellar LIKE web_temperature1; "
                       "INSERT INTO cellar(date,time,temperature) VALUES ('2026-03-07','09:00:00','8,5')"));
    history.start(QStringLiteral(VORLANE_HISTORY_PATH),
                  QStringList{"--csv", "-", "--table", "cellar", "--time-zone", "UTC"} + connection);
    ASSERT_TRUE(history.waitForFinished(10000));
    EXPECT_EQ(history.readAllStandardOutput().toStdString(),
              "time,temperature\n2026-03-07T09:00:00+00:00,8.5\n");
    (void)RunAsTestUser(QStringLiteral("DROP TABLE cellar"));

    history.start(QStringLiteral(VORLANE_HISTORY_PATH),
                  QStringList{"--csv", "-", "--from", "7/3/2026"} + connection);
    ASSERT_TRUE(history.waitForFinished(10000));
    // A date in another form than year-month-day is a usage error, answered with 2 instead of a
    // guess at day and month.
    EXPECT_EQ(history.exitCode(), 2);

    // A period for no output that uses it is refused, not ignored.
    history.start(QStringLiteral(VORLANE_HISTORY_PATH), QStringList{"--from", "2026-03-07"} + connection);
    ASSERT_TRUE(history.waitForFinished(10000));
    EXPECT_EQ(history.exitCode(), 2);
    EXPECT_TRUE(history.readAllStandardError().contains("--from and --to choose the period of --csv"));

    // The pace is the window's, and a whole number of seconds.
    history.start(QStringLiteral(VORLANE_HISTORY_PATH),
                  QStringList{"--csv", "-", "--interval", "600"} + connection);
    ASSERT_TRUE(history.waitForFinished(10000));
    EXPECT_EQ(history.exitCode(), 2);
    // Without --csv the program heads for its window, so Qt needs a platform that works without a
    // display. QProcess keeps its own copy of the environment, which is why it is set again after
    // the change.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    history.setProcessEnvironment(environment);
    history.start(QStringLiteral(VORLANE_HISTORY_PATH), QStringList{"--interval", "5 min"} + connection);
    ASSERT_TRUE(history.waitForFinished(10000));
    EXPECT_EQ(history.exitCode(), 2);
    EXPECT_TRUE(history.readAllStandardError().contains("--interval takes whole seconds"));
}

// Two nights of a server in Paris: clocks forward on 29 March, back on 25
// October, a reading every five minutes by the server's wall clock. Gives
// the readings' instants.
std::vector<std::int64_t> StoreNightsOfChangingClocks()
{
    (void)RunAsTestUser(QStringLiteral("DELETE FROM web_temperature1"));
    const QTimeZone paris("Europe/Paris");
    QStringList rows;
    std::vector<std::int64_t> instants;
    for (const QDate night : {QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
        const std::int64_t start = QDateTime(night, QTime(0, 0), paris).toSecsSinceEpoch();
        // Steps through elapsed time, not wall time, with both ends included: 4 * 3600 / 300 + 1 =
        // 49 readings a night. The spring night thus ends at 05:00 and the autumn night at 03:00
        // by the wall clock.
        for (std::int64_t t = start; t <= start + 4 * 3600; t += 300) {
            const QDateTime wall = QDateTime::fromSecsSinceEpoch(t, paris);
            // In autumn the coldest reading is at the first 02:10, the
            // warmest at the second.
            const bool autumnTen = night.month() == 10 && wall.time() == QTime(2, 10);
            // An offset of 7200 seconds is summer time, the first pass through the hour. Other
            // readings cycle from 15 to 24 by their index, so 5 and 30 are sure to be the extremes
            // of the autumn night.
            const int celsius = autumnTen ? (wall.offsetFromUtc() == 7200 ? 5 : 30)
                                          : static_cast<int>(instants.size() % 10 + 15);
            // Only the wall time is stored, without an offset, so 02:00 to 02:55 in autumn occur
            // twice. The order of the rows is all that tells the two passes apart.
            rows << QStringLiteral("('%1','%2','%3')")
                        .arg(wall.date().toString(Qt::ISODate), wall.time().toString(Qt::ISODate))
                        .arg(celsius);
            instants.push_back(t);
        }
    }
    (void)RunAsTestUser(QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) VALUES ") +
                        rows.join(u','));
    return instants;
}

TEST_F(Record, NightsOfChangingClocksAreReadWithoutOutagesOrZigZags)
{
    const std::vector<std::int64_t> instants = StoreNightsOfChangingClocks();

    const History history = std::get<History>(FetchHistory(Server(), {}, QByteArrayLiteral("Europe/Paris")));
    std::vector<std::int64_t> read;
    for (const Sample& sample : history.samples)
        read.push_back(sample.t);
    EXPECT_EQ(read, instants);
    // By the wall clock the spring night jumps from 01:55 to 03:00, which would look like an
    // outage of 65 minutes; as instants these readings are 300 seconds apart.
    EXPECT_EQ(Pace(history.samples).count(), 300);
    EXPECT_EQ(FindOutages(history.samples, Pace(history.samples)).size(), 1u); // between the nights
    EXPECT_EQ(history.lastInstant, instants.back());

    // Followed from any row of the autumn night, the newer rows keep their
    // instants: the row shown last settles the repeated hour.
    const std::int64_t firstId =
        RunAsTestUser(QStringLiteral("SELECT MIN(ID) FROM web_temperature1")).trimmed().toLongLong();
    // Starts at the first of the 49 autumn readings and stops one short of the end, since each
    // round needs a following row to compare with.
    for (std::size_t k = instants.size() - 49; k + 1 < instants.size(); ++k) {
        // The rows went in with one INSERT in time order, so the ID of reading k is firstId + k.
        // For k = 84, the first 02:55, the next row says 02:00 and must come out five minutes
        // later, not 55 minutes earlier.
        const Period newer{.afterId = firstId + static_cast<std::int64_t>(k), .afterInstant = instants[k]};
        const History followed =
            std::get<History>(FetchHistory(Server(), newer, QByteArrayLiteral("Europe/Paris")));
        ASSERT_FALSE(followed.samples.empty()) << k;
        EXPECT_EQ(followed.samples.front().t, instants[k + 1]) << k;
    }
}

// The same from the command line: the repeated hour twice, with its offsets,
// and a summary for scripts.
TEST_F(Record, NightsOfChangingClocksAreReadFromTheCommandLine)
{
    (void)StoreNightsOfChangingClocks();
    QTemporaryFile options;
    ASSERT_TRUE(options.open());
    options.write("[client]\npassword=" + qgetenv("VORLANE_TEST_DB_PASSWORD") + "\n");
    options.flush();
    // The zone pair stands last so that mid(0, 8) further down can cut it off and keep the four
    // connection options.
    const QStringList connection{"--host",      "127.0.0.1",   "--user",          "vorlane",
                                 "--database",  "vorlane",     "--defaults-file", options.fileName(),
                                 "--time-zone", "Europe/Paris"};
    QProcess process;
    process.start(QStringLiteral(VORLANE_HISTORY_PATH),
                  QStringList{"--csv", "-", "--from", "2026-10-25", "--to", "2026-10-25"} + connection);
    ASSERT_TRUE(process.waitForFinished(10000));
    const QByteArray csv = process.readAllStandardOutput();
    // The first pass through the hour has offset +02:00 and must be written in full before the
    // second, at +01:00, begins.
    EXPECT_TRUE(csv.contains("2026-10-25T02:05:00+02:00,") && csv.contains("2026-10-25T02:05:00+01:00,") &&
                csv.indexOf("T02:55:00+02:00") < csv.indexOf("T02:00:00+01:00"))
        << csv.toStdString();
    process.start(QStringLiteral(VORLANE_HISTORY_PATH),
                  QStringList{"--summary", "--from", "2026-10-25", "--to", "2026-10-25"} + connection);
    ASSERT_TRUE(process.waitForFinished(10000));
    const QByteArray autumn = process.readAllStandardOutput();
    // Both extremes fall at 02:10 by the wall clock, so only the offset shows which pass each was
    // given. Swapped passes would exchange the two.
    EXPECT_TRUE(autumn.contains(R"("lowest": {"celsius": 5, "time": "2026-10-25T02:10:00+02:00"})") &&
                autumn.contains(R"("highest": {"celsius": 30, "time": "2026-10-25T02:10:00+01:00"})") &&
                autumn.contains(R"("outages": [])"))
        << autumn.toStdString();

    process.start(QStringLiteral(VORLANE_HISTORY_PATH),
                  QStringList{"--summary", "--from", "2026-03-29", "--to", "2026-03-29"} + connection);
    ASSERT_TRUE(process.waitForFinished(10000));
    // The expected mean follows from the cycle of 15 to 24: four full cycles of 195 and nine
    // readings adding up to 171 make 951, and 951 / 49 is 19.4 to one digit.
    EXPECT_EQ(process.exitCode(), 0);
    // Four hours, 00:00 to 05:00 by the clock that skipped one: 49 readings
    // and no outage.
    EXPECT_EQ(
        process.readAllStandardOutput().toStdString(),
        R"({"count": 49, "unreadable": 0, "lowest": {"celsius": 15, "time": "2026-03-29T00:00:00+01:00"}, )"
        R"("highest": {"celsius": 24, "time": "2026-03-29T00:45:00+01:00"}, "mean": 19.4, "mkt_celsius": 19.8, )"
        R"("pace_seconds": 300, "outages": [], "th": null, "tl": null, "above_th_seconds": null, )"
        R"("below_tl_seconds": null, "alarms": 0})"
        "\n");

    // A zone whose offset is not the server's is read as asked, with a
    // warning; an unknown one is refused.
    process.start(QStringLiteral(VORLANE_HISTORY_PATH), QStringList{"--summary"} + connection.mid(0, 8) +
                                                            QStringList{"--time-zone", "Pacific/Kiritimati"});
    ASSERT_TRUE(process.waitForFinished(10000));
    // A zone that differs from the server's gives only a warning, because the readings can still
    // be placed; a name that is no zone leaves nothing to place them by and ends with 2.
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardError().contains("warning: the server's clock is at UTC"));
    process.start(QStringLiteral(VORLANE_HISTORY_PATH), QStringList{"--summary"} + connection.mid(0, 8) +
                                                            QStringList{"--time-zone", "Mars/Olympus"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 2);
}

TEST_F(Record, AWrongPasswordIsReportedNotThrown)
{
    ConnectionParams wrong = Server();
    wrong.password = QStringLiteral("nope");
    const FetchOutcome outcome = FetchHistory(wrong, {}, kUtc);
    ASSERT_TRUE(std::holds_alternative<FetchFailure>(outcome));
    EXPECT_TRUE(std::get<FetchFailure>(outcome).text.contains(QStringLiteral("Access denied")));
    // A refused login must not look like a fetch that was cancelled.
    EXPECT_FALSE(std::get<FetchFailure>(outcome).cancelled);
}

TEST_F(Record, TheGrafanaQueryAndTheCsvAgreeRowForRowOnAServerInParis)
{
    // Texts one reader might take and the other not, or round otherwise.
    (void)RunAsTestUser(QStringLiteral(
        "INSERT INTO web_temperature1(date,time,temperature) VALUES ('2026-03-07','10:00:00','1e2'),"
        "('2026-03-07','10:05:00','200,25'),('2026-03-07','10:10:00','21.'),('2026-03-07','10:15:00',' "
        "18,125 '),"
        "('2026-03-07','10:20:00','+3'),('2026-03-07','10:25:00','0x1A')"));
    // The server keeps Paris time, as its system's zone: Grafana, which
    // draws Unix seconds, must show 09:05 in Paris as 08:05 UTC.
    const QTimeZone paris("Europe/Paris");
    // It needs a name: a temporary would be destroyed at the end of this line and put the server
    // back before the query runs. As a local it also restores the server when an ASSERT leaves the
    // test early.
    const ServerInZone inParis("Europe/Paris");
    QFile query(QStringLiteral(VORLANE_SOURCE_DIR "/docs/grafana.sql"));
    ASSERT_TRUE(query.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(query.readAll());
    // What Grafana puts in place of its macro for a chosen time range.
    const auto epoch = [&paris](int day) {
        // Midnight in Paris, so day 7 begins at 23:00 UTC on the 6th.
        return QString::number(QDateTime(QDate(2026, 3, day), QTime(0, 0), paris).toSecsSinceEpoch());
    };
    // BETWEEN includes both ends, as the period given to FetchHistory does, so the reading at
    // 00:00 on the 8th belongs to both results.
    text.replace(
        QStringLiteral("$__unixEpochFilter(UNIX_TIMESTAMP(TIMESTAMP(date, time)))"),
        QStringLiteral("UNIX_TIMESTAMP(TIMESTAMP(date, time)) BETWEEN %1 AND %2").arg(epoch(7), epoch(8)));
    const QString rows = RunAsTestUser(text);
    std::vector<Sample> grafana;
    for (const QString& row : rows.split(u'\n')) {
        const QStringList fields = row.split(u'\t');
        // A blank line would split into one field and stop the test here, so the output must not
        // end in a line break.
        ASSERT_EQ(fields.size(), 2) << row.toStdString();
        grafana.push_back({fields[0].toLongLong(), fields[1].toDouble()});
    }
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(grafana.empty());
    const History csv =
        std::get<History>(FetchHistory(Server(), {.from = epoch(7).toLongLong(), .to = epoch(8).toLongLong()},
                                       QByteArrayLiteral("Europe/Paris")));
    EXPECT_EQ(grafana, csv.samples);
    // The period holds twelve rows. Four of the fixture's are readable and two are not, so of the
    // six texts added above both readers must take the same two and refuse four.
    EXPECT_EQ(grafana.size(), 6u);
    EXPECT_EQ(csv.unreadable, 6);

    // The guide shows the same query.
    QFile readme(QStringLiteral(VORLANE_SOURCE_DIR "/docs/record.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    // The file was read to its end above. Without going back, readAll would give nothing, and a
    // search for nothing succeeds in whatever the guide says.
    query.seek(0);
    EXPECT_TRUE(readme.readAll().contains(query.readAll()));
}

} // namespace
