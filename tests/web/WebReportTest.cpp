// /report.pdf: vorlane-history's report of the same days, behind the same
// checks as the CSV, one at a time.

#include "HttpClient.h"
#include "WebFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace {

// A PDF's text as pdftotext reads it, less the line that says when it was
// made.
QString TextOf(const QByteArray& pdf)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("report.pdf")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    file.close();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {"-layout", file.fileName(), "-"});
    text.waitForFinished(30000);
    QStringList lines = QString::fromUtf8(text.readAllStandardOutput()).split(u'\n');
    lines.removeIf([](const QString& line) { return line.contains(QStringLiteral("Établi le")); });
    return lines.join(u'\n');
}

TEST_F(Web, AReportIsVorlaneHistorysForTheSameDaysAndRefusedAsTheCsvIs)
{
    const WebProcess web(m_login.Options() +
                         QStringList{"--history-program", QStringLiteral(VORLANE_HISTORY_PATH)});
    const HttpReply report = web.Get("/report.pdf?table=web_temperature1&from=2026-10-25&to=2026-10-25");
    ASSERT_EQ(report.status, 200) << report.body.toStdString();
    EXPECT_EQ(report.Header("Content-Type"), "application/pdf");
    EXPECT_EQ(report.Header("Content-Disposition"),
              "attachment; filename=\"web_temperature1_2026-10-25_2026-10-25.pdf\"");
    const QByteArray made =
        HistoryPrints(QStringList{"--report", "--pdf", "-", "--from", "2026-10-25", "--to", "2026-10-25"} +
                      m_login.Options());
    const QString text = TextOf(report.body);
    EXPECT_TRUE(text.contains(QStringLiteral("Interruptions"))) << text.toStdString();
    EXPECT_EQ(text.toStdString(), TextOf(made).toStdString());

    for (const auto& [query, says] : {std::pair{"table=nothere", "no record table named nothere"},
                                      {"table=a%27%3B%20DROP%20TABLE%20cellar", "is not a table name"},
                                      {"from=2026-02-30", "from: \"2026-02-30\" is not a day"},
                                      {"from=2026-10-26&to=2026-10-25", "from comes after to"}}) {
        const HttpReply refused = web.Get(QByteArray("/report.pdf?") + query);
        EXPECT_EQ(refused.status, 400) << query;
        EXPECT_TRUE(refused.body.contains(says)) << query << ": " << refused.body.toStdString();
    }
}

// While one report is at work a second is told to come back; a program that
// cannot start is a 503 with its reason, and the server goes on.
TEST_F(Web, ReportsAreMadeOneAtATime)
{
    QTemporaryDir marks;
    const QString begun = marks.filePath(QStringLiteral("begun"));
    qputenv("SLOW_HISTORY_BEGUN", QFile::encodeName(begun));
    const auto forget = qScopeGuard([] { qunsetenv("SLOW_HISTORY_BEGUN"); });
    const WebProcess slow(
        m_login.Options() +
        QStringList{"--history-program", QStringLiteral(VORLANE_SOURCE_DIR "/slow_history.sh")});
    auto first = std::async(std::launch::async, [&slow] { return slow.Get("/report.pdf?from=2026-10-25"); });
    // However busy the machine: the first report is at work before the
    // second is asked for.
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(begun) && waited.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(begun));
    QFile::remove(begun);
    const HttpReply second = slow.Get("/report.pdf?from=2026-10-24");
    EXPECT_EQ(second.status, 503);
    EXPECT_EQ(second.Header("Retry-After"), "5");
    EXPECT_TRUE(second.body.contains("another report is being made")) << second.body.toStdString();
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(slow.Get("/report.pdf?from=2026-10-24").status, 200);

    const WebProcess missing(m_login.Options() +
                             QStringList{"--history-program", "/nonexistent/vorlane-history"});
    const HttpReply none = missing.Get("/report.pdf");
    EXPECT_EQ(none.status, 503);
    EXPECT_TRUE(none.body.contains("did not start")) << none.body.toStdString();
    EXPECT_EQ(missing.Get("/api/latest").status, 200);
}

// The seals' verdict is made beside the requests: asked first, it is being
// made (202); the server stops at once though the check is at work; a
// verifier that cannot start is said, and the record still served.
TEST_F(Web, SealsAreCheckedBesideTheRequestsAndAStopCutsTheCheckShort)
{
    QTemporaryDir marks;
    const QString keys = marks.filePath(QStringLiteral("trusted-keys"));
    QFile file(keys);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ed25519:" + QByteArray(32, '\x07').toBase64() + "\n");
    file.close();
    const QString begun = marks.filePath(QStringLiteral("begun"));
    qputenv("SLOW_HISTORY_BEGUN", QFile::encodeName(begun));
    const auto forget = qScopeGuard([] { qunsetenv("SLOW_HISTORY_BEGUN"); });
    WebProcess slow(m_login.Options() + QStringList{"--trusted-keys", keys, "--history-program",
                                                    QStringLiteral(VORLANE_SOURCE_DIR "/slow_history.sh")});
    const HttpReply first = slow.Get("/api/verify");
    EXPECT_EQ(first.status, 202);
    EXPECT_TRUE(first.body.contains("\"intact\": null")) << first.body.toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(begun) && waited.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(begun));
    EXPECT_EQ(slow.Get("/api/latest").status, 200);
    QElapsedTimer stopping;
    stopping.start();
    EXPECT_TRUE(slow.Stop(3000));
    EXPECT_LT(stopping.elapsed(), 3000);

    const WebProcess missing(m_login.Options() + QStringList{"--trusted-keys", keys, "--history-program",
                                                             "/nonexistent/vorlane-history"});
    HttpReply said = missing.Get("/api/verify");
    for (waited.restart(); said.status == 202 && waited.elapsed() < 10000; said = missing.Get("/api/verify"))
        QThread::msleep(50);
    EXPECT_EQ(said.status, 503);
    EXPECT_TRUE(said.body.contains("did not start")) << said.body.toStdString();
    EXPECT_EQ(missing.Get("/api/latest").status, 200);
}

} // namespace
