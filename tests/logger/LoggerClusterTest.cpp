// vorlane-logger given a list of servers: three Galera nodes on loopback,
// and a primary with a read-only replica. Whatever server goes away, every
// server that holds the record ends with every reading once, none twice and
// no hole.

#include "LoggerFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kPassword = QStringLiteral("vorlane-cluster-password");

// A sandbox script's command; its output, or nothing when it failed.
std::optional<QString> Run(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                           int timeoutMs = 120000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return std::nullopt;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.value(0) << "ended with" << process.exitCode() << ":"
                             << process.readAllStandardError();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The logger's metrics page, served on that loopback port.
std::optional<QString> MetricsText(int port)
{
    return Run(QStringLiteral("curl"),
               {QStringLiteral("-sf"), QStringLiteral("http://127.0.0.1:%1/metrics").arg(port)});
}

QString Galera() { return qEnvironmentVariable("VORLANE_GALERA_SANDBOX"); }
QString Sandbox() { return qEnvironmentVariable("VORLANE_SANDBOX"); }
QString Folder(const QString& name)
{
    return QDir(qEnvironmentVariable("VORLANE_CLUSTER_DIR")).filePath(name);
}
int BasePort() { return qEnvironmentVariableIntValue("VORLANE_CLUSTER_PORT"); }

// Node i's SQL port, as the sandbox gives it.
int NodePort(int node) { return BasePort() + 10 * (node - 1); }
QString NodeName(int node) { return QStringLiteral("127.0.0.1:%1").arg(NodePort(node)); }
const QString kGalera = QStringLiteral("galera");

std::optional<QString> NodeSql(int node, const QString& statement)
{
    return Run(Galera(), {QStringLiteral("sql"), Folder(kGalera), QString::number(node)}, statement.toUtf8());
}

bool NodeCommand(const QString& command, int node)
{
    return Run(Galera(), {command, Folder(kGalera), QString::number(node)}).has_value();
}

// A plain sandbox server's client as root.
std::optional<QString> ServerSql(const QString& name, const QString& statement)
{
    return Run(QStringLiteral("mariadb"),
               {QStringLiteral("--no-defaults"),
                QStringLiteral("--socket=%1").arg(Folder(name) + "/mysqld.sock"), QStringLiteral("-uroot"),
                QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("vorlane")},
               statement.toUtf8());
}

// The record as one server holds it: "ID date time temperature" lines.
const QString kRecord = QStringLiteral(
    "SELECT CONCAT_WS(' ', ID, date, time, temperature) FROM vorlane.web_temperature1 ORDER BY ID");

QStringList Lines(const std::optional<QString>& text)
{
    return text ? text->split(u'\n', Qt::SkipEmptyParts) : QStringList{QStringLiteral("(no answer)")};
}

} // namespace

class LoggerClusterTest : public LoggerFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyNodeHoldsEveryReadingOnceWhenTheNodeInUseIsKilled();
    void readingsWaitForAReplicaToBePromotedAndStayThere();
    void aMyIsamTableOnANodeIsNamedOnceWithItsConversion();
    void aNodeRefusingWritesIsLeftInTheSameCycleWithItsOwnReason();
    void aServerStartedAgainWithoutItsLastTwoConfirmedRowsGetsThemBack();
    void readingsOnlyTheOldPrimaryHadAreStoredOnThePromotedReplica();
    void aFormerPrimaryBackWritableGetsNoReadingWhileItLacksTheNewOnes_data();
    void aFormerPrimaryBackWritableGetsNoReadingWhileItLacksTheNewOnes();

private:
    // The logger at its shortest interval, one line per cycle, given the
    // servers; alerts go to alerts.txt.
    // optionPort: a port for the option file, where one server without a
    // port goes as it always has.
    void StartOn(const QStringList& servers, const QStringList& extra = {}, int optionPort = 0);
    // The cycles' lines so far: one for each reading taken.
    [[nodiscard]] QStringList CycleLines();
    bool WaitForCycles(int count, int timeoutMs);
    // The record is every reading once, ten seconds apart, no hole.
    void CheckRecord(const QStringList& rows, int taken);
    // A plain sandbox server (a binary log and this server id), or its
    // primary and a replica following it; their SQL ports.
    bool StartServer(const QString& name, int id, int port);
    [[nodiscard]] QProcessEnvironment ServerEnvironment(const QString& name, int id) const;
    // Started again on its data, with the same server id and binary log.
    bool ResumeServer(const QString& name, int id, int port);
    void StartPrimaryAndReplica();
    const int m_primaryPort = BasePort() + 30;
    const int m_replicaPort = BasePort() + 32;
    const QString m_primary = QStringLiteral("127.0.0.1:%1").arg(m_primaryPort);
    const QString m_replica = QStringLiteral("127.0.0.1:%1").arg(m_replicaPort);
    // The replica writes a binary log, so its writes carry a GTID.
    bool m_replicaBinlog = true;
};

