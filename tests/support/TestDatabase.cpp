/*
 * Gives the tests a hold on their private database server: SQL goes through the mariadb
 * command-line client, and the server itself is controlled by a separate program or by signals to
 * its process. Environment variables tell where the server and that program are. Statements run
 * either as the test user over TCP or as root over the server's socket.
 */
#include "TestDatabase.h"

#include <QFile>
#include <QProcess>

#include <csignal>

namespace {

void StartClient(QProcess& client, const QStringList& login, const QString& statement)
{
    // --no-defaults has to be the first option, and keeps option files from changing the login. -N
    // leaves out the column names, so a count comes back as a bare number.
    client.start(QStringLiteral("mariadb"), QStringList{QStringLiteral("--no-defaults")} + login +
                                                QStringList{QStringLiteral("-N"), QStringLiteral("-e"),
                                                            statement, QStringLiteral("vorlane")});
}

QString RunClient(const QStringList& login, const QString& statement)
{
    QProcess client;
    StartClient(client, login, statement);
    client.waitForFinished(10000);
    // Error messages are not returned: a failed statement looks like one without a result, and
    // StoredRows then gives 0.
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

QStringList RootLogin()
{
    return {QStringLiteral("--socket=") + qEnvironmentVariable("VORLANE_TEST_DB_DIR") +
                QStringLiteral("/mysqld.sock"),
            QStringLiteral("-uroot")};
}

} // namespace

QString RunAsTestUser(const QString& statement)
{
    return RunClient({QStringLiteral("-h127.0.0.1"),
                      QStringLiteral("-P") + qEnvironmentVariable("MYSQL_TCP_PORT"),
                      QStringLiteral("-uvorlane"),
                      QStringLiteral("-p") + qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD")},
                     statement);
}

QString RunAsServerRoot(const QString& statement) { return RunClient(RootLogin(), statement); }

void StartAsServerRoot(QProcess& client, const QString& statement)
{
    StartClient(client, RootLogin(), statement);
}

int StoredRows() { return RunAsTestUser(QStringLiteral("SELECT COUNT(*) FROM web_temperature1")).toInt(); }

bool ControlTestServer(const QString& command)
{
    QStringList arguments{command, qEnvironmentVariable("VORLANE_TEST_DB_DIR")};
    if (command == QStringLiteral("resume"))
        arguments << qEnvironmentVariable("MYSQL_TCP_PORT");
    return QProcess::execute(qEnvironmentVariable("VORLANE_SANDBOX"), arguments) == 0;
}

bool RestartTestServer()
{
    return ControlTestServer(QStringLiteral("halt")) && ControlTestServer(QStringLiteral("resume"));
}

qint64 TestServerPid()
{
    // Read afresh on each call, since a restarted server is a new process.
    QFile pidFile(qEnvironmentVariable("VORLANE_TEST_DB_DIR") + QStringLiteral("/mysqld.pid"));
    return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
}

bool StallTestServer(bool stalled)
{
    const auto pid = static_cast<pid_t>(TestServerPid());
    // A missing pid file gives 0, and kill with 0 would signal the test's whole process group.
    return pid > 0 && ::kill(pid, stalled ? SIGSTOP : SIGCONT) == 0;
}

int ClientsConnectedToTestServer()
{
    // The kernel completes a connection to a frozen server by itself: the
    // client's end is then established, whatever the server does.
    const int port = qEnvironmentVariableIntValue("MYSQL_TCP_PORT");
    int clients = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // sl local_address rem_address st ...; addresses as HEX:PORT.
            const QList<QByteArray> fields = line.simplified().split(' ');
            // State 01 is an established connection; the check also passes over the heading and
            // the empty last line.
            if (fields.size() < 4 || fields[3] != "01")
                continue;
            bool ok = false;
            // In 0100007F:0CEA the port is 0x0CEA, which is 3306. Matching the remote port counts
            // the client's end and not the server's, which has the port as its local one.
            const int remotePort = fields[2].mid(fields[2].indexOf(':') + 1).toInt(&ok, 16);
            clients += ok && remotePort == port ? 1 : 0;
        }
    }
    return clients;
}
