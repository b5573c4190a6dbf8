#include "LoggerFixture.h"
#include "TestDatabase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// The sealed record, black-box: the logger stores and seals, the viewer's
// --verify checks what the server holds against the trusted keys, and rows
// changed, removed or added with the mariadb client are each found by ID.
class LoggerSealTest : public LoggerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(UsesServer()); }
    void aSealedRecordVerifiesAndEachTamperingIsFoundByItsId();
    void aRecordTheServerLostAndGotBackStillVerifies();
    void readingsStoredWhileTheSealTableRefusesAreSealedLater();
    void forgettingTheHeldReadingsKeepsThemOutAndIsInTheAuditTrail();

private:
    struct Verdict {
        int status = -1;
        QJsonObject report;
        QString text;
    };
    // vorlane-history --verify --json, with these keys (the logger's own
    // unless given) and arguments.
    Verdict Verify(const QStringList& extra = {}, const QString& keys = {});
    // The public key the logger prints, in a file of trusted keys.
    QString TrustedKeys();
    // Waits for the logger's seal to reach place at least.
    bool WaitForCheckpoint(int place);
    [[nodiscard]] static QList<int> Ids(const QJsonObject& report, const char* list);
};

QString LoggerSealTest::TrustedKeys()
{
    QProcess print;
    print.start(QStringLiteral(VORLANE_LOGGER_PATH),
                {QStringLiteral("--seal-public-key"), QStringLiteral("--journal"),
                 m_dir->filePath(QStringLiteral("journal"))});
    print.waitForFinished(10000);
    const QString path = m_dir->filePath(QStringLiteral("trusted-keys"));
    QFile file(path);
    if (print.exitCode() != 0 || !file.open(QIODevice::WriteOnly))
        return {};
    file.write("# the cellar's logger\n" + print.readAllStandardOutput());
    return path;
}

LoggerSealTest::Verdict LoggerSealTest::Verify(const QStringList& extra, const QString& keys)
{
    // The viewer's own option file: the logger's password is in its group.
    const QString options = m_dir->filePath(QStringLiteral("inspector.cnf"));
    QFile file(options);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        file.write(
            QStringLiteral("[client]\nhost=127.0.0.1\nport=%1\nuser=vorlane\ndatabase=vorlane\npassword=%2\n")
                .arg(qEnvironmentVariable("MYSQL_TCP_PORT"), qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"))
                .toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QProcess verify;
    verify.start(QStringLiteral(VORLANE_HISTORY_PATH),
                 QStringList{QStringLiteral("--verify"), QStringLiteral("--json"),
                             QStringLiteral("--defaults-file"), options, QStringLiteral("--trusted-keys"),
                             keys.isEmpty() ? TrustedKeys() : keys} +
                     extra);
    verify.waitForFinished(60000);
    Verdict verdict;
    verdict.status = verify.exitCode();
    verdict.text = QString::fromUtf8(verify.readAllStandardOutput() + verify.readAllStandardError());
    verdict.report = QJsonDocument::fromJson(verdict.text.toUtf8()).object();
    return verdict;
}

bool LoggerSealTest::WaitForCheckpoint(int place)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        const int newest =
            RunAsTestUser(QStringLiteral("SELECT COALESCE(MAX(Place), 0) FROM web_temperature1_seal "
                                         "WHERE Kind = 'check'"))
                .toInt();
        if (newest >= place)
            return true;
        QTest::qWait(500);
    }
    return false;
}

QList<int> LoggerSealTest::Ids(const QJsonObject& report, const char* list)
{
    QList<int> ids;
    for (const QJsonValue& finding : report.value(QLatin1String(list)).toArray())
        ids << finding.toObject()
                   .value(QLatin1String(strcmp(list, "bad_seals") == 0 ? "place" : "id"))
                   .toInt();
    return ids;
}

