#include "LoggerFixture.h"
#include "SecondServer.h"
#include "SimProcess.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <memory>

// The logger's alarms as people get them: a real SMTP server and webhook
// receiver on loopback, the simulator's temperature past TH, and the
// acknowledgement made with the logger's own one-shot call.
class LoggerAlarmTest : public LoggerFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void anAlarmIsToldRepeatedEscalatedAcknowledgedAndClosed();
    void aMailServerAwayNeitherDelaysTheRecordNorGoesUnrecorded();
    void theShippedAlarmSettingsAreTakenAsWritten();
    void badSettingsAndCallsAreRefused_data();
    void badSettingsAndCallsAreRefused();

private:
    // A receiver script on a free port, writing what it takes into folder.
    void StartReceiver(QProcess& process, const char* script, const QString& folder, std::uint16_t& port);
    [[nodiscard]] QStringList Files(const QString& folder, const QString& suffix) const;
    [[nodiscard]] static QString Read(const QString& path);
    // The logger's one-shot call; its exit code, and its output in out.
    int Call(const QStringList& arguments, QString* out = nullptr);
    [[nodiscard]] static QString AlarmRows();

    QString m_mails;
    QString m_hooks;
    QProcess m_smtp;
    QProcess m_webhook;
    std::uint16_t m_smtpPort = 0;
    std::uint16_t m_webhookPort = 0;
};

void LoggerAlarmTest::init()
{
    LoggerFixture::init();
    m_verbose = false;
    m_mails = m_dir->filePath(QStringLiteral("mails"));
    m_hooks = m_dir->filePath(QStringLiteral("hooks"));
    QVERIFY(QDir().mkpath(m_mails) && QDir().mkpath(m_hooks));
    (void)RunAsTestUser(
        QStringLiteral("DROP TABLE IF EXISTS web_temperature1_alarms, web_temperature1_seal"));
}

void LoggerAlarmTest::cleanup()
{
    for (QProcess* receiver : {&m_smtp, &m_webhook}) {
        receiver->terminate();
        receiver->waitForFinished(5000);
    }
    LoggerFixture::cleanup();
}

void LoggerAlarmTest::StartReceiver(QProcess& process, const char* script, const QString& folder,
                                    std::uint16_t& port)
{
    port = FreeLoopbackPort();
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(VORLANE_SOURCE_DIR "/tests/") + QString::fromLatin1(script),
                   QString::number(port), folder});
    QVERIFY2(process.waitForReadyRead(20000), process.readAllStandardError().constData());
}

QStringList LoggerAlarmTest::Files(const QString& folder, const QString& suffix) const
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    // In the order taken: 2 before 10.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).baseName().toInt() < QFileInfo(b).baseName().toInt();
    });
    return paths;
}

QString LoggerAlarmTest::Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int LoggerAlarmTest::Call(const QStringList& arguments, QString* out)
{
    QProcess call;
    call.setProcessChannelMode(QProcess::MergedChannels);
    call.start(QStringLiteral(VORLANE_LOGGER_PATH),
               QStringList{QStringLiteral("--defaults-file"), m_optionFile} + arguments);
    if (!call.waitForFinished(30000))
        return -1;
    if (out != nullptr)
        *out = QString::fromUtf8(call.readAll());
    return call.exitCode();
}

QString LoggerAlarmTest::AlarmRows()
{
    return RunAsTestUser(QStringLiteral(
        "SELECT alarm, event, COALESCE(way, '-'), COALESCE(by_name, '-'), COALESCE(comment, '-'), "
        "COALESCE(value, '-') FROM web_temperature1_alarms ORDER BY ID"));
}

