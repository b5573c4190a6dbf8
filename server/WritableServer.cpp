/*
 * Finds a server for writes and leaves the session connected to it. Listed servers are tried in
 * turn, each connected and then probed, until one has no reason against it.
 */
#include "WritableServer.h"

#include "ServerList.h"
#include "ServerProbe.h"
#include "ServerSession.h"

#include <QStringList>

bool ConnectForWrites(ServerSession& session, const ConnectionParams& params, const QString& preferred,
                      QString& reached, QString& error)
{
    const std::vector<ServerAddress> servers = ServersInTurn(params, preferred);
    if (servers.empty()) {
        // Without a list, connecting is enough: no probe is made here.
        if (session.Connect(params)) {
            reached = session.Address();
            return true;
        }
        error = session.ErrorText();
        return false;
    }
    QStringList reasons;
    for (const ServerAddress& server : servers) {
        QString why;
        if (!session.Connect(AtServer(params, server))) {
            why = session.ErrorText();
        } else {
            const std::optional<ServerState> state = ProbeServer(session, params.table);
            why = !state ? session.ErrorText() : state->WhyNotWritable();
        }
        // An empty reason stands for success, whichever step would have filled it.
        if (why.isEmpty()) {
            reached = server.Text();
            return true;
        }
        reasons << QStringLiteral("%1: %2").arg(server.Text(), why);
        // Closed only after the error text was read from the session, and before the next server
        // is tried.
        session.Close();
    }
    error = QStringLiteral("no server of the list takes writes: %1").arg(reasons.join(QStringLiteral("; ")));
    return false;
}
