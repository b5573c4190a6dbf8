/*
 * Starts the logger binary as a child process and judges it from outside, by its exit code, its
 * printed text and the rows it leaves in the test database. Bad arguments and bad configuration
 * files must end it with code 2 and a message naming the fault. A port that will not open ends it
 * with code 1 under --read-thresholds, while in its normal mode it stays alive and waits. Several
 * tests share the fixture's members: m_link, m_optionFile and m_dir hold the paths handed to the
 * logger, and m_logger runs one process at a time, so a test that starts it twice must end the
 * first run before the second.
 */
#include "LoggerFixture.h"
#include "SimProcess.h"
#include "TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// vorlane-logger's start as a process of its own: its options, its shipped
// configuration and a port that will not open.
class LoggerStartTest : public LoggerFixture {
    Q_OBJECT

private slots:
    void usageErrorsExitWithTwo_data();
    void usageErrorsExitWithTwo();
    void warnsOfAPasswordOthersCanRead();
    void theShippedConfigurationStartsTheLogger();
    void readThresholdsOnAPortThatWillNotOpenEndsAtOnce();
    void aPortThatWillNotOpenSaysWhy_data();
    void aPortThatWillNotOpenSaysWhy();
};

void LoggerStartTest::usageErrorsExitWithTwo_data()
{
    // Each row's arguments are the whole command line; nothing is added to them. The message is a
    // fragment to look for, not the full text. QTest turns the plain literals into QString as
    // UTF-8, which keeps the accents and degree signs intact.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--port", "/dev/null", "--colour"}
                                    << "Unknown option 'colour'";
    QTest::newRow("no port") << QStringList{} << "no serial port";
    QTest::newRow("short interval") << QStringList{"--port", "x", "--interval", "9"} << "at least 10";
    // Past 2,147,483 s a timer's milliseconds wrap and no cycle would ever come.
    QTest::newRow("long interval") << QStringList{"--port", "x", "--interval", "2147484"} << "at most 86400";
    QTest::newRow("th out of range")
        << QStringList{"--port", "x", "--th", "200"}
        << "Erreur 07: La température TH doit être comprise entre -55 et +125 °C";
    // The comma matters: under fr_FR 10,25 is a valid number, so the row gets past the parsing and
    // fails only because 10.25 lies between the half-degree steps 10 and 10.5.
    QTest::newRow("tl not in half degrees")
        << QStringList{"--port", "x", "--locale", "fr_FR", "--tl", "10,25"}
        << "Erreur 12: La température TL doit être un multiple de 0,5 °C";
    // Each value is acceptable alone, in range and a whole number of degrees, so only their order
    // can be refused.
    QTest::newRow("tl above th") << QStringList{"--port", "x", "--th", "20", "--tl", "25"}
                                 << "Erreur 13: La température TL doit être inférieure à la température TH";
    QTest::newRow("th not a number") << QStringList{"--port", "x", "--th", "warm"}
                                     << "--th warm: Erreur 10: Valeur non valide !";
    // The reverse of the 10,25 row: a point where fr_FR wants a comma is not a number at all, and
    // the message offers the corrected spelling 30,5.
    QTest::newRow("th with the other decimal mark")
        << QStringList{"--port", "x", "--locale", "fr_FR", "--th", "30.5"}
        << "--th 30.5: Erreur 10: Valeur non valide ! (the locale's decimal mark is \",\": 30,5)";
    QTest::newRow("missing config") << QStringList{"--config", "/nonexistent/logger.conf"}
                                    << "cannot read the configuration file /nonexistent/logger.conf";
    QTest::newRow("missing option file") << QStringList{"--port", "x", "--defaults-file", "/nonexistent.cnf"}
                                         << "cannot read the option file /nonexistent.cnf";
    // A table's name goes into statements as it is: nothing but a name.
    QTest::newRow("table with a quote")
        << QStringList{"--port", "x", "--table", "t1; DROP TABLE t2"} << "table takes letters, digits and _";
    // One character past the limit of 64, which is also MariaDB's limit for a table's name.
    QTest::newRow("table too long") << QStringList{"--port", "x", "--table", QString(65, u'a')}
                                    << "at most 64";
    QTest::newRow("table of digits") << QStringList{"--port", "x", "--table", "2"} << "not digits alone";
    QTest::newRow("empty journal") << QStringList{"--port", "x", "--journal", ""}
                                   << "journal names no folder";
    QTest::newRow("metrics on IPv6") << QStringList{"--port", "x", "--metrics", "[::1]:9101"}
                                     << "the metrics server has no IPv6";
    QTest::newRow("alert band not a number")
        << QStringList{"--port", "x", "--alert-band", "wide"} << "--alert-band takes degrees from 0 to 20";
    QTest::newRow("negative alert band")
        << QStringList{"--port", "x", "--alert-band", "-1"} << "--alert-band takes degrees from 0 to 20";
    // A name is text people read: never blank, never too long to show,
    // never a control character (a line break, a right-to-left override).
    QTest::newRow("blank name") << QStringList{"--port", "x", "--name", "  "} << "name: is empty";
    QTest::newRow("name too long") << QStringList{"--port", "x", "--name", QString(81, u'a')}
                                   << "name: at most 80 characters";
    QTest::newRow("name with a line break") << QStringList{"--port", "x", "--name", "Chambre\nfroide"}
                                            << "name: holds a control character (U+000a)";
    // A valid name is given as well, so that the place is refused for its own content and not for
    // lacking a name.
    QTest::newRow("place overriding the direction")
        << QStringList{"--port", "x", "--name", "Chambre", "--place", QStringLiteral("Cuisine \u202e")}
        << "place: holds a control character (U+202e)";
    QTest::newRow("place without a name")
        << QStringList{"--port", "x", "--place", "Cuisine"} << "place is given without a name";
}