void LoggerSealTest::aSealedRecordVerifiesAndEachTamperingIsFoundByItsId()
{
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_seal, web_temperature1_names"));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--walk"});
    StartLogger({QStringLiteral("--name"), QStringLiteral("Chambre 1")});
    // The start, the thresholds, the name and three readings.
    QVERIFY(WaitForCheckpoint(6));
    QVERIFY(Output().contains(QStringLiteral("seal checkpoint ")));
    StopLogger();
    const QString keys = TrustedKeys();
    QVERIFY(!keys.isEmpty());
    Verdict intact = Verify();
    QVERIFY2(intact.status == 0, qPrintable(intact.text));
    QVERIFY2(intact.report.value(QLatin1String("intact")).toBool(), qPrintable(intact.text));
    const int rows = intact.report.value(QLatin1String("rows")).toInt();
    QVERIFY(rows >= 3);
    QCOMPARE(intact.report.value(QLatin1String("sealed")).toInt(), rows);
    // Its own newest checkpoint as a witness holds too.
    const QString newest = RunAsTestUser(
        QStringLiteral("SELECT CONCAT(Place, ':', Hash) FROM web_temperature1_seal WHERE Kind = 'check' "
                       "ORDER BY Place DESC LIMIT 1"));
    QCOMPARE(Verify({QStringLiteral("--witness"), newest}).status, 0);
    // Who named the thermometer, in the audit trail.
    QVERIFY(RunAsTestUser(QStringLiteral("SELECT Detail FROM web_temperature1_seal WHERE Kind = 'event'"))
                .contains(QStringLiteral("name \"Chambre 1\" place \"\" recorded by vorlane-logger")));

    // A key that did not sign: every checkpoint refused, nothing sealed.
    const QString otherKey = m_dir->filePath(QStringLiteral("other-keys"));
    QFile other(otherKey);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("ed25519:" + QByteArray(32, '\x07').toBase64() + "\n");
    other.close();
    const Verdict untrusted = Verify({}, otherKey);
    QVERIFY2(untrusted.status == 3, qPrintable(untrusted.text));
    QVERIFY(!Ids(untrusted.report, "bad_seals").isEmpty());
    QCOMPARE(untrusted.report.value(QLatin1String("sealed")).toInt(), 0);

    // Tampered with the client, as anyone with a password that may write
    // could.
    (void)RunAsServerRoot(
        QStringLiteral("UPDATE vorlane.web_temperature1 SET temperature = '4,5' WHERE ID = 2"));
    (void)RunAsServerRoot(QStringLiteral("DELETE FROM vorlane.web_temperature1 WHERE ID = 1"));
    (void)RunAsTestUser(
        QStringLiteral("INSERT INTO web_temperature1 VALUES (NULL, CURDATE(), CURTIME(), '9,5')"));
    const int added = RunAsTestUser(QStringLiteral("SELECT MAX(ID) FROM web_temperature1")).toInt();
    // A seal rewritten to fit a changed row: its checkpoint's signature no
    // longer covers it.
    (void)RunAsServerRoot(
        QStringLiteral("UPDATE vorlane.web_temperature1 SET temperature = '3,0' WHERE ID = 3"));
    (void)RunAsServerRoot(QStringLiteral(
        "UPDATE vorlane.web_temperature1_seal s JOIN vorlane.web_temperature1_seal p ON p.Place = s.Place "
        "AND p.Kind = 'place' "
        "AND p.RecordID = 3 SET s.Detail = CONCAT(LEFT(s.Detail, 20), '3,0'), s.Hash = SHA2('fitted', 256) "
        "WHERE s.Kind = 'reading'"));
    const Verdict tampered = Verify();
    QCOMPARE(tampered.status, 3);
    QVERIFY(!tampered.report.value(QLatin1String("intact")).toBool());
    const QList<int> changed = Ids(tampered.report, "changed");
    QVERIFY2(changed.contains(2) && changed.contains(3), qPrintable(tampered.text));
    QVERIFY2(tampered.report.value(QLatin1String("removed")).toArray().size() == 1,
             qPrintable(tampered.text));
    QCOMPARE(Ids(tampered.report, "added"), QList<int>{added});
    QVERIFY2(!Ids(tampered.report, "bad_seals").isEmpty(), qPrintable(tampered.text));

    // What cannot be checked is not called intact or tampered: 1; a wrong
    // option 2.
    QCOMPARE(Verify({}, m_dir->filePath(QStringLiteral("no-such-keys"))).status, 1);
    QCOMPARE(Verify({QStringLiteral("--witness"), QStringLiteral("twelve")}).status, 2);
}

void LoggerSealTest::aRecordTheServerLostAndGotBackStillVerifies()
{
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_seal"));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--walk"});
    StartLogger();
    QVERIFY(WaitForCheckpoint(5));
    StopLogger();
    const QString keys = TrustedKeys();
    const QString witness = RunAsTestUser(
        QStringLiteral("SELECT CONCAT(Place, ':', Hash) FROM web_temperature1_seal WHERE Kind = 'check' "
                       "ORDER BY Place DESC LIMIT 1"));
    // The server comes back without its newest rows and their seals, as
    // after a power cut that lost its last writes.
    const int newest = RunAsTestUser(QStringLiteral("SELECT MAX(ID) FROM web_temperature1")).toInt();
    const QString lostFrom = RunAsTestUser(
        QStringLiteral("SELECT Place FROM web_temperature1_seal WHERE Kind = 'place' AND RecordID = %1")
            .arg(newest));
    (void)RunAsTestUser(QStringLiteral("DELETE FROM web_temperature1 WHERE ID = %1").arg(newest));
    (void)RunAsTestUser(QStringLiteral("DELETE FROM web_temperature1_seal WHERE Place >= %1").arg(lostFrom));
    QVERIFY(RestartTestServer());
    const Verdict lost = Verify({QStringLiteral("--witness"), witness}, keys);
    QCOMPARE(lost.status, 3);

    // The logger stores it again, from its journal, and seals it anew.
    m_output.clear();
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("wait to be stored again"), 60000));
    QVERIFY(WaitForCheckpoint(witness.section(u':', 0, 0).toInt() + 1));
    StopLogger();
    const Verdict restored = Verify({QStringLiteral("--witness"), witness}, keys);
    QVERIFY2(restored.status == 0, qPrintable(restored.text));
    QVERIFY2(restored.report.value(QLatin1String("intact")).toBool(), qPrintable(restored.text));
}

