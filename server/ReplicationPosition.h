#pragma once

#include <QByteArray>

#include <optional>

class ServerSession;

// Where a write lies in a MariaDB server's replication stream: its GTID,
// domain-server-sequence ("0-2-57").

struct Gtid {
    unsigned long long domain = 0;
    unsigned long long server = 0;
    unsigned long long sequence = 0;
};
// domain-server-sequence, three whole numbers; nothing for anything else.
[[nodiscard]] std::optional<Gtid> ParseGtid(const QByteArray& text);

// Whether the server holds that write: its binary log holds that server's
// writes of that domain up to it or past it, or it has applied them that far
// as a replica. Nothing when it cannot say (MySQL).
[[nodiscard]] std::optional<bool> HoldsWrite(ServerSession& session, const QByteArray& gtid);
