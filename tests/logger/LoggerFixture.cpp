/*
 * Runs the logger as a child process for one test at a time and reads back what it did. init()
 * lays out a temporary folder with the option file, then a test launches the process with
 * StartLogger() or StartBare(), and both put the journal in that folder. What the process prints
 * is drained into m_output, while Waiting() and Alerts() look at files in the folder. cleanup()
 * ends the process before the folder goes. Scrape() stands apart and needs only a port;
 * Metrics::Value() then looks up one sample by its full label text.
 */
#include "LoggerFixture.h"

#include "Sqlite.h"

#include "TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void LoggerFixture::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_link = m_dir->filePath(QStringLiteral("thermometer"));
    m_optionFile = m_dir->filePath(QStringLiteral("mariadb.cnf"));
    QFile options(m_optionFile);
    QVERIFY(options.open(QIODevice::WriteOnly));
    options.write(
        QStringLiteral("[client]\nhost=127.0.0.1\nport=%1\nuser=vorlane\ndatabase=vorlane\n"
                       "[vorlane-logger]\npassword=%2\n")
            .arg(qEnvironmentVariable("MYSQL_TCP_PORT"), qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"))
            .toUtf8());
    options.close();
    // The file holds the password, so only its owner may read it.
    QVERIFY(options.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // A test run without the suite's server (the watchdog's soak) leaves it
    // alone: other tests are using it meanwhile.
    if (UsesServer())
        (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
    // One fixture object serves all the tests of its class, so text and settings from the test
    // before are reset here.
    m_output.clear();
    m_verbose = true;
}

bool LoggerFixture::UsesServer() { return qEnvironmentVariableIsSet("VORLANE_TEST_DB_PASSWORD"); }

void LoggerFixture::cleanup()
{
    // A test that failed while the server was away brings it back first.
    if (UsesServer() && TestServerPid() == 0)
        QVERIFY(ControlTestServer(QStringLiteral("resume")));
    if (UsesServer())
        QVERIFY(StallTestServer(false));
    if (qEnvironmentVariableIsSet("VORLANE_SANDBOX_TIME_ZONE")) {
        // Unset before the restart, so that what the restart launches does not inherit it.
        qunsetenv("VORLANE_SANDBOX_TIME_ZONE");
        QVERIFY(RestartTestServer());
    }
    if (m_logger.state() != QProcess::NotRunning) {
        m_logger.kill();
        m_logger.waitForFinished();
    }
    // m_logger is used again by the next test, which must not inherit an environment set by
    // StartBare() or by a test itself.
    m_logger.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_sim.reset();
    m_dir.reset();
}

void LoggerFixture::StartLogger(const QStringList& extra)
{
    m_logger.setProgram(QStringLiteral(VORLANE_LOGGER_PATH));
    m_logger.setArguments(QStringList{QStringLiteral("--port"), m_link, QStringLiteral("--defaults-file"),
                                      m_optionFile, QStringLiteral("--journal"),
                                      m_dir->filePath(QStringLiteral("journal")),
                                      QStringLiteral("--interval"), QStringLiteral("10"),
                                      QStringLiteral("--locale"), QStringLiteral("fr_FR")} +
                          (m_verbose ? QStringList{QStringLiteral("--verbose")} : QStringList{}) + extra);
    m_logger.setProcessChannelMode(QProcess::MergedChannels);
    m_logger.start();
    QVERIFY(m_logger.waitForStarted());
}

void LoggerFixture::StopLogger()
{
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));
}

int LoggerFixture::ClosedCycles(const QString& out)
{
    // Counts whole lines only. The first line has no newline before it, hence the second term:
    // "Close\nx\nClose\n" gives 1 + 1 = 2. A last line still without its newline is not counted.
    return static_cast<int>(out.count(QStringLiteral("\nClose\n")) +
                            out.startsWith(QStringLiteral("Close\n")));
}

QString LoggerFixture::Output()
{
    // readAll() hands out each byte once, so the text is kept here and every call returns all of
    // it since init().
    m_output += QString::fromUtf8(m_logger.readAll());
    return m_output;
}

