#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class ServerSession;

// An SQL expression for when the server started, in seconds since the epoch
// (its clock less its uptime), for the server whose version text is
// serverInfo, to read beside a query already made: a
// connection's number means the same connection only on the same server,
// not started again since. MariaDB keeps its status in information_schema,
// MySQL in performance_schema.
[[nodiscard]] QByteArray ServerStartExpression(const QByteArray& serverInfo);

// What a server says of itself, asked in one round trip: whether it takes
// writes now, whether it is a Galera node and in what state, and the
// engine of the record's table.
struct ServerState {
    bool readOnly = false;
    bool galera = false;
    bool ready = true;   // a Galera node's wsrep_ready
    QString localState;  // its wsrep_local_state_comment ("Synced", "Donor/Desynced", ...)
    QString tableEngine; // empty: the table does not exist yet

    // Why the record may not go to this server now; empty when it may.
    [[nodiscard]] QString WhyNotWritable() const;
    // A MyISAM record table on a Galera node keeps its rows on the node that
    // took them: the statement that makes it replicated, or nothing.
    [[nodiscard]] QString ConversionNeeded(const QString& table) const;
};

// Asks the server on an open connection; the table must pass IsTableName.
// Nothing when it did not answer (the session's error tells why). A server without
// Galera's variables (MySQL) is read as a plain one.
[[nodiscard]] std::optional<ServerState> ProbeServer(ServerSession& session, const QString& table);
