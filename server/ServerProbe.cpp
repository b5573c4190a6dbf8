/*
 * Asks a connected session in what state its server is, and words the outcome for the caller.
 * ProbeServer puts its query together from the SQL fragments here, tries the Galera form first and
 * falls back to a plain one. The ServerState it fills is all that WhyNotWritable and
 * ConversionNeeded look at, so neither asks the server again.
 */
#include "ServerProbe.h"

#include "RecordTable.h"
#include "ServerSession.h"
#include "StatementRunner.h"

#include <QByteArray>

namespace {

const QByteArray kEngine = "(SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                           "AND TABLE_NAME = 'web_temperature1')";
const QByteArray kStatus = "(SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE "
                           "VARIABLE_NAME = '%1')";

QByteArray Status(const char* name) { return QByteArray(kStatus).replace("%1", name); }

} // namespace

// With the server's clock at 1000000 and an Uptime of 400, the expression yields 999600.
QByteArray ServerStartExpression(const QByteArray& serverInfo)
{
    const QByteArray status = serverInfo.contains("MariaDB") ? "information_schema.GLOBAL_STATUS"
                                                             : "performance_schema.global_status";
    return "UNIX_TIMESTAMP() - (SELECT VARIABLE_VALUE FROM " + status + " WHERE VARIABLE_NAME = 'Uptime')";
}

QString ServerState::WhyNotWritable() const
{
    if (readOnly)
        return QStringLiteral("read-only (@@read_only is on)");
    if (galera && !ready)
        return QStringLiteral("a Galera node not ready for writes (wsrep_ready OFF, state %1: outside its "
                              "cluster's majority, or joining)")
            .arg(localState.isEmpty() ? QStringLiteral("unknown") : localState);
    // A node can be ready and still be turned away here, for instance as "Donor/Desynced".
    if (galera && localState != QLatin1String("Synced"))
        return QStringLiteral("a Galera node not in step with its cluster (state %1)").arg(localState);
    return {};
}

QString ServerState::ConversionNeeded(const QString& table) const
{
    // An empty engine, for a table not there yet, differs from MyISAM and so needs no conversion.
    if (!galera || tableEngine.compare(QLatin1String("MyISAM"), Qt::CaseInsensitive) != 0)
        return {};
    return QStringLiteral("ALTER TABLE %1 ENGINE = InnoDB").arg(table);
}

std::optional<ServerState> ProbeServer(ServerSession& session, const QString& table)
{
    const QByteArray engine = ForTable(kEngine, table);
    const QByteArray galeraQuery = "SELECT @@GLOBAL.read_only, @@GLOBAL.wsrep_on, " + Status("WSREP_READY") +
                                   ", " + Status("WSREP_LOCAL_STATE_COMMENT") + ", " + engine;
    ServerState state;
    if (const auto row = session.FirstRow(galeraQuery)) {
        // The indexes follow the order of the SELECT list. FirstRow gives a NULL as an empty
        // field, so a missing table leaves tableEngine empty.
        state.readOnly = row->at(0) == "1";
        state.galera = row->at(1) == "1";
        state.ready = !state.galera || row->at(2).compare("ON", Qt::CaseInsensitive) == 0;
        state.localState = QString::fromUtf8(row->at(3));
        state.tableEngine = QString::fromUtf8(row->at(4));
        return state;
    }
    // Only a refusal by the server is worth the simpler query; after a lost connection the probe
    // gives up.
    if (!ServerRefused(session.ErrorNumber()))
        return std::nullopt;
    // No wsrep variables, or no GLOBAL_STATUS table (MySQL): a plain server.
    const auto row = session.FirstRow("SELECT @@GLOBAL.read_only, " + engine);
    if (!row)
        return std::nullopt;
    // galera and ready keep their defaults, false and true, so only readOnly can make this server
    // unwritable.
    state.readOnly = row->at(0) == "1";
    state.tableEngine = QString::fromUtf8(row->at(1));
    return state;
}