// Text printed before the call counts too, as the search covers the whole output. False once
// timeoutMs has passed without it.
bool LoggerFixture::WaitForOutput(const QString& text, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!Output().contains(text)) {
        if (waited.elapsed() > timeoutMs)
            return false;
        m_logger.waitForReadyRead(100);
    }
    return true;
}

int LoggerFixture::Waiting()
{
    // Readings the journal still waits with: taken, never stored (those
    // stored and held do not count).
    QDir folder(m_dir->filePath(QStringLiteral("journal")));
    int waiting = 0;
    for (const QString& name : folder.entryList({QStringLiteral("journal-*.db")})) {
        sqlite3* raw = nullptr;
        sqlite3_open_v2(QFile::encodeName(folder.filePath(name)).constData(), &raw, SQLITE_OPEN_READONLY,
                        nullptr);
        // SQLite gives back a handle to be closed even when opening fails, so it is wrapped before
        // anything is checked.
        const SqliteHandle db(raw);
        // The logger may hold a lock on its journal meanwhile: wait up to 10 s for it.
        sqlite3_busy_timeout(raw, 10000);
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM reading WHERE state = 'waiting'", -1, &count,
                               nullptr) != SQLITE_OK)
            continue;
        // Declared after db, so it is destroyed first, while the connection is still open.
        const Statement counted(count);
        if (sqlite3_step(count) == SQLITE_ROW)
            waiting += static_cast<int>(counted.Integer(0));
    }
    return waiting;
}

void LoggerFixture::StartBare(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORLANE_JOURNAL_DIR"), m_dir->filePath(QStringLiteral("journal")));
    m_logger.setProcessEnvironment(environment);
    m_logger.setProcessChannelMode(QProcess::MergedChannels);
    m_logger.start(QStringLiteral(VORLANE_LOGGER_PATH), arguments);
    QVERIFY(m_logger.waitForStarted());
}

QString LoggerFixture::AlertScript(const QString& body)
{
    const QString path = m_dir->filePath(QStringLiteral("alert"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write(QStringLiteral("#!/bin/sh\n%1\n").arg(body).toUtf8());
    // Closed before anyone runs it: Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList LoggerFixture::Alerts() const
{
    QFile file(m_dir->filePath(QStringLiteral("alerts.txt")));
    // No file reads as no alerts, so a test can ask before the first one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

std::optional<double> Metrics::Value(const char* name, const char* result, const char* server) const
{
    // The key must match the scraped text to the letter, labels in the order result, server,
    // table: Value("x", "ok") looks for x{result="ok",table="web_temperature1"}.
    QString key = QString::fromLatin1(name) + u'{';
    if (result != nullptr)
        key += QStringLiteral("result=\"%1\",").arg(QLatin1String(result));
    if (server != nullptr)
        key += QStringLiteral("server=\"%1\",").arg(QLatin1String(server));
    key += QStringLiteral("table=\"web_temperature1\"}");
    const auto found = samples.find(key);
    // An absent sample gives an empty optional, distinct from a sample of 0.
    return found == samples.end() ? std::optional<double>() : std::optional(found->second);
}

Metrics Scrape(int port)
{
    QProcess scrape;
    scrape.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VORLANE_SOURCE_DIR "/tests/logger/scrape_metrics.py"),
                  QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)});
    Metrics metrics;
    if (!scrape.waitForFinished(10000) || scrape.exitCode() != 0) {
        qWarning() << scrape.readAllStandardError();
        return metrics;
    }
    for (const QString& line : QString::fromUtf8(scrape.readAllStandardOutput()).split(u'\n')) {
        // The value follows the last space, since a label may contain spaces itself: a{b="c d"} 5
        // splits into a{b="c d"} and 5. Lines with no space are skipped.
        const auto space = line.lastIndexOf(u' ');
        if (line.startsWith(QStringLiteral("content-type ")))
            metrics.contentType = line.mid(13);
        else if (space > 0)
            metrics.samples[line.left(space)] = line.mid(space + 1).toDouble();
    }
    return metrics;
}