void LoggerClusterTest::initTestCase()
{
    QVERIFY2(!Galera().isEmpty() && BasePort() > 0, "run by ctest, which names the sandboxes");
    QVERIFY(Run(Galera(), {QStringLiteral("start"), Folder(kGalera), QStringLiteral("3"),
                           QString::number(BasePort()), kPassword}));
}

void LoggerClusterTest::cleanupTestCase()
{
    (void)Run(Galera(), {QStringLiteral("stop"), Folder(kGalera)});
    for (const char* name : {"primary", "replica"})
        (void)Run(Sandbox(), {QStringLiteral("stop"), Folder(QString::fromLatin1(name))});
}

void LoggerClusterTest::StartOn(const QStringList& servers, const QStringList& extra, int optionPort)
{
    // The password for every server; the host list is the logger's own.
    QFile options(m_optionFile);
    QVERIFY(options.open(QIODevice::WriteOnly | QIODevice::Truncate));
    options.write(
        QStringLiteral("[client]\nuser=vorlane\ndatabase=vorlane\npassword=%1\n").arg(kPassword).toUtf8());
    if (optionPort != 0)
        options.write(QStringLiteral("port=%1\n").arg(optionPort).toUtf8());
    options.close();
    const QString script = AlertScript(
        QStringLiteral("echo \"$VORLANE_EVENT|$VORLANE_SERVER${VORLANE_COUNT:+|$VORLANE_COUNT}\" >> '%1'")
            .arg(m_dir->filePath(QStringLiteral("alerts.txt"))));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    m_verbose = false;
    StartLogger(
        QStringList{QStringLiteral("--host"), servers.join(u','), QStringLiteral("--alert-command"), script} +
        extra);
}

QStringList LoggerClusterTest::CycleLines()
{
    static const QRegularExpression cycle(QStringLiteral("^(stored|not stored)"));
    return Output().split(u'\n').filter(cycle);
}

bool LoggerClusterTest::WaitForCycles(int count, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (CycleLines().size() < count) {
        if (waited.elapsed() > timeoutMs)
            return false;
        m_logger.waitForReadyRead(100);
    }
    return true;
}

void LoggerClusterTest::CheckRecord(const QStringList& rows, int taken)
{
    QCOMPARE(rows.size() + Waiting(), taken);
    QDateTime previous;
    for (const QString& row : rows) {
        const QStringList fields = row.split(u' ');
        QCOMPARE(fields.size(), 4);
        const QDateTime at = QDateTime::fromString(fields[1] + u'T' + fields[2], Qt::ISODate);
        QVERIFY2(at.isValid(), qPrintable(row));
        if (previous.isValid()) {
            // One reading each interval: none twice, no hole.
            const qint64 step = previous.secsTo(at);
            QVERIFY2(step >= 9 && step <= 11,
                     qPrintable(QStringLiteral("%1 s before %2").arg(step).arg(row)));
        }
        previous = at;
    }
}