// Runs once per data row: first the row's own command line, then the same two faulty configuration
// files each time. The one QProcess serves every run, which works because each run is waited for
// before the next start.
void LoggerStartTest::usageErrorsExitWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess logger;
    logger.start(QStringLiteral(VORLANE_LOGGER_PATH), arguments);
    QVERIFY(logger.waitForFinished(5000));
    QCOMPARE(logger.exitCode(), 2);
    const QString said = QString::fromUtf8(logger.readAllStandardError());
    // The channels are left separate and only standard error is read, so a message printed on
    // standard output would fail here.
    QVERIFY2(said.contains(message), qPrintable(said));

    // A configuration file with a setting it does not know, and one whose
    // value is named with its line.
    QFile config(m_dir->filePath(QStringLiteral("logger.conf")));
    for (const auto& [content, expected] :
         {std::pair{"port = /dev/ttyUSB0\npasword = secret\n", "unknown setting \"pasword\""},
          {"port = /dev/ttyUSB0\nlocale = fr_FR\n\nth = 30.5\n",
           "logger.conf, line 4: th = 30.5: Erreur 10: Valeur non valide ! (the locale's decimal mark is "
           "\",\": 30,5)"}}) {
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(content);
        // Closing flushes the buffered text to disk; the logger started next would otherwise read
        // an empty or partial file.
        config.close();
        logger.start(QStringLiteral(VORLANE_LOGGER_PATH), {QStringLiteral("--config"), config.fileName()});
        QVERIFY(logger.waitForFinished(5000));
        QCOMPARE(logger.exitCode(), 2);
        const QString error = QString::fromUtf8(logger.readAllStandardError());
        QVERIFY2(error.contains(QString::fromUtf8(expected)), qPrintable(error));
    }
}