void LoggerSealTest::readingsStoredWhileTheSealTableRefusesAreSealedLater()
{
    // A seal table the logger cannot write: the readings are stored all the
    // same, and the log says once why they are not sealed.
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_seal"));
    (void)RunAsTestUser(QStringLiteral("CREATE TABLE web_temperature1_seal (Seq INT PRIMARY KEY)"));
    m_verbose = false;
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--walk"});
    StartLogger();
    QVERIFY(QTest::qWaitFor([this] { return Output().count(QStringLiteral(" waiting\n")) >= 2; }, 30000));
    QCOMPARE(Output().count(QStringLiteral("Seal: ")), 1);
    QVERIFY2(Output().contains(QStringLiteral("Seal: web_temperature1_seal: Unknown column")),
             qPrintable(Output()));
    const int unsealed = StoredRows();
    QVERIFY(unsealed >= 2);
    // Once it can be written, the next cycle seals them all, from the
    // journal, each once.
    (void)RunAsTestUser(QStringLiteral("DROP TABLE web_temperature1_seal"));
    QVERIFY(WaitForCheckpoint(1));
    QTest::qWait(11000);
    StopLogger();
    const Verdict verdict = Verify();
    QVERIFY2(verdict.status == 0, qPrintable(verdict.text));
    QCOMPARE(verdict.report.value(QLatin1String("sealed")).toInt(), StoredRows());
    QCOMPARE(
        RunAsTestUser(QStringLiteral("SELECT COUNT(*) - COUNT(DISTINCT RecordID) FROM web_temperature1_seal "
                                     "WHERE Kind = 'place'")),
        QStringLiteral("0"));
}

void LoggerSealTest::forgettingTheHeldReadingsKeepsThemOutAndIsInTheAuditTrail()
{
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_seal"));
    m_verbose = false;
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    StartLogger();
    QVERIFY(QTest::qWaitFor([this] { return Output().count(QStringLiteral(" waiting\n")) >= 2; }, 30000));
    StopLogger();
    const int held = StoredRows();
    // The operator empties the table on purpose, with the service's options.
    (void)RunAsTestUser(QStringLiteral("DELETE FROM web_temperature1"));
    const auto oneShot = [this](const QString& table, const char* option, const QStringList& extra = {}) {
        QProcess run;
        run.start(QStringLiteral(VORLANE_LOGGER_PATH),
                  QStringList{QStringLiteral("--defaults-file"), m_optionFile, QStringLiteral("--journal"),
                              m_dir->filePath(QStringLiteral("journal")), QStringLiteral("--table"), table,
                              QString::fromLatin1(option)} +
                      extra);
        run.waitForFinished(30000);
        return std::pair(run.exitCode(),
                         QString::fromUtf8(run.readAllStandardOutput() + run.readAllStandardError()));
    };
    // With another user (a service's option file is a path only the service
    // sees): the folder's only journal for the table.
    const struct {
        const char* table;
        QStringList extra;
        int code;
        QString says;
    } cases[] = {
        {"web_temperature1",
         {},
         0,
         QStringLiteral("Forgot %1 held reading(s) of table web_temperature1 in ").arg(held)},
        {"web_temperature1",
         {QStringLiteral("--user"), QStringLiteral("someone")},
         0,
         QStringLiteral("No journal for exactly these options; the folder's only journal for table "
                        "web_temperature1:\nForgot 0 held reading(s)")},
        {"web_temperature2", {}, 1, QStringLiteral("No journal for this record in ")},
    };
    for (const auto& forget : cases) {
        const auto [code, out] = oneShot(QString::fromLatin1(forget.table), "--forget-held", forget.extra);
        QCOMPARE(code, forget.code);
        QVERIFY2(out.startsWith(forget.says), qPrintable(out));
    }
    QVERIFY(oneShot(QStringLiteral("web_temperature1"), "--journal-dump")
                .second.contains(QStringLiteral(", 0 held,")));

    // The next run stores its own readings only, and seals the operator's
    // act with the user and host that did it.
    m_output.clear();
    StartLogger();
    QVERIFY(QTest::qWaitFor([this] { return Output().count(QStringLiteral(" waiting\n")) >= 1; }, 30000));
    StopLogger();
    QVERIFY2(!Output().contains(QStringLiteral("stored again")), qPrintable(Output()));
    QCOMPARE(StoredRows(), 1);
    const QString trail = RunAsTestUser(
        QStringLiteral("SELECT Detail FROM web_temperature1_seal WHERE Kind = 'event' AND Detail LIKE "
                       "'%forgot % held reading(s)%'"));
    QVERIFY2(trail.contains(QStringLiteral("forgot %1 held reading(s) at the operator's request "
                                           "(vorlane-logger --forget-held, user ")
                                .arg(held)),
             qPrintable(trail));
    QCOMPARE(trail.count(QStringLiteral("forgot ")), 2);
}

QTEST_GUILESS_MAIN(LoggerSealTest)
#include "LoggerSealTest.moc"