void LoggerClusterTest::everyNodeHoldsEveryReadingOnceWhenTheNodeInUseIsKilled()
{
    const int metrics = FreeLoopbackPort();
    StartOn({NodeName(1), NodeName(2), NodeName(3)},
            {QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(metrics)});
    QVERIFY2(WaitForCycles(2, 25000), qPrintable(Output()));
    QVERIFY2(CycleLines().filter(QStringLiteral("stored 21,5")).size() == 2, qPrintable(Output()));
    // The table is one Galera replicates.
    QCOMPARE(NodeSql(2, QStringLiteral("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_NAME = "
                                       "'web_temperature1'")),
             std::optional(QStringLiteral("InnoDB")));

    QVERIFY(NodeCommand(QStringLiteral("kill"), 1));
    // The next cycle goes to the next node, and says why it passed over
    // the first.
    QVERIFY2(WaitForCycles(3, 15000), qPrintable(Output()));
    const QString switched = CycleLines().at(2);
    QVERIFY2(switched.startsWith(QStringLiteral("stored 21,5")) &&
                 switched.contains(
                     QStringLiteral("on %1, passed over %2: Can't connect").arg(NodeName(2), NodeName(1))),
             qPrintable(switched));
    QTRY_VERIFY_WITH_TIMEOUT(Alerts().contains(QStringLiteral("database-switched|%1").arg(NodeName(2))),
                             5000);
    const std::optional<QString> scraped = MetricsText(metrics);
    QVERIFY(scraped);
    QVERIFY2(
        scraped->contains(QStringLiteral("vorlane_database_up{server=\"%1\",table=\"web_temperature1\"} 1")
                              .arg(NodeName(2))),
        qPrintable(*scraped));

    // Back, it catches up with the cluster; the logger stays where it is.
    QVERIFY(NodeCommand(QStringLiteral("resume"), 1));
    const int before = static_cast<int>(CycleLines().size());
    QVERIFY2(WaitForCycles(before + 2, 25000), qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));
    const int taken = static_cast<int>(CycleLines().size());
    QCOMPARE(CycleLines().filter(QStringLiteral("passed over")).size(), 1);

    const QStringList rows = Lines(NodeSql(2, kRecord));
    CheckRecord(rows, taken);
    for (const int node : {1, 3})
        QCOMPARE(Lines(NodeSql(node, kRecord)), rows);
}

QProcessEnvironment LoggerClusterTest::ServerEnvironment(const QString& name, int id) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VORLANE_SANDBOX_SERVER_ID"), QString::number(id));
    if (name == QStringLiteral("replica") && !m_replicaBinlog)
        environment.insert(QStringLiteral("VORLANE_SANDBOX_NO_BINLOG"), QStringLiteral("1"));
    return environment;
}

bool LoggerClusterTest::StartServer(const QString& name, int id, int port)
{
    QProcess process;
    process.setProcessEnvironment(ServerEnvironment(name, id));
    process.start(Sandbox(), {QStringLiteral("start"), Folder(name), QString::number(port), kPassword});
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

bool LoggerClusterTest::ResumeServer(const QString& name, int id, int port)
{
    QProcess process;
    process.setProcessEnvironment(ServerEnvironment(name, id));
    process.start(Sandbox(), {QStringLiteral("resume"), Folder(name), QString::number(port)});
    return process.waitForFinished(120000) && process.exitCode() == 0;
}

void LoggerClusterTest::StartPrimaryAndReplica()
{
    QVERIFY(StartServer(QStringLiteral("primary"), 1, m_primaryPort));
    QVERIFY(StartServer(QStringLiteral("replica"), 2, m_replicaPort));
    QVERIFY(Run(Sandbox(), {QStringLiteral("follow"), Folder(QStringLiteral("replica")),
                            QString::number(m_primaryPort)}));
}

void LoggerClusterTest::readingsWaitForAReplicaToBePromotedAndStayThere()
{
    StartPrimaryAndReplica();
    if (QTest::currentTestFailed())
        return;
    const int primaryPort = m_primaryPort;
    const QString& primary = m_primary;
    const QString& replica = m_replica;

    StartOn({primary, replica});
    QVERIFY2(WaitForCycles(2, 25000), qPrintable(Output()));
    QVERIFY(Run(Sandbox(), {QStringLiteral("halt"), Folder(QStringLiteral("primary"))}));
    // Only the read-only replica answers: the readings wait.
    QVERIFY2(WaitForCycles(4, 25000), qPrintable(Output()));
    const QString waiting = CycleLines().at(3);
    QVERIFY2(waiting.startsWith(QStringLiteral("not stored: No server of the list can take the record: %1: "
                                               "Can't connect")
                                    .arg(primary)) &&
                 waiting.contains(QStringLiteral("%1: read-only").arg(replica)),
             qPrintable(waiting));
    QVERIFY(Waiting() >= 2);

    QVERIFY(ServerSql(QStringLiteral("replica"), QStringLiteral("STOP SLAVE; SET GLOBAL read_only = 0")));
    const int promoted = static_cast<int>(CycleLines().size());
    QVERIFY2(WaitForCycles(promoted + 1, 15000), qPrintable(Output()));
    QVERIFY2(CycleLines().at(promoted).startsWith(QStringLiteral("stored 21,5")), qPrintable(Output()));
    // The old primary comes back writable: the record stays on the replica.
    QVERIFY(Run(Sandbox(),
                {QStringLiteral("resume"), Folder(QStringLiteral("primary")), QString::number(primaryPort)}));
    QVERIFY2(WaitForCycles(promoted + 3, 25000), qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));

    const QStringList rows = Lines(ServerSql(QStringLiteral("replica"), kRecord));
    CheckRecord(rows, static_cast<int>(CycleLines().size()));
    QCOMPARE(Waiting(), 0);
    QCOMPARE(Lines(ServerSql(QStringLiteral("primary"), kRecord)), rows.mid(0, 2));
}

