// vorlane-history --report as an inspector gets it: the PDF's text, read
// back by pdftotext, against figures the server computes from the rows.

#include "NameTable.h"
#include "RecordTable.h"
#include "SecondServer.h"
#include "TestDatabase.h"
#include "ThresholdTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Make fills both fields from the finished process, so a test can check the exit status together
// with the message of the same run.
struct Outcome {
    int exitCode = -1;
    QString standardError;
};

// GoogleTest builds a new fixture for each test, so the folder is new each time, but the tables
// live on the server and outlast a test. SetUp therefore has to drop what an earlier test stored.
class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test's body from running. The record and threshold
        // tables are then made anew and empty, while the name table is only dropped: a test that
        // wants a name makes that table itself.
        ASSERT_TRUE(m_dir.isValid());
        (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
        (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
        (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_thresholds"));
        (void)RunAsTestUser(QString::fromUtf8(CreateThresholdTable(kRecordTable, false)));
        (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_names"));
        // The password reaches the program through this file instead of the command line. The file
        // stays in the folder for the whole test, so a check that counts files has to include it.
        QFile options(m_dir.filePath(QStringLiteral("history.cnf")));
        ASSERT_TRUE(options.open(QIODevice::WriteOnly));
        options.write("[client]\npassword=" + qgetenv("VORLANE_TEST_DB_PASSWORD") + "\n");
        options.close();
        QFile::setPermissions(options.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Runs the program to its end. Zone and language are fixed so that the clock times and French
    // words in the checks hold whatever the machine's settings. The test's own arguments come
    // last, because some cases give --host or --locale a second time and expect the later value to
    // count.
    [[nodiscard]] Outcome Make(const QStringList& arguments) const
    {
        QProcess history;
        history.start(QStringLiteral(VORLANE_HISTORY_PATH),
                      QStringList{"--report", "--host", "127.0.0.1", "--user", "vorlane", "--database",
                                  "vorlane", "--defaults-file", m_dir.filePath(QStringLiteral("history.cnf")),
                                  "--time-zone", "UTC", "--locale", "fr_FR"} +
                          arguments);
        history.waitForFinished(60000);
        return {history.exitCode(), QString::fromUtf8(history.readAllStandardError())};
    }

    // The PDF's text, lines as laid out, and its number of pages.
    [[nodiscard]] static std::pair<QString, int> Read(const QString& pdf)
    {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {"-layout", pdf, "-"});
        text.waitForFinished(30000);
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        info.waitForFinished(30000);
        // From a line "Pages:   4" this captures 4. Without such a line, as for a PDF that is not
        // there, the count returned is 0.
        const QRegularExpressionMatch pages =
            QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(info.readAll()));
        // Thousands are set apart by a narrow no-break space, read as a space.
        QString read = QString::fromUtf8(text.readAllStandardOutput());
        // Ordinary no-break spaces are replaced too, so the checks can be typed with plain spaces.
        read.replace(QChar(0x202F), u' ').replace(QChar::Nbsp, u' ');
        return {read, pages.hasMatch() ? pages.captured(1).toInt() : 0};
    }

    // The number after a label in the text, "21,08" read as 21.08.
    [[nodiscard]] static double NumberAfter(const QString& text, const QString& label)
    {
        // The label is escaped, so it is matched letter by letter, and case counts: "Moyenne" does
        // not hit the line of "Température cinétique moyenne".
        const QRegularExpressionMatch match =
            QRegularExpression(QRegularExpression::escape(label) + QStringLiteral(" : (-?[0-9]+,[0-9]+) °C"))
                .match(text);
        // NaN lies within no tolerance, so a label that is missing makes the caller's EXPECT_NEAR
        // fail.
        return match.hasMatch() ? match.captured(1).replace(u',', u'.').toDouble() : std::nan("");
    }

    // Count, lowest, highest, mean and mean kinetic temperature of the rows
    // of the days, as the server computes them.
    [[nodiscard]] static QStringList FiguresOfRows(const char* first, const char* last)
    {
        // The inner query turns the stored text into numbers, "4,5" into 4.50, and both end days
        // are included. The kinetic mean averages exponentials of the inverse absolute temperature
        // and converts back, so warm readings weigh more than in AVG. The one row is split at its
        // tabs into five texts, the count at index 0 and the kinetic mean at index 4.
        return RunAsTestUser(
                   QStringLiteral("SELECT COUNT(*), MIN(c), MAX(c), AVG(c), "
                                  "10000 / -LN(AVG(EXP(-10000 / (c + 273.15)))) - 273.15 FROM "
                                  "(SELECT CAST(REPLACE(temperature, ',', '.') AS DECIMAL(6,2)) AS c "
                                  "FROM web_temperature1 WHERE date BETWEEN '%1' AND '%2') r")
                       .arg(QLatin1String(first), QLatin1String(last)))
            .trimmed()
            .split(u'\t');
    }

    static void StoreThresholds(const char* rows)
    {
        (void)RunAsTestUser(
            QStringLiteral("INSERT INTO web_temperature1_thresholds(date,time,th,tl) VALUES %1")
                .arg(QLatin1String(rows)));
    }

    // The report of the days, read back, and its number of pages (0 when it
    // could not be made).
    [[nodiscard]] std::pair<QString, int> ReportOf(const char* first, const char* last) const
    {
        const QString pdf =
            m_dir.filePath(QStringLiteral("%1_%2.pdf").arg(QLatin1String(first), QLatin1String(last)));
        const Outcome run = Make({"--from", first, "--to", last, "--pdf", pdf});
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. After a failed run the caller gets an empty text and 0 pages.
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        return run.exitCode == 0 ? Read(pdf) : std::pair<QString, int>{};
    }

    QTemporaryDir m_dir;
};

// A day: 20 °C but an hour at 25 °C over TH 24, two hours without a
// reading, and TH raised in the afternoon.
TEST_F(Report, ADaySaysItsFiguresOutageThresholdsAndLinesToSign)
{
    (void)RunAsTestUser(
        QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) "
                       "SELECT DATE(ts), TIME(ts), IF(HOUR(ts) = 14, '25', '20') FROM "
                       "(SELECT '2026-06-10 00:00:00' + INTERVAL seq * 300 SECOND AS ts FROM seq_0_to_287) s "
                       "WHERE HOUR(ts) NOT IN (10, 11)"));
    // The first row is older than the day, so it holds at midnight; the second falls inside the
    // day and is listed as a change. It comes an hour after the warm hour has ended, so the 25 °C
    // readings are still held against TH 24.
    StoreThresholds("('2026-05-01','00:00:00',24,18),('2026-06-10','16:00:00',26,18)");
    const auto [text, pages] = ReportOf("2026-06-10", "2026-06-10");
    EXPECT_EQ(pages, 1);
    // Worked out from the rows: 288 five-minute readings less 2 × 12 in hours 10 and 11 leave 264,
    // and the 12 readings of hour 14 make 12 × 5 min = 1 h over TH. The extremes carry the time of
    // the first reading that reached them.
    for (const char* line :
         {"Thermomètre : web_temperature1", "Fuseau horaire : UTC",
          "Période : du 10/06/2026 à 00:00:00 au 10/06/2026 à 23:59:59", "Relevés : 264 sur 288 attendus",
          "Minimum : 20,0 °C le 10/06/2026 à 00:00:00", "Maximum : 25,0 °C le 10/06/2026 à 14:00:00",
          "Au niveau de TH ou au-dessus : 1 h 0 min", "Au niveau de TL ou au-dessous : 0 s",
          "Au début de la période : TH 24,0 °C, TL 18,0 °C",
          "Le 10/06/2026 à 16:00:00 : TH 26,0 °C, TL 18,0 °C", "Interruptions", "2 h 5 min",
          "Vérifié par :", "Date :", "Signature :", "Page 1 sur 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    // The outage runs from the last reading before it to the first one after, 09:55 to 12:00,
    // hence 2 h 5 min and not two hours. The pattern allows for any number of spaces between the
    // columns.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("10/06/2026 à 09:55:00 +10/06/2026 à 12:00:00"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
    const QStringList rows = FiguresOfRows("2026-06-10", "2026-06-10");
    ASSERT_EQ(rows.size(), 5);
    EXPECT_NEAR(NumberAfter(text, QStringLiteral("Moyenne")), rows[3].toDouble(), 0.1);
    // Here 252 rows at 20 °C and 12 at 25 °C give a plain mean of 5340 / 264 = 20.23 and a kinetic
    // mean of about 20.30.
    EXPECT_NEAR(NumberAfter(text, QStringLiteral("Température cinétique moyenne")), rows[4].toDouble(), 0.1);
}

// A month of five-minute readings in half degrees, an outage among them:
// the figures of the rows, on at most four pages.
TEST_F(Report, AMonthFitsOnFourPagesWithTheFiguresOfItsRows)
{
    (void)RunAsTestUser(QStringLiteral(
        "INSERT INTO web_temperature1(date,time,temperature) "
        "SELECT DATE(ts), TIME(ts), REPLACE(FORMAT(ROUND((20 + 4 * SIN(seq / 97)) * 2) / 2, 1), '.', ',') "
        "FROM "
        "(SELECT seq, '2026-06-01 00:00:00' + INTERVAL seq * 300 SECOND AS ts FROM seq_0_to_8639) s "
        "WHERE seq NOT BETWEEN 4000 AND 4100"));
    StoreThresholds("('2026-05-01','00:00:00',23,17),('2026-06-15','12:00:00',22,17)");
    // Named by its record: the name heads the report, the table beside it.
    (void)RunAsTestUser(QString::fromUtf8(CreateNameTable(kRecordTable, false)) +
                        QStringLiteral("; INSERT INTO web_temperature1_names(date,time,name,place) VALUES "
                                       "('2026-05-01','00:00:00','Chambre froide 1','Cuisine, sous-sol')"));
    const auto [text, pages] = ReportOf("2026-06-01", "2026-06-30");
    EXPECT_TRUE(text.contains(QStringLiteral("Thermomètre : Chambre froide 1 (table web_temperature1)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Emplacement : Cuisine, sous-sol")));
    EXPECT_GE(pages, 1);
    EXPECT_LE(pages, 4);
    const QStringList rows = FiguresOfRows("2026-06-01", "2026-06-30");
    ASSERT_EQ(rows.size(), 5);
    const int count = rows[0].toInt();
    // 30 × 288 = 8640 less the 101 rows from 4000 to 4100 leave 8539, written "8 539". The last
    // three digits are padded with zeros, or a count such as 8045 would come out as "8 45".
    EXPECT_TRUE(text.contains(QStringLiteral("Relevés : %1 %2 sur 8 640 attendus")
                                  .arg(count / 1000)
                                  .arg(count % 1000, 3, 10, QChar(u'0'))))
        << text.toStdString();
    // The rows are in half degrees, so the extremes are exact with one decimal and can be held to
    // 0.05; the means have no such short form and get 0.1.
    EXPECT_NEAR(NumberAfter(text, QStringLiteral("Minimum")), rows[1].toDouble(), 0.05);
    EXPECT_NEAR(NumberAfter(text, QStringLiteral("Maximum")), rows[2].toDouble(), 0.05);
    EXPECT_NEAR(NumberAfter(text, QStringLiteral("Moyenne")), rows[3].toDouble(), 0.1);
    EXPECT_NEAR(NumberAfter(text, QStringLiteral("Température cinétique moyenne")), rows[4].toDouble(), 0.1);
    EXPECT_TRUE(text.contains(QStringLiteral("Le 15/06/2026 à 12:00:00 : TH 22,0 °C, TL 17,0 °C")));
    // 101 missing rows make 102 steps between their neighbours, rows 3999 and 4101: 102 × 5 min =
    // 510 min, from 21:15 on the 14th to 05:45 on the 15th.
    EXPECT_TRUE(text.contains(QStringLiteral("8 h 30 min"))) << text.toStdString(); // 102 paces
    // arg puts the same number in both places, so this is the footer of the last page, and its
    // total must agree with what pdfinfo counted.
    EXPECT_TRUE(text.contains(QStringLiteral("Page %1 sur %1").arg(pages)));
}

// Nothing to report is said on the page; a wrong period is a usage error
// (2), an unknown table, a dead server or a file that cannot be written a
// failure (1), and no half-written file is left behind.
TEST_F(Report, BadInputIsOneLineAndTheRightExitStatus)
{
    // SetUp left the record table empty. A period without readings is still a success with a PDF,
    // and the 288 readings expected of a day are stated beside the 0 found.
    const QString pdf = m_dir.filePath(QStringLiteral("empty.pdf"));
    const Outcome empty = Make({"--from", "2020-01-01", "--to", "2020-01-01", "--pdf", pdf});
    ASSERT_EQ(empty.exitCode, 0) << empty.standardError.toStdString();
    EXPECT_TRUE(Read(pdf).first.contains(QStringLiteral("Aucun relevé sur cette période.")));
    EXPECT_TRUE(Read(pdf).first.contains(QStringLiteral("Relevés : 0 sur 288 attendus")));

    const QString file = m_dir.filePath(QStringLiteral("bad.pdf"));
    const struct {
        QStringList arguments;
        int exitCode;
        const char* said;
    } cases[] = {
        {{"--from", "2026-06-10", "--to", "2026-06-01", "--pdf", file}, 2, "--from comes after --to"},
        {{"--from", "10/06/2026", "--pdf", file}, 2, "--from needs a date as YYYY-MM-DD"},
        {{"--from", "2026-06-10"}, 2, "--report needs --pdf FILE"},
        {{"--locale", "xx_nowhere", "--pdf", file}, 2, "--locale takes a locale name"},
        {{"--table", "web_temperature9", "--pdf", file}, 1, "web_temperature9"},
        {{"--host", "127.0.0.1:1", "--pdf", file}, 1, "vorlane-history: "},
        {{"--pdf", m_dir.filePath(QStringLiteral("no-such-folder/report.pdf"))}, 1, "cannot write"},
    };
    for (const auto& c : cases) {
        const Outcome run = Make(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.standardError.contains(QString::fromUtf8(c.said)))
            << c.arguments.join(u' ').toStdString() << ": " << run.standardError.toStdString();
        EXPECT_EQ(run.standardError.count(u'\n'), 1) << run.standardError.toStdString();
    }
    EXPECT_FALSE(QFile::exists(file));
    // Files are counted, so a leftover under another name would show up as a third.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2); // the option file and empty.pdf
}

// The nightly way: settings from a file, the PDF into the folder of
// reports under the table and the day, then mailed through a real SMTP
// server; a mail that cannot go leaves the report written and says so.
TEST_F(Report, AConfiguredReportIsFiledUnderItsDayAndMailed)
{
    (void)RunAsTestUser(QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) VALUES "
                                       "('2026-06-10','08:00:00','4,5'),('2026-06-10','08:05:00','5')"));
    const std::uint16_t port = FreeLoopbackPort();
    const QString mailbox = m_dir.filePath(QStringLiteral("mailbox"));
    ASSERT_TRUE(QDir().mkpath(mailbox));
    QProcess smtp;
    smtp.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VORLANE_SOURCE_DIR "/smtp_receiver.py"), QString::number(port), mailbox});
    // The receiver's first output is taken as the sign that it is ready; a report started earlier
    // could find nobody listening.
    ASSERT_TRUE(smtp.waitForReadyRead(20000)) << smtp.readAllStandardError().toStdString();
    // Runs on every way out of the test, a failed ASSERT included. Declared after smtp, it is
    // destroyed first, while the process object still exists.
    const auto stop = qScopeGuard([&smtp] {
        smtp.terminate();
        smtp.waitForFinished(5000);
    });
    const QString config = m_dir.filePath(QStringLiteral("report.conf"));
    // Truncating makes each call replace the whole file, so the settings of one step do not linger
    // in the next. The file is closed when the lambda ends, before the program reads it.
    const auto write = [&config](const QByteArray& text) {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    const QByteArray settings = "# as the package ships it, filled in\nlocale = fr_FR\ntime-zone = UTC\n"
                                "mail-to = quality@example.org, night@example.org\n"
                                "mail-from = vorlane@example.org\n";
    write(settings + "smtp-url = smtp://127.0.0.1:" + QByteArray::number(port) + "\n");
    const QString folder = m_dir.filePath(QStringLiteral("reports"));
    const Outcome mailed =
        Make({"--config", config, "--pdf-folder", folder, "--from", "2026-06-10", "--to", "2026-06-10"});
    ASSERT_EQ(mailed.exitCode, 0) << mailed.standardError.toStdString();
    const QString filed = folder + QStringLiteral("/web_temperature1/2026-06-10.pdf");
    EXPECT_TRUE(Read(filed).first.contains(QStringLiteral("Minimum : 4,5 °C le 10/06/2026 à 08:00:00")));
    QFile recipients(mailbox + QStringLiteral("/1.rcpt"));
    ASSERT_TRUE(recipients.open(QIODevice::ReadOnly));
    // Both addresses of the comma-separated mail-to arrive, in order and without the space after
    // the comma.
    EXPECT_EQ(recipients.readAll(), "quality@example.org\nnight@example.org\n");
    const auto [attached, pages] = Read(mailbox + QStringLiteral("/1-2026-06-10.pdf"));
    EXPECT_EQ(attached, Read(filed).first);

    // The mail server away: the report is filed all the same.
    smtp.terminate();
    // Waits for the process to end, so that its port is closed before the next run tries to
    // connect.
    smtp.waitForFinished(5000);
    // Without this the file from the first run would satisfy the last check even if the second run
    // wrote nothing.
    QFile::remove(filed);
    const Outcome unmailed =
        Make({"--config", config, "--pdf-folder", folder, "--from", "2026-06-10", "--to", "2026-06-10"});
    EXPECT_EQ(unmailed.exitCode, 1);
    EXPECT_TRUE(unmailed.standardError.contains(
        QStringLiteral("the report is in %1, but mailing it failed").arg(filed)))
        << unmailed.standardError.toStdString();
    EXPECT_TRUE(QFile::exists(filed));

    // Settings that would send elsewhere than meant are refused.
    for (const QByteArray& wrong :
         {QByteArray("smtp-url = http://127.0.0.1/\n"),
          QByteArray("smtp-url = smtp://127.0.0.1\nmail-to = a@example.org, b@x y\n"),
          QByteArray("smtp-url = smtp://user:pw@127.0.0.1\n"),
          QByteArray("smtp-url = smtp://127.0.0.1\ncolour = blue\n")}) {
        // Each case adds to the common settings: a scheme other than smtp, a broken address after
        // a good one, a name and password inside the URL, an unknown key. Status 2 is expected, as
        // for the usage errors on the command line.
        write(settings + wrong);
        const Outcome refused = Make({"--config", config, "--pdf-folder", folder});
        EXPECT_EQ(refused.exitCode, 2) << wrong.toStdString();
        EXPECT_EQ(refused.standardError.count(u'\n'), 1) << refused.standardError.toStdString();
    }
}

} // namespace
