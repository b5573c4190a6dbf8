/*
 * Starts one MariaDB server for the whole run, then drives the logger and the viewer against it as
 * child processes and the window inside this process. OptionFile() writes what a connection uses
 * and trusts, and Sql() checks the table from outside the tested path, through the local socket.
 * The slots run in the order they are declared and share the server, its rows and m_dir, so the
 * viewer test counts on rows stored by the tests before it.
 */
#include "JournalDestinationOf.h"
#include "RecordingDialogs.h"
#include "SimProcess.h"
#include "Unit1.h"

#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The logger, the window and the viewer against a server that takes TCP
// clients over TLS only, with a certificate from the test's own authority:
// verified with that authority they store and read; with another, or
// without TLS, they are refused and say so, and the reading waits.
class TlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this slot to fill a table, then runs the slot of the same name without "_data"
    // once for each row.
    void theLoggerStoresOverVerifiedTls_data();
    void theLoggerStoresOverVerifiedTls();
    void theWindowTakesTlsFromTheClientsOptionFiles();
    void theViewerReadsOverTls();

private:
    // An option file for the test user: the authority's file to verify the
    // server with, or none at all for a plain connection.
    QString OptionFile(const QString& name, const QString& authority, const QString& group = "client");
    // One statement as root through the server's socket.
    QString Sql(const QString& statement);
    // The logger's output after its first cycle, which it keeps going.
    QString LoggerFirstCycle(const QString& optionFile, const QString& journal);

    // Holds the certificates, the option files and the logger's journals, and is removed with the
    // test object.
    QTemporaryDir m_dir;
    QString m_server;
    int m_port = 0;
};

void TlsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_port = qEnvironmentVariableIntValue("VORLANE_TLS_DB_PORT");
    // The certificates must exist before the server starts, as the sandbox script is given their
    // directory below.
    QCOMPARE(QProcess::execute(QStringLiteral(VORLANE_SOURCE_DIR "/tests/support/make-test-authority.sh"),
                               {m_dir.filePath(QStringLiteral("tls"))}),
             0);
    m_server = qEnvironmentVariable("VORLANE_TLS_DB_DIR");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORLANE_SANDBOX_TLS_DIR"), m_dir.filePath(QStringLiteral("tls")));
    // What the set-up said, should the server not start: its own output and
    // the end of its error log.
    QProcess sandbox;
    // A process environment set here replaces the inherited one entirely, which is why it begins
    // as a copy of the system's; it takes effect only if set before start().
    sandbox.setProcessEnvironment(environment);
    sandbox.setProcessChannelMode(QProcess::MergedChannels);
    sandbox.start(
        QStringLiteral(VORLANE_SOURCE_DIR "/scripts/mariadb-sandbox.sh"),
        {QStringLiteral("start"), m_server, QString::number(m_port), QStringLiteral("tls-password")});
    QVERIFY(sandbox.waitForFinished(120000));
    // This has to print before the comparison below, because a failing QCOMPARE leaves the method
    // at once.
    if (sandbox.exitCode() != 0) {
        QFile log(m_server + QStringLiteral("/error.log"));
        const QByteArray tail = log.open(QIODevice::ReadOnly) ? log.readAll().right(2000) : QByteArray();
        qWarning().noquote() << sandbox.readAll() << tail;
    }
    QCOMPARE(sandbox.exitCode(), 0);
    // Shows that the server really insists on secure transport, without which the "no TLS" row
    // would prove nothing. The local socket counts as secure, so Sql() itself still gets in.
    QCOMPARE(Sql(QStringLiteral("SELECT @@require_secure_transport")), QStringLiteral("1"));
}

void TlsTest::cleanupTestCase()
{
    // The script that started the server has long since exited and left it running, so ending this
    // process would not stop it.
    QProcess::execute(QStringLiteral(VORLANE_SOURCE_DIR "/scripts/mariadb-sandbox.sh"),
                      {QStringLiteral("stop"), m_server});
}