void LoggerClusterTest::aMyIsamTableOnANodeIsNamedOnceWithItsConversion()
{
    // Made as an older version made it.
    QVERIFY(
        NodeSql(1, QStringLiteral("DROP TABLE IF EXISTS vorlane.web_temperature1; CREATE TABLE "
                                  "vorlane.web_temperature1 (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                  "date DATE NOT NULL, time TIME NOT NULL, temperature varchar(20) NOT NULL) "
                                  "ENGINE = MYISAM")));
    StartOn({NodeName(1), NodeName(2), NodeName(3)});
    QVERIFY2(WaitForCycles(2, 25000), qPrintable(Output()));
    const QStringList named = Output().split(u'\n').filter(QStringLiteral("is MyISAM"));
    QCOMPARE(named.size(), 1);
    QVERIFY2(named.first().contains(
                 QStringLiteral("Record: the table web_temperature1 on %1 is MyISAM").arg(NodeName(1))) &&
                 named.first().endsWith(QStringLiteral("ALTER TABLE web_temperature1 ENGINE = InnoDB")),
             qPrintable(named.first()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));

    // The node named the old way, its port in the option file.
    m_sim.reset();
    m_output.clear();
    StartOn({QStringLiteral("127.0.0.1")}, {}, NodePort(1));
    QVERIFY2(WaitForOutput(QStringLiteral("is MyISAM"), 25000), qPrintable(Output()));
    QVERIFY2(Output().contains(QStringLiteral("Record: the table web_temperature1 on 127.0.0.1 is MyISAM")),
             qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));
    QVERIFY(NodeSql(1, QStringLiteral("DROP TABLE vorlane.web_temperature1")));
}

void LoggerClusterTest::aNodeRefusingWritesIsLeftInTheSameCycleWithItsOwnReason()
{
    StartOn({NodeName(1), NodeName(2), NodeName(3)});
    QVERIFY2(WaitForCycles(1, 25000), qPrintable(Output()));
    // The node in use turns read-only: its refusal is definite, and the
    // next node takes the reading in that same cycle.
    QVERIFY(NodeSql(1, QStringLiteral("SET GLOBAL read_only = 1")));
    QVERIFY2(WaitForCycles(2, 15000), qPrintable(Output()));
    const QString movedOn = CycleLines().at(1);
    QVERIFY2(
        movedOn.startsWith(QStringLiteral("stored 21,5")) &&
            movedOn.contains(QStringLiteral("; on %1, passed over %2: ").arg(NodeName(2), NodeName(1))) &&
            movedOn.contains(QStringLiteral("read-only")),
        qPrintable(movedOn));
    QVERIFY(NodeSql(1, QStringLiteral("SET GLOBAL read_only = 0")));

    // The other two vanish without leaving: the node in use is alone,
    // outside its cluster's majority, and refuses writes though it still
    // answers.
    QVERIFY(NodeCommand(QStringLiteral("kill"), 1));
    QVERIFY(NodeCommand(QStringLiteral("kill"), 3));
    QTRY_COMPARE_WITH_TIMEOUT(
        NodeSql(2, QStringLiteral("SELECT @@wsrep_on, VARIABLE_VALUE FROM "
                                  "information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
                                  "'WSREP_READY'")),
        std::optional(QStringLiteral("1\tOFF")), 20000);
    const int alone = static_cast<int>(CycleLines().size());
    QVERIFY2(WaitForCycles(alone + 2, 30000), qPrintable(Output()));
    // Asked while its writes went through, it gives its own refusal; asked
    // afresh, why it takes none. Either way, every server's reason.
    const QString refused = CycleLines().at(alone + 1);
    QVERIFY2(
        refused.startsWith(
            QStringLiteral("not stored: No server of the list can take the record: %1: ").arg(NodeName(2))) &&
            (refused.contains(QStringLiteral("WSREP has not yet prepared node")) ||
             refused.contains(QStringLiteral("a Galera node not ready for writes (wsrep_ready OFF"))) &&
            refused.contains(QStringLiteral("%1: Can't connect").arg(NodeName(1))) &&
            refused.contains(QStringLiteral("%1: Can't connect").arg(NodeName(3))),
        qPrintable(refused));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));
    // No cycle gives the list's caption for its reason, nor names a server
    // that stored nothing.
    for (const QString& line : CycleLines()) {
        QVERIFY2(!line.contains(QStringLiteral("Close")) &&
                     !line.contains(QStringLiteral("Server is connected")),
                 qPrintable(line));
        QVERIFY2(line.startsWith(QStringLiteral("stored")) || !line.contains(QStringLiteral("; on ")),
                 qPrintable(line));
    }
    QVERIFY(Waiting() >= 2);
}

