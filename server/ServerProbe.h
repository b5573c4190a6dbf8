#pragma once

#include <mysql.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Sends one statement without listing it; true when the server carried it
// out (mysql_error tells why not).
[[nodiscard]] bool Query(MYSQL* DbHandle, const QByteArray& statement);

// The first row of a query's answer, a NULL as an empty field; nothing when
// the query failed or gave no row.
[[nodiscard]] std::optional<std::vector<QByteArray>> FirstRow(MYSQL* DbHandle, const QByteArray& query);

// An SQL expression for when the server started, in seconds since the epoch
// (its clock less its uptime), to read beside a query already made: a
// connection's number means the same connection only on the same server,
// not started again since. MariaDB keeps its status in information_schema,
// MySQL in performance_schema.
[[nodiscard]] QByteArray ServerStartExpression(MYSQL* DbHandle);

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
// Nothing when it did not answer (mysql_error tells why). A server without
// Galera's variables (MySQL) is read as a plain one.
[[nodiscard]] std::optional<ServerState> ProbeServer(MYSQL* DbHandle, const QString& table);