QString TlsTest::Sql(const QString& statement)
{
    QProcess client;
    // The option --no-defaults must come first. It keeps the client away from any option file,
    // including the .my.cnf the window test puts under HOME before it counts rows. With -N there
    // is no heading line, so a COUNT(*) comes back as bare digits ready for toInt().
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"),
                  QStringLiteral("--socket=") + m_server + QStringLiteral("/mysqld.sock"),
                  QStringLiteral("-uroot"), QStringLiteral("-N"), QStringLiteral("-e"), statement,
                  QStringLiteral("vorlane")});
    client.waitForFinished(10000);
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

QString TlsTest::OptionFile(const QString& name, const QString& authority, const QString& group)
{
    QString text = QStringLiteral("[%1]\nhost=127.0.0.1\nport=%2\nuser=vorlane\npassword=tls-password\n"
                                  "database=vorlane\n")
                       .arg(group)
                       .arg(m_port);
    // With an empty authority neither line is written, and nothing in the file asks for TLS. With
    // "ca" the file names tls/ca.pem under m_dir and asks for the server's certificate to be
    // verified.
    if (!authority.isEmpty())
        text += QStringLiteral("ssl-ca=%1\nssl-verify-server-cert\n")
                    .arg(m_dir.filePath(QStringLiteral("tls/") + authority + QStringLiteral(".pem")));
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // Truncating lets one name serve several times, as viewer.cnf does for "ca" and then "rogue".
    // A directory within the name must already exist; if the file can't be opened, the caller gets
    // an empty path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text.toUtf8());
    // The file holds a password, so only its owner may read it. It is flushed and closed when the
    // QFile goes out of scope, before the caller hands the path to a program.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

QString TlsTest::LoggerFirstCycle(const QString& optionFile, const QString& journal)
{
    // Declared before the logger so that it is destroyed after it, and the port stays there for as
    // long as the logger runs.
    SimProcess sim;
    QProcess logger;
    logger.setProcessChannelMode(QProcess::MergedChannels);
    logger.start(QStringLiteral(VORLANE_LOGGER_PATH),
                 {QStringLiteral("--port"), sim.Path(), QStringLiteral("--defaults-file"), optionFile,
                  QStringLiteral("--journal"), journal, QStringLiteral("--interval"), QStringLiteral("10"),
                  QStringLiteral("--verbose")});
    QString output;
    // Waits at most 150 times 100 ms, about 15 seconds. The newline before "Close" ties the match
    // to the start of a line.
    for (int i = 0; i < 150 && !output.contains(QStringLiteral("\nClose")); ++i) {
        logger.waitForReadyRead(100);
        output += QString::fromUtf8(logger.readAll());
    }
    logger.terminate();
    logger.waitForFinished(5000);
    return output + QString::fromUtf8(logger.readAll());
}

void TlsTest::theLoggerStoresOverVerifiedTls_data()
{
    QTest::addColumn<QString>("authority");
    QTest::addColumn<QString>("refusal"); // empty: stored
    QTest::newRow("the server's authority") << QStringLiteral("ca") << QString();
    QTest::newRow("another authority") << QStringLiteral("rogue") << QStringLiteral("certificate");
    // The server tells a plain client no more than this (its log says why).
    QTest::newRow("no TLS") << QString() << QStringLiteral("Access denied");
}

void TlsTest::theLoggerStoresOverVerifiedTls()
{
    QFETCH(QString, authority);
    QFETCH(QString, refusal);
    const QString options = OptionFile(QStringLiteral("logger.cnf"), authority);
    // Each row has its own authority, hence its own journal, and a reading left waiting by one row
    // can't be counted in another.
    const QString journal = m_dir.filePath(QStringLiteral("journal-") + authority);
    const int before = Sql(QStringLiteral("SELECT COUNT(*) FROM web_temperature1")).toInt();
    const QString output = LoggerFirstCycle(options, journal);
    // A cycle ends with "Close" whether the server took the reading or refused it, so this holds
    // for every row of the table.
    QVERIFY2(output.contains(QStringLiteral("\nClose")), qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("tls-password")));
    // The journal's name as the logger makes it.
    ConnectionParams params;
    params.optionFile = options;
    params.optionGroup = QStringLiteral("vorlane-logger");
    const auto waiting = Journal(journal, JournalDestinationOf(params)).Load();
    QVERIFY(waiting.has_value());
    if (refusal.isEmpty()) {
        QVERIFY2(output.contains(QStringLiteral("Server is connected")), qPrintable(output));
        // More than one new row is allowed, since the logger runs on until it is told to stop.
        QVERIFY(Sql(QStringLiteral("SELECT COUNT(*) FROM web_temperature1")).toInt() > before);
        QCOMPARE(waiting->waiting.size(), std::size_t{0});
        // The session the logger had was encrypted: the server counts it.
        QVERIFY(Sql(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Ssl_accepts'")).section(u'\t', 1).toInt() > 0);
    } else {
        QVERIFY2(output.contains(refusal, Qt::CaseInsensitive), qPrintable(output));
        QVERIFY(!output.contains(QStringLiteral("Server is connected")));
        // The refused reading was kept in the journal.
        QCOMPARE(waiting->waiting.size(), std::size_t{1});
    }
}

void TlsTest::theWindowTakesTlsFromTheClientsOptionFiles()
{
    // The operator's own ~/.my.cnf names the authority (and the port, and
    // the password in the window's group); the boxes name the rest.
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    const QString options = OptionFile(QStringLiteral("home/.my.cnf"), QStringLiteral("ca"), "vorlane");
    QVERIFY(!options.isEmpty());
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    const int before = Sql(QStringLiteral("SELECT COUNT(*) FROM web_temperature1")).toInt();

    RecordingDialogs::Log log;
    QTemporaryDir journal;
    SimProcess sim;
    TForm1 form(std::make_unique<RecordingDialogs>(log), nullptr, journal.path());
    // Only the port changes; the other settings go back as they were read.
    ComPortSettings settings = form.ComPort1().Settings();
    settings.port = sim.Path();
    form.ComPort1().SetSettings(settings);
    form.Button7Click();
    QTRY_VERIFY_WITH_TIMEOUT(form.Steady().Newest().has_value(), 5000);
    form.findChild<QLineEdit*>(QStringLiteral("Edit_host"))->setText(QStringLiteral("127.0.0.1"));
    form.findChild<QLineEdit*>(QStringLiteral("Edit_user"))->setText(QStringLiteral("vorlane"));
    form.findChild<QLineEdit*>(QStringLiteral("Edit_database"))->setText(QStringLiteral("vorlane"));
    // The spy must exist before the click, or a signal sent early would be missed.
    QSignalSpy ended(&form.Cycles(), &CycleWorker::Finished);
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button_connexion_bdd")), Qt::LeftButton);
    const bool cycled = ended.wait(15000);
    // HOME is put back before the result is checked, because a failing QVERIFY returns
    // immediately.
    qputenv("HOME", realHome);
    QVERIFY(cycled);
    auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    QVERIFY2(lines.contains(QStringLiteral("Server is connected")), qPrintable(lines.join(u'\n')));
    QCOMPARE(Sql(QStringLiteral("SELECT COUNT(*) FROM web_temperature1")).toInt(), before + 1);
}

void TlsTest::theViewerReadsOverTls()
{
    const int stored = Sql(QStringLiteral("SELECT COUNT(*) FROM web_temperature1")).toInt();
    QVERIFY(stored > 0);
    QProcess viewer;
    viewer.start(QStringLiteral(VORLANE_HISTORY_PATH),
                 {QStringLiteral("--summary"), QStringLiteral("--defaults-file"),
                  OptionFile(QStringLiteral("viewer.cnf"), QStringLiteral("ca"))});
    QVERIFY(viewer.waitForFinished(10000));
    QCOMPARE(viewer.exitCode(), 0);
    // The comma after the number makes the match exact: with 3 rows stored, a count of 30 would
    // not pass.
    QVERIFY(viewer.readAllStandardOutput().startsWith("{\"count\": " + QByteArray::number(stored) + ','));

    viewer.start(QStringLiteral(VORLANE_HISTORY_PATH),
                 {QStringLiteral("--summary"), QStringLiteral("--defaults-file"),
                  OptionFile(QStringLiteral("viewer.cnf"), QStringLiteral("rogue"))});
    QVERIFY(viewer.waitForFinished(10000));
    QCOMPARE(viewer.exitCode(), 1);
    QVERIFY(viewer.readAllStandardError().contains("certificate"));
}

// The window test needs the application object this main creates. The .moc include below is
// required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TlsTest)
#include "TlsTest.moc"