void LoggerClusterTest::aServerStartedAgainWithoutItsLastTwoConfirmedRowsGetsThemBack()
{
    const QString name = QStringLiteral("primary");
    QVERIFY(StartServer(name, 1, m_primaryPort));
    const int metrics = FreeLoopbackPort();
    StartOn({m_primary}, {QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(metrics)});
    QVERIFY2(WaitForCycles(3, 35000), qPrintable(Output()));

    // Killed, it comes back without the last two rows it had confirmed (as
    // a MyISAM table loses what the kernel had not written at a power
    // cut): they are deleted while it listens where the logger cannot
    // reach it.
    QVERIFY(Run(Sandbox(), {QStringLiteral("halt"), Folder(name)}));
    const int aside = FreeLoopbackPort();
    QVERIFY(Run(Sandbox(), {QStringLiteral("resume"), Folder(name), QString::number(aside)}));
    const auto rows = [&name] { return Lines(ServerSql(name, kRecord)).size(); };
    const qsizetype confirmed = rows();
    QVERIFY(ServerSql(name, QStringLiteral("DELETE FROM web_temperature1 ORDER BY ID DESC LIMIT 2")));
    QCOMPARE(rows(), confirmed - 2);
    QVERIFY(Run(Sandbox(), {QStringLiteral("halt"), Folder(name)}));
    QVERIFY(Run(Sandbox(), {QStringLiteral("resume"), Folder(name), QString::number(m_primaryPort)}));

    QVERIFY2(WaitForOutput(QStringLiteral("2 readings the server had lost stored again on %1").arg(m_primary),
                           35000),
             qPrintable(Output()));
    QTRY_VERIFY_WITH_TIMEOUT(Alerts().contains(QStringLiteral("restored|%1|2").arg(m_primary)), 5000);
    const std::optional<QString> scraped = MetricsText(metrics);
    QVERIFY(scraped);
    QVERIFY2(
        scraped->contains(QStringLiteral("vorlane_restored_total{server=\"%1\",table=\"web_temperature1\"} 2")
                              .arg(m_primary)),
        qPrintable(*scraped));
    QVERIFY2(QRegularExpression(QStringLiteral("vorlane_journal_held\\{table=\"web_temperature1\"\\} [4-9]"))
                 .match(*scraped)
                 .hasMatch(),
             qPrintable(*scraped));
    const int back = static_cast<int>(CycleLines().size());
    QVERIFY2(WaitForCycles(back + 1, 15000), qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));
    CheckRecord(Lines(ServerSql(name, kRecord)), static_cast<int>(CycleLines().size()));
    QCOMPARE(Output().count(QStringLiteral("had lost stored again")), 1);
}

void LoggerClusterTest::readingsOnlyTheOldPrimaryHadAreStoredOnThePromotedReplica()
{
    StartPrimaryAndReplica();
    if (QTest::currentTestFailed())
        return;
    StartOn({m_primary, m_replica});
    QVERIFY2(WaitForCycles(2, 25000), qPrintable(Output()));
    // The replica stops applying; the primary goes on confirming readings
    // it alone has, then is killed, and the replica promoted.
    QVERIFY(ServerSql(QStringLiteral("replica"), QStringLiteral("STOP SLAVE")));
    QVERIFY2(WaitForCycles(4, 25000), qPrintable(Output()));
    const qsizetype lag = Lines(ServerSql(QStringLiteral("primary"), kRecord)).size() -
                          Lines(ServerSql(QStringLiteral("replica"), kRecord)).size();
    QVERIFY2(lag >= 2, qPrintable(QString::number(lag)));
    QVERIFY(Run(Sandbox(), {QStringLiteral("halt"), Folder(QStringLiteral("primary"))}));
    QVERIFY(ServerSql(QStringLiteral("replica"), QStringLiteral("SET GLOBAL read_only = 0")));

    QVERIFY2(WaitForOutput(QStringLiteral("readings the server had lost stored again on %1").arg(m_replica),
                           35000),
             qPrintable(Output()));
    const int promoted = static_cast<int>(CycleLines().size());
    QVERIFY2(WaitForCycles(promoted + 1, 15000), qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));
    CheckRecord(Lines(ServerSql(QStringLiteral("replica"), kRecord)), static_cast<int>(CycleLines().size()));
    QCOMPARE(Waiting(), 0);
}

