#pragma once

#include "ServerConnection.h"

#include <QString>

class ServerSession;

// Connects the session to a server that takes writes: the one given, or
// the first of a host list (preferred first) that answers writable. The
// server reached, as the list names it, in reached; else why none, in
// error.
[[nodiscard]] bool ConnectForWrites(ServerSession& session, const ConnectionParams& params,
                                    const QString& preferred, QString& reached, QString& error);
