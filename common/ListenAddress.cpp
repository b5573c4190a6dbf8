/*
 * Checks an ADDRESS:PORT text in two ways: IsValid looks at its form alone, while WhyCannotListen
 * tries a real bind and turns the error into a message. The answer holds only for the moment of
 * the probe.
 */
#include "ListenAddress.h"

#include "ErrorText.h"

#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ListenAddress {

bool IsValid(const QString& address)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}:(\\d{1,5})$"));
    const auto match = pattern.match(address);
    in_addr ip{};
    const int port = match.hasMatch() ? match.captured(2).toInt() : 0;
    return port >= 1 && port <= 65535 &&
           ::inet_pton(AF_INET, address.section(u':', 0, 0).toLatin1().constData(), &ip) == 1;
}

std::optional<QString> WhyCannotListen(const QString& address, const QString& inUseAdvice)
{
    // A socket of our own, bound and let go at once.
    const QStringList parts = address.split(u':');
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    // value(1) is empty when there is no second part, so this is harmless before the size is
    // checked.
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(parts.value(1).toUInt()));
    if (parts.size() != 2 ||
        ::inet_pton(AF_INET, parts[0].toLatin1().constData(), &socketAddress.sin_addr) != 1)
        return std::nullopt; // the library will say
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return std::nullopt;
    // Lets the probe bind while old connections on the port are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool bound =
        ::bind(probe, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(probe);
    if (bound)
        return std::nullopt;
    switch (error) {
    case EADDRINUSE:
        return QStringLiteral("%1: another program uses that address; %2").arg(address, inUseAdvice);
    case EADDRNOTAVAIL: return QStringLiteral("%1 is not an address of this host").arg(address);
    case EACCES:
        return QStringLiteral("%1: ports below 1024 need privileges this program has not").arg(address);
    default: return QStringLiteral("%1: %2").arg(address, ErrorText(error));
    }
}

} // namespace ListenAddress