void LoggerAlarmTest::anAlarmIsToldRepeatedEscalatedAcknowledgedAndClosed()
{
    StartReceiver(m_smtp, "history/smtp_receiver.py", m_mails, m_smtpPort);
    StartReceiver(m_webhook, "logger/webhook_receiver.py", m_hooks, m_webhookPort);
    // 31 °C against TH 30 for 40 polls, then back to 27.
    m_sim = std::make_unique<SimProcess>(
        QStringList{"--link", m_link, "--temperatures", "31,27", "--hold", "40", "--th", "30", "--tl", "25"});
    StartLogger({QStringLiteral("--mail-to"), QStringLiteral("ops@example.org"), QStringLiteral("--smtp-url"),
                 QStringLiteral("smtp://127.0.0.1:%1").arg(m_smtpPort), QStringLiteral("--webhook"),
                 QStringLiteral("http://127.0.0.1:%1/alarms?token=s3cret").arg(m_webhookPort),
                 QStringLiteral("--alarm-repeat"), QStringLiteral("4s"), QStringLiteral("--escalate-after"),
                 QStringLiteral("9s"), QStringLiteral("--escalate-mail-to"),
                 QStringLiteral("chief@example.org")});
    QVERIFY2(WaitForOutput(QStringLiteral("Alarm 1 high raised: 31"), 20000), qPrintable(Output()));

    // One mail and one POST at once, in the operator's language.
    QTRY_VERIFY_WITH_TIMEOUT(!Files(m_mails, QStringLiteral(".eml")).isEmpty() &&
                                 !Files(m_hooks, QStringLiteral(".json")).isEmpty(),
                             10000);
    QVERIFY(Read(Files(m_mails, QStringLiteral(".eml")).first()).contains(u"To: ops@example.org"));
    const QString mail = Read(Files(m_mails, QStringLiteral(".txt")).first());
    for (const char* line :
         {"Subject: Alarme 1 : température haute — web_temperature1 (31 °C, TH 30 °C)",
          "Valeur : 31 °C (TH 30 °C, TL 25 °C)", "vorlane-logger --acknowledge 1 --by NOM"})
        QVERIFY2(mail.contains(QString::fromUtf8(line)), qPrintable(mail));
    const QJsonObject hook =
        QJsonDocument::fromJson(Read(Files(m_hooks, QStringLiteral(".json")).first()).toUtf8()).object();
    QCOMPARE(hook[QStringLiteral("alarm")].toInt(), 1);
    QCOMPARE(hook[QStringLiteral("event")].toString(), QStringLiteral("raised"));
    QCOMPARE(hook[QStringLiteral("value")].toString(), QStringLiteral("31"));
    QCOMPARE(hook[QStringLiteral("th")].toString(), QStringLiteral("30"));
    QVERIFY(
        hook[QStringLiteral("title")].toString().startsWith(QStringLiteral("Alarme 1 : température haute")));

    // Repeated while nobody answers, and the escalation list told past its time.
    const auto escalated = [this] {
        const QStringList recipients = Files(m_mails, QStringLiteral(".rcpt"));
        return std::any_of(recipients.begin(), recipients.end(),
                           [](const QString& path) { return Read(path).contains(u"chief@example.org"); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(escalated(), 25000);
    QVERIFY(Output().contains(QStringLiteral("Alarm 1 high repeated")));

    // A name and a comment that would be SQL, markup or a header if spliced.
    const QString by = QStringLiteral("Marie O'Neil");
    const QString comment = QStringLiteral("porte <b>fermée</b>'); DROP TABLE web_temperature1; --");
    QString said;
    QCOMPARE(Call({QStringLiteral("--acknowledge"), QStringLiteral("1"), QStringLiteral("--by"), by,
                   QStringLiteral("--comment"), comment},
                  &said),
             0);
    QCOMPARE(said.trimmed(), QStringLiteral("Alarm 1 acknowledged by Marie O'Neil."));
    QVERIFY2(WaitForOutput(QStringLiteral("no more repeats"), 20000), qPrintable(Output()));
    // Past more than a repeat's time: none since.
    const qsizetype repeats = Output().count(QStringLiteral("Alarm 1 high repeated"));
    QTest::qWait(6000);
    QCOMPARE(Output().count(QStringLiteral("Alarm 1 high repeated")), repeats);

    // Back below TH: cleared, and closed as it was acknowledged.
    QVERIFY2(WaitForOutput(QStringLiteral("Alarm 1 high closed"), 60000), qPrintable(Output()));
    QTRY_VERIFY_WITH_TIMEOUT(AlarmRows().contains(QStringLiteral("1\tclosed\t")), 15000);
    const QString rows = AlarmRows();
    for (const QString& step :
         {QStringLiteral("1\traised\t-\t-\t-\t31"), QStringLiteral("1\tnotified\tmail\t"),
          QStringLiteral("1\tnotified\twebhook\t"), QStringLiteral("1\trepeated\t"),
          QStringLiteral("1\tescalated\t"), QStringLiteral("1\tacknowledged\t-\t%1\t%2\t").arg(by, comment),
          QStringLiteral("1\tcleared\t"), QStringLiteral("1\tclosed\t")})
        QVERIFY2(rows.contains(step), qPrintable(step + u'\n' + rows));
    QVERIFY(rows.indexOf(QStringLiteral("\tcleared\t")) < rows.indexOf(QStringLiteral("\tclosed\t")));
    // A webhook's path and query may be its secret: never in the log or a row.
    QVERIFY(!Output().contains(QStringLiteral("s3cret")));
    QVERIFY(!RunAsTestUser(QStringLiteral("SELECT detail FROM web_temperature1_alarms")).contains(u"s3cret"));
    QVERIFY(
        Output().contains(QStringLiteral("by webhook: raised to http://127.0.0.1:%1/…").arg(m_webhookPort)));
    QVERIFY(StoredRows() > 0);

    // Closed: nothing left to list, and no acknowledgement taken again.
    QCOMPARE(Call({QStringLiteral("--alarms")}, &said), 0);
    QVERIFY2(said.startsWith(QStringLiteral("No open alarm")), qPrintable(said));
    QCOMPARE(Call({QStringLiteral("--acknowledge"), QStringLiteral("1"), QStringLiteral("--by"), by,
                   QStringLiteral("--comment"), QStringLiteral("again")},
                  &said),
             3);
    QVERIFY2(said.contains(QStringLiteral("closed already")), qPrintable(said));
    QCOMPARE(Call({QStringLiteral("--acknowledge"), QStringLiteral("99"), QStringLiteral("--by"), by,
                   QStringLiteral("--comment"), QStringLiteral("none")},
                  &said),
             3);
    QCOMPARE(AlarmRows().count(QStringLiteral("\tacknowledged\t")), 1);

    // Each step in the sealed record's audit trail, the acknowledgement too.
    const auto trail = [] {
        return RunAsTestUser(QStringLiteral("SELECT Detail FROM web_temperature1_seal WHERE Kind = 'event'"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(trail().contains(QStringLiteral("Alarm 1 high closed")), 20000);
    QVERIFY2(trail().contains(QStringLiteral("Alarm 1 high raised: 31")) &&
                 trail().contains(QStringLiteral("Alarm 1 acknowledged by Marie O'Neil")),
             qPrintable(trail()));

    // The day's summary counts the alarm.
    QFile options(m_optionFile);
    QVERIFY(options.open(QIODevice::Append));
    options.write("[vorlane-history]\npassword=" + qgetenv("VORLANE_TEST_DB_PASSWORD") + '\n');
    options.close();
    QProcess history;
    history.start(QStringLiteral(VORLANE_HISTORY_PATH),
                  {QStringLiteral("--defaults-file"), m_optionFile, QStringLiteral("--summary")});
    QVERIFY(history.waitForFinished(30000));
    const QJsonObject summary = QJsonDocument::fromJson(history.readAllStandardOutput()).object();
    QCOMPARE(summary[QStringLiteral("alarms")].toInt(-1), 1);
}

void LoggerAlarmTest::aMailServerAwayNeitherDelaysTheRecordNorGoesUnrecorded()
{
    StartReceiver(m_webhook, "logger/webhook_receiver.py", m_hooks, m_webhookPort);
    // The SMTP password beside the connection's, in the option file's group.
    QFile options(m_optionFile);
    QVERIFY(options.open(QIODevice::Append));
    options.write("smtp-password = \"not a real one\"\n");
    options.close();
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "31", "--th", "30"});
    // Nothing listens there.
    const std::uint16_t metrics = FreeLoopbackPort();
    StartLogger({QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(metrics),
                 QStringLiteral("--mail-to"), QStringLiteral("ops@example.org"), QStringLiteral("--smtp-url"),
                 QStringLiteral("smtps://127.0.0.1:%1").arg(FreeLoopbackPort()),
                 QStringLiteral("--smtp-user"), QStringLiteral("vorlane"), QStringLiteral("--webhook"),
                 QStringLiteral("http://127.0.0.1:%1/").arg(m_webhookPort)});
    QVERIFY2(WaitForOutput(QStringLiteral("Alarm 1 high raised"), 20000), qPrintable(Output()));
    QVERIFY2(WaitForOutput(QStringLiteral("Alarm 1 high failed by mail: raised to ops@example.org: "), 20000),
             qPrintable(Output()));
    // The record goes on: at once, and again a cycle later.
    QTRY_VERIFY_WITH_TIMEOUT(StoredRows() >= 2, 25000);
    QVERIFY(!Files(m_hooks, QStringLiteral(".json")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(AlarmRows().contains(QStringLiteral("1\tfailed\tmail\t")), 20000);
    QVERIFY(AlarmRows().contains(QStringLiteral("1\tnotified\twebhook\t")));
    QVERIFY(!Output().contains(QStringLiteral("not a real one")));
    QCOMPARE(Scrape(metrics).Value("vorlane_alarms_open"), std::optional(1.0));
    QCOMPARE(Scrape(metrics).Value("vorlane_alarms_unacknowledged"), std::optional(1.0));

    QString listed;
    QCOMPARE(Call({QStringLiteral("--alarms")}, &listed), 0);
    QVERIFY2(listed.startsWith(QStringLiteral("1\thigh\t")) && listed.trimmed().endsWith(u"\tunacknowledged"),
             qPrintable(listed));
    QCOMPARE(Call({QStringLiteral("--alarms"), QStringLiteral("--json")}, &listed), 0);
    const QJsonObject open = QJsonDocument::fromJson(listed.toUtf8()).object();
    QCOMPARE(open[QStringLiteral("alarm")].toInt(), 1);
    QCOMPARE(open[QStringLiteral("value")].toString(), QStringLiteral("31"));
    QCOMPARE(open[QStringLiteral("acknowledged")].toBool(), false);

    // Started again, still too warm: the same alarm goes on, no second one.
    StopLogger();
    m_output.clear();
    m_logger.start();
    QVERIFY(m_logger.waitForStarted());
    QVERIFY2(WaitForOutput(QStringLiteral("Alarm 1 high still open from the last run"), 10000),
             qPrintable(Output()));
    QVERIFY(WaitForOutput(QStringLiteral("stored 31 °C"), 20000));
    QTest::qWait(4000);
    QVERIFY2(!Output().contains(QStringLiteral("Alarm 2 ")), qPrintable(Output()));
    StopLogger();
}

void LoggerAlarmTest::theShippedAlarmSettingsAreTakenAsWritten()
{
    // Every alarm line of the packaged configuration, uncommented.
    const QString shipped = Read(QStringLiteral(VORLANE_SOURCE_DIR "/packaging/logger.conf"));
    const qsizetype from = shipped.indexOf(QStringLiteral("# Alarms people acknowledge"));
    QVERIFY(from > 0);
    QStringList settings{QStringLiteral("port = /dev/null")};
    for (const QString& line : shipped.mid(from).split(u'\n')) {
        if (line.startsWith(QStringLiteral("#")) && line.contains(QStringLiteral(" = ")) &&
            !line.startsWith(u"# "))
            settings << line.mid(1);
    }
    QVERIFY2(settings.size() >= 12, qPrintable(settings.join(u'\n')));
    QFile config(m_dir->filePath(QStringLiteral("logger.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(settings.join(u'\n').toUtf8() + '\n');
    config.close();
    QFile options(m_optionFile);
    QVERIFY(options.open(QIODevice::Append));
    options.write("smtp-password = secret\n");
    options.close();
    // Taken: only the server, which is not there, stops the call.
    QString out;
    QCOMPARE(Call({QStringLiteral("--config"), config.fileName(), QStringLiteral("--alarms"),
                   QStringLiteral("--host"), QStringLiteral("127.0.0.1:1")},
                  &out),
             1);
    QVERIFY2(out.contains(QStringLiteral("cannot be reached")), qPrintable(out));
}

void LoggerAlarmTest::badSettingsAndCallsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    const QString port = QStringLiteral("--port=/dev/null");
    QTest::newRow("no comment") << QStringList{"--acknowledge", "1", "--by", "Marie"} << 2 << "--comment";
    QTest::newRow("no number") << QStringList{"--acknowledge", "un", "--by", "M", "--comment", "c"} << 2
                               << "alarm's number";
    QTest::newRow("blank name") << QStringList{"--acknowledge", "1", "--by", " ", "--comment", "c"} << 2
                                << "--by: is empty";
    QTest::newRow("a line break") << QStringList{"--acknowledge", "1", "--by", "M", "--comment", "a\nBcc: x"}
                                  << 2 << "control character";
    QTest::newRow("too long") << QStringList{"--acknowledge",    "1",         "--by",
                                             QString(201, u'é'), "--comment", "c"}
                              << 2 << "at most 200";
    QTest::newRow("repeat in hours") << QStringList{port, "--alarm-repeat", "2h"} << 2
                                     << "alarm-repeat takes";
    QTest::newRow("mail without a server")
        << QStringList{port, "--mail-to", "ops@example.org"} << 2 << "mail-to needs smtp-url";
    QTest::newRow("two addresses in one")
        << QStringList{port, "--mail-to", "a@example.org b@example.org", "--smtp-url", "smtp://127.0.0.1"}
        << 2 << "is not a mail address";
    QTest::newRow("not smtp") << QStringList{port, "--mail-to", "a@example.org", "--smtp-url",
                                             "http://127.0.0.1"}
                              << 2 << "smtp-url takes";
    QTest::newRow("not http") << QStringList{port, "--webhook", "file:///etc/passwd"} << 2 << "webhook takes";
    QTest::newRow("a password in the URL")
        << QStringList{port, "--webhook", "https://user:secret@example.org/"} << 2 << "webhook takes";
    QTest::newRow("no SMTP password")
        << QStringList{port,          "--mail-to", "a@example.org", "--smtp-url", "smtps://127.0.0.1",
                       "--smtp-user", "u"}
        << 2 << "smtp-user needs its password";
    QTest::newRow("no server") << QStringList{"--alarms", "--host", "127.0.0.1:1"} << 1
                               << "cannot be reached";
}

void LoggerAlarmTest::badSettingsAndCallsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, said);
    QString out;
    QCOMPARE(Call(arguments, &out), code);
    QVERIFY2(out.contains(said), qPrintable(out));
    QCOMPARE(out.trimmed().count(u'\n'), 0);
}

QTEST_GUILESS_MAIN(LoggerAlarmTest)
#include "LoggerAlarmTest.moc"
