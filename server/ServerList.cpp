/*
 * Reads the text of a host setting as a checked list of servers and puts them in the order they
 * are to be tried. ParseServerList cuts the text at commas and hands each trimmed item to Server,
 * which checks its form and leaves the port to Port; one bad item fails the whole list.
 * ServersInTurn builds on that parse, and AtServer puts one entry into a copy of the connection
 * parameters.
 */
#include "ServerList.h"

#include "ServerConnection.h"

#include <QStringList>

#include <algorithm>

namespace {

// Port 0 is refused because ServerAddress uses 0 for "no port given". The plus sign needs its own
// test, since toUInt would read "+3306" as a number.
std::optional<unsigned int> Port(const QString& text)
{
    bool ok = false;
    const unsigned int port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || text.startsWith(u'+'))
        return std::nullopt;
    return port;
}

std::optional<ServerAddress> Server(const QString& item, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error != nullptr)
            *error = QStringLiteral("\"%1\": %2").arg(item, why);
        return std::nullopt;
    };
    if (item.isEmpty())
        return fail(QStringLiteral("an empty server in the list"));
    if (item.contains(u' '))
        return fail(QStringLiteral("a server's name holds no space"));
    ServerAddress server;
    // The text after the colon that ends the server, if there is one.
    std::optional<QString> port;
    if (item.startsWith(u'[')) {
        // For "[::1]:3307" close is 4, the host "::1" and rest ":3307". No closing bracket gives
        // -1 and "[]" gives 1, so the test for less than 2 catches both.
        const qsizetype close = item.indexOf(u']');
        const QString rest = close < 0 ? QString() : item.mid(close + 1);
        if (close < 2 || (!rest.isEmpty() && !rest.startsWith(u':')))
            return fail(QStringLiteral("an IPv6 address is written [address]:port"));
        server.host = item.mid(1, close - 1);
        if (!rest.isEmpty())
            port = rest.mid(1);
    } else if (item.count(u':') == 1) {
        // Exactly one colon means name:port. "::1" has more than one and is taken whole as an
        // address below.
        server.host = item.section(u':', 0, 0);
        port = item.section(u':', 1);
        if (server.host.isEmpty())
            return fail(QStringLiteral("a port without a server"));
    } else {
        // A name, or an IPv6 address without a port.
        server.host = item;
    }
    // "db:" has an empty port, not a missing one, so it is refused here.
    if (port) {
        const std::optional<unsigned int> number = Port(*port);
        if (!number)
            return fail(QStringLiteral("a port is a number from 1 to 65535"));
        server.port = *number;
    }
    return server;
}

} // namespace

QString ServerAddress::Text() const
{
    if (port == 0)
        return host;
    // The brackets go back on so that the text parses to the same server again.
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}

std::optional<std::vector<ServerAddress>> ParseServerList(const QString& text, QString* error)
{
    std::vector<ServerAddress> servers;
    for (const QString& item : text.split(u',')) {
        // Splitting an empty text still gives one empty item, which Server refuses, so a list that
        // is returned has at least one entry.
        std::optional<ServerAddress> server = Server(item.trimmed(), error);
        if (!server)
            return std::nullopt;
        // Servers are compared as written: "db" and "db:3306" count as two.
        if (std::ranges::find(servers, *server) != servers.end()) {
            if (error != nullptr)
                *error = QStringLiteral("\"%1\": listed twice").arg(item.trimmed());
            return std::nullopt;
        }
        servers.push_back(std::move(*server));
    }
    return servers;
}

std::vector<ServerAddress> ServersInTurn(const ConnectionParams& params, const QString& preferred)
{
    if (!params.host || params.host->isEmpty())
        return {};
    std::optional<std::vector<ServerAddress>> servers = ParseServerList(*params.host, nullptr);
    if (!servers || (servers->size() == 1 && servers->front().port == 0))
        return {};
    const auto first = std::ranges::find_if(
        *servers, [&preferred](const ServerAddress& server) { return server.Text() == preferred; });
    // Only the part up to the preferred server turns: a,b,c with c preferred becomes c,a,b, and
    // the others keep their order.
    if (first != servers->end())
        std::rotate(servers->begin(), first, first + 1);
    return std::move(*servers);
}

ConnectionParams AtServer(const ConnectionParams& params, const ServerAddress& server)
{
    ConnectionParams at = params;
    at.host = server.host;
    at.port = server.port;
    return at;
}