void LoggerStartTest::warnsOfAPasswordOthersCanRead()
{
    // These flags replace the whole mode: read and write for the owner, read for the group and for
    // others, which gives the 0644 quoted in the warning.
    QVERIFY(QFile::setPermissions(m_optionFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // No simulator is started to create this link, so the port cannot open. Seeing that message as
    // well as the warning shows that a readable password does not keep the logger from trying its
    // port.
    m_link = m_dir->filePath(QStringLiteral("no-thermometer-here"));
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("holds a password and other users can read it (mode 0644)"), 5000));
    QVERIFY(WaitForOutput(QStringLiteral("cannot be opened"), 5000));
    QVERIFY(!Output().contains(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD")));
}

// Works in two stages: the file exactly as packaged, then a copy with its commented settings
// switched on and the values that depend on the machine replaced, run through to one stored
// reading.
void LoggerStartTest::theShippedConfigurationStartsTheLogger()
{
    QFile shipped(QStringLiteral(VORLANE_SOURCE_DIR "/packaging/logger.conf"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(shipped.readAll());

    // As installed: it runs, waiting for its port.
    StartBare({QStringLiteral("--config"), shipped.fileName()});
    QVERIFY2(WaitForOutput(QStringLiteral("Serial port /dev/ttyUSB0 cannot be opened"), 5000),
             qPrintable(Output()));
    // Unlike a run with --read-thresholds, a normal run must survive the failed opening. The kill
    // that follows frees m_logger for the second stage, since a QProcess cannot be started while
    // it is running.
    QCOMPARE(m_logger.state(), QProcess::Running);
    m_logger.kill();
    m_logger.waitForFinished();

    // Every commented setting taken up (not the option-file sample), with
    // thresholds in the locale's decimal commas.
    QString edited = text;
    // Only a # directly followed by a setting's name and " =" is removed: "#tl = 25" becomes "tl =
    // 25", while "# tl = 25" and ordinary prose keep their mark. This has to come before the
    // replacements below, whose patterns expect the setting's name at the start of a line.
    edited.replace(
        QRegularExpression(QStringLiteral("^#(\\w[\\w-]* =)"), QRegularExpression::MultilineOption),
        QStringLiteral("\\1"));
    edited.replace(QRegularExpression(QStringLiteral("^port = .*$"), QRegularExpression::MultilineOption),
                   QStringLiteral("port = ") + m_link);
    edited.replace(QRegularExpression(QStringLiteral("^metrics = .*$"), QRegularExpression::MultilineOption),
                   QStringLiteral("metrics = 127.0.0.1:%1").arg(FreeLoopbackPort()));
    edited.replace(
        QRegularExpression(QStringLiteral("^alert-command = .*$"), QRegularExpression::MultilineOption),
        QStringLiteral("alert-command = /bin/true"));
    // The alarms' receivers on this machine, where nothing listens; their
    // password where the shipped file says it goes.
    edited.replace(QRegularExpression(QStringLiteral("^smtp-url = .*$"), QRegularExpression::MultilineOption),
                   QStringLiteral("smtp-url = smtps://127.0.0.1:%1").arg(FreeLoopbackPort()));
    // The optional group carries the prefix over, so webhook and escalate-webhook each keep their
    // own name. The port is chosen once, and both therefore point at the same address.
    edited.replace(
        QRegularExpression(QStringLiteral("^(escalate-)?webhook = .*$"), QRegularExpression::MultilineOption),
        QStringLiteral("\\1webhook = http://127.0.0.1:%1/").arg(FreeLoopbackPort()));
    QFile options(m_optionFile);
    // Appending keeps the connection settings already in the option file, which the second run
    // still needs.
    QVERIFY(options.open(QIODevice::Append));
    options.write("smtp-password = not-a-real-one\n");
    options.close();
    edited.replace(QStringLiteral("th = 30\n"), QStringLiteral("th = 30,5\n"));
    edited.replace(QStringLiteral("tl = 25\n"), QStringLiteral("tl = 25,5\n"));
    // A replace that finds nothing changes nothing and reports nothing. This check catches a
    // shipped file whose sample thresholds have changed, are no longer on adjacent lines or were
    // not uncommented.
    QVERIFY2(edited.contains(QStringLiteral("\nth = 30,5\ntl = 25,5")), qPrintable(edited));
    // With an active host line in the file, the --host given below really has something to
    // override.
    QVERIFY(edited.contains(QStringLiteral("\nhost = ")));
    QFile config(m_dir->filePath(QStringLiteral("logger.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(edited.toUtf8());
    config.close();
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link});
    // Drops the first run's text, so that the waits below cannot be satisfied by it.
    m_output.clear();
    // The connection is the test server's; the command line wins over the file.
    StartBare({QStringLiteral("--config"), config.fileName(), QStringLiteral("--host"),
               QStringLiteral("127.0.0.1"), QStringLiteral("--user"), QStringLiteral("vorlane"),
               QStringLiteral("--database"), QStringLiteral("vorlane"), QStringLiteral("--defaults-file"),
               m_optionFile});
    QVERIFY2(WaitForOutput(QStringLiteral("Thermostat: TH 30,5 °C, TL 25,5 °C"), 10000),
             qPrintable(Output()));
    // As shipped, one line per cycle.
    QVERIFY2(WaitForOutput(QStringLiteral("; 0 waiting\n"), 15000), qPrintable(Output()));
    // "Close" ends a cycle's listing in verbose mode, so its absence shows that the shipped
    // settings leave the logger in its brief form.
    QVERIFY2(Output().contains(QStringLiteral("\nstored ")) && !Output().contains(QStringLiteral("Close")),
             qPrintable(Output()));
    QCOMPARE(StoredRows(), 1);
}

// --read-thresholds is a single question, so a port that fails must end the program instead of
// making it wait. Exit code 1 keeps this apart from the 2 of a usage error.
void LoggerStartTest::readThresholdsOnAPortThatWillNotOpenEndsAtOnce()
{
    QElapsedTimer took;
    took.start();
    StartBare({QStringLiteral("--port"), m_dir->filePath(QStringLiteral("nothing-here")),
               QStringLiteral("--read-thresholds")});
    QVERIFY(m_logger.waitForFinished(5000));
    QCOMPARE(m_logger.exitCode(), 1);
    QVERIFY(took.elapsed() < 5000);
    QVERIFY2(
        Output().contains(QStringLiteral("cannot be opened: Unable to open com port (win error code: 2)")),
        qPrintable(Output()));
}

void LoggerStartTest::aPortThatWillNotOpenSaysWhy_data()
{
    // The situation picks the branches in the test, and the row's name is only for display. The
    // codes are Linux errno values, whatever the message calls them: 2 is ENOENT, 13 EACCES and 16
    // EBUSY.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("code");
    QTest::newRow("missing") << "missing" << 2;
    QTest::newRow("forbidden") << "forbidden" << 13;
    QTest::newRow("held by another logger") << "busy" << 16;
}

// Sets up one obstacle per row, then runs a logger as nobody with --read-thresholds, so that it
// ends by itself after the failed opening, and looks for the system's error number in its output.
void LoggerStartTest::aPortThatWillNotOpenSaysWhy()
{
    QFETCH(QString, situation);
    QFETCH(int, code);
    // Root passes permission bits and exclusive opens: run as nobody.
    if (QProcess::execute(QStringLiteral("id"), {QStringLiteral("nobody")}) != 0)
        QSKIP("no unprivileged user 'nobody' here");
    // Clearing the supplementary groups keeps a group inherited from the test's own user from
    // granting access to the port. Changing user this way needs privilege, so the test itself has
    // to run as root.
    const QStringList asNobody{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                               QStringLiteral("--clear-groups")};
    m_sim = std::make_unique<SimProcess>();
    const QString line =
        situation == QStringLiteral("missing") ? QStringLiteral("/dev/vorlane-no-such-port") : m_sim->Path();
    // Only "forbidden" shuts nobody out, with 0600. Otherwise the line is open to everyone, 0666,
    // so that "busy" cannot fail with 13 in place of 16. For "missing" the mode has no bearing, as
    // the logger is given another path.
    QVERIFY(QFile::setPermissions(m_sim->Path(), situation == QStringLiteral("forbidden")
                                                     ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                           QFileDevice::ReadGroup | QFileDevice::WriteGroup));
    QProcess holder;
    QTemporaryDir holderJournal;
    if (situation == QStringLiteral("busy")) {
        // A QTemporaryDir is private to the user who made it. The holder runs as nobody and needs
        // write and search permission there to keep its journal.
        QVERIFY(
            QFile::setPermissions(holderJournal.path(), QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                            QFileDevice::ExeOther | QFileDevice::ReadOwner |
                                                            QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        holder.setProcessChannelMode(QProcess::MergedChannels);
        holder.start(QStringLiteral("setpriv"),
                     asNobody + QStringList{QStringLiteral(VORLANE_LOGGER_PATH), QStringLiteral("--port"),
                                            line, QStringLiteral("--journal"), holderJournal.path()});
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        // The second logger may start only once the holder has the port, or it could open the port
        // itself. The output is gathered across reads because the announcement can arrive in
        // pieces, and the loop gives up after 5 seconds.
        while (!said.contains("open at") && waited.elapsed() < 5000) {
            holder.waitForReadyRead(100);
            said += holder.readAll();
        }
        QVERIFY2(said.contains("open at"), said.constData());
    }
    m_logger.setProcessChannelMode(QProcess::MergedChannels);
    m_logger.start(QStringLiteral("setpriv"),
                   asNobody + QStringList{QStringLiteral(VORLANE_LOGGER_PATH), QStringLiteral("--port"), line,
                                          QStringLiteral("--read-thresholds")});
    QVERIFY(m_logger.waitForFinished(5000));
    QVERIFY2(Output().contains(QStringLiteral("Unable to open com port (win error code: %1)").arg(code)),
             qPrintable(Output()));
    // Only the "busy" row started the holder; for the others both calls return at once, as there
    // is no process to end.
    holder.kill();
    holder.waitForFinished();
}

QTEST_GUILESS_MAIN(LoggerStartTest)
#include "LoggerStartTest.moc"
