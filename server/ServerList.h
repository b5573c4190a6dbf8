#pragma once

#include <QString>

#include <optional>
#include <vector>

// One server of the host setting: a name or address, and its port (0: the
// option file's or the client library's default).
struct ServerAddress {
    QString host;
    unsigned int port = 0;

    // As the operator writes it: host, host:port, [v6 address]:port.
    [[nodiscard]] QString Text() const;

    friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// The host setting read as a list, "host[:port],host[:port],...", with
// "[address]:port" for an IPv6 address with a port. A single name with no
// port ("localhost", a bare IPv6 address) is a list of one taken as it is.
// Nothing when the text is no such list; error says why.
[[nodiscard]] std::optional<std::vector<ServerAddress>> ParseServerList(const QString& text, QString* error);

struct ConnectionParams;

// The servers a logging cycle tries, in turn: those of a host list, the
// one that took the last cycle (preferred) first if it is in it. Empty
// when the host setting is no list (one name without a port, or none):
// the connection goes as the setting and the option file say.
[[nodiscard]] std::vector<ServerAddress> ServersInTurn(const ConnectionParams& params,
                                                       const QString& preferred);

// The connection to one server of the list.
[[nodiscard]] ConnectionParams AtServer(const ConnectionParams& params, const ServerAddress& server);

// The server a list's last cycle used, as the list names it, and whether
// that cycle's writes went through there (so it is known to take them).
struct LastServer {
    QString name;
    bool tookWrites = false;

    friend bool operator==(const LastServer&, const LastServer&) = default;
};
