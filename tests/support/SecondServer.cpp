/*
 * Runs a private MariaDB server through an outside script and reads its table back with the
 * mariadb command-line client. The constructor picks a port and records whether the start
 * succeeded; the queries go to that port, and the destructor stops the server by its folder alone.
 * Every child process is waited for, so these calls block the test.
 */
#include "SecondServer.h"

#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace {

// True needs both an end within the time and exit code 0. The channels are merged so that the
// warning also carries what the script wrote to standard error.
bool Sandbox(const QStringList& arguments)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(qEnvironmentVariable("VORLANE_SANDBOX"), arguments);
    // Four minutes: a machine busy with the whole suite starts it slowly.
    const bool done = script.waitForFinished(240000) && script.exitCode() == 0;
    if (!done)
        qWarning("sandbox %s: %s", qPrintable(arguments.join(u' ')), script.readAll().constData());
    return done;
}

} // namespace

std::uint16_t FreeLoopbackPort()
{
    // The address keeps port 0, so bind lets the kernel choose a free port and getsockname reads
    // the choice back. The probe is closed before returning, or the server could not bind the
    // port.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = probe >= 0 &&
                       ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0)
        ::close(probe);
    // 0 means that no port was found; the constructor then skips the script.
    return bound ? ntohs(address.sin_port) : 0;
}

SecondServer::SecondServer(QString folder, bool wanted)
    : m_folder(std::move(folder))
{
    // Between the probe and the server's bind another process may take
    // the port; a second free one is a fair second try.
    for (int attempt = 0; wanted && !m_started && attempt < 2; ++attempt) {
        m_port = FreeLoopbackPort();
        m_started = m_port != 0 && Sandbox({QStringLiteral("start"), m_folder, QString::number(m_port),
                                            qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD")});
    }
}

// Asked for even after a failed start, since a script that ran out of time may have left something
// behind.
SecondServer::~SecondServer() { (void)Sandbox({QStringLiteral("stop"), m_folder}); }

QString SecondServer::Address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

QStringList SecondServer::Texts() const
{
    return Query(QStringLiteral("SELECT temperature FROM web_temperature1 ORDER BY ID"))
        .split(u'\n', Qt::SkipEmptyParts);
}

// A comparison is 1 or 0 in SQL, so SUM counts the rows where it holds. On an empty table both
// sums are NULL rather than 0.
QString SecondServer::Rows(const QString& text) const
{
    // The text is the test's own, never a person's.
    return Query(QStringLiteral(
                     "SELECT SUM(temperature = '%1'), SUM(temperature <> '%1') FROM web_temperature1")
                     .arg(text))
        .trimmed();
}

// A failed statement and one without rows both give an empty string, because only standard output
// is read.
QString SecondServer::Query(const QString& statement) const
{
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {"--no-defaults", "-h127.0.0.1", QStringLiteral("-P%1").arg(m_port), "-uvorlane",
                  "-p" + qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"), "vorlane", "-N", "-B", "-e",
                  statement});
    client.waitForFinished(30000);
    return QString::fromUtf8(client.readAllStandardOutput());
}