void LoggerClusterTest::aFormerPrimaryBackWritableGetsNoReadingWhileItLacksTheNewOnes_data()
{
    QTest::addColumn<bool>("binlog");
    QTest::addColumn<QString>("why"); // a pattern; %1: the old primary
    QTest::newRow("by the GTID of the last write")
        << true << QStringLiteral("; %1: a former server that lacks the last write \\(GTID 0-2-");
    // Its writes carry no GTID: the newest held readings are the evidence.
    QTest::newRow("by the held readings, the new primary writing no binary log")
        << false
        << QStringLiteral("; %1: a former server that lacks \\d of the newest readings stored since "
                          "it was left \\(no GTID to compare\\)");
}

void LoggerClusterTest::aFormerPrimaryBackWritableGetsNoReadingWhileItLacksTheNewOnes()
{
    QFETCH(bool, binlog);
    QFETCH(QString, why);
    m_replicaBinlog = binlog;
    StartPrimaryAndReplica();
    if (QTest::currentTestFailed())
        return;
    const QString primary = QStringLiteral("primary");
    const QString replica = QStringLiteral("replica");
    const int metrics = FreeLoopbackPort();
    StartOn({m_primary, m_replica},
            {QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(metrics)});
    QVERIFY2(WaitForCycles(2, 25000), qPrintable(Output()));
    // The primary is killed and its replica promoted; the logger writes
    // there.
    QVERIFY(Run(Sandbox(), {QStringLiteral("halt"), Folder(primary)}));
    QVERIFY(ServerSql(replica, QStringLiteral("STOP SLAVE; SET GLOBAL read_only = 0")));
    QVERIFY2(WaitForOutput(QStringLiteral("on %1, passed over %2").arg(m_replica, m_primary), 35000),
             qPrintable(Output()));
    QVERIFY2(WaitForCycles(static_cast<int>(CycleLines().size()) + 1, 15000), qPrintable(Output()));

    // The old primary comes back writable with its old data, and the new
    // one stops for half a minute: the readings wait rather than go there.
    QVERIFY(ResumeServer(primary, 1, m_primaryPort));
    const QStringList before = Lines(ServerSql(primary, kRecord));
    QVERIFY(Run(Sandbox(), {QStringLiteral("halt"), Folder(replica)}));
    const int away = static_cast<int>(CycleLines().size());
    QVERIFY2(WaitForCycles(away + 2, 25000), qPrintable(Output()));
    const QString waiting = CycleLines().at(away + 1);
    // The new primary, the last used, is asked first.
    QVERIFY2(
        waiting.startsWith(QStringLiteral("not stored: No server of the list can take the record: %1: Can't "
                                          "connect")
                               .arg(m_replica)) &&
            waiting.contains(QRegularExpression(why.arg(QRegularExpression::escape(m_primary)))) &&
            waiting.contains(QStringLiteral("; left on ")),
        qPrintable(waiting));
    const std::optional<QString> scraped = MetricsText(metrics);
    QVERIFY(scraped);
    QVERIFY2(
        scraped->contains(
            QStringLiteral("vorlane_database_up{server=\"%1\",table=\"web_temperature1\"} 0").arg(m_primary)),
        qPrintable(*scraped));
    QTest::qWait(10000);
    QVERIFY(ResumeServer(replica, 2, m_replicaPort));
    const int back = static_cast<int>(CycleLines().size());
    QVERIFY2(WaitForCycles(back + 2, 25000), qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));

    QCOMPARE(Lines(ServerSql(primary, kRecord)), before);
    CheckRecord(Lines(ServerSql(replica, kRecord)), static_cast<int>(CycleLines().size()));
    QCOMPARE(Waiting(), 0);
}

QTEST_GUILESS_MAIN(LoggerClusterTest)
#include "LoggerClusterTest.moc"
