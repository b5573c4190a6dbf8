#pragma once

#include "JournalDestination.h"
#include "ServerConnection.h"

#include <QString>

// The journal a destination's readings wait in: named from what decides
// which record a row goes to (database, table, user, option file, and the
// socket or port the environment names). Not from the host: the readings
// follow the record to whichever server of a list holds it, and two
// programs writing one record from one host share its journal and its
// cycle lock.
[[nodiscard]] JournalDestination JournalDestinationOf(const ConnectionParams& params);

// The servers a reading kept for this destination is for, as the journal
// keeps them: each server of the host list as its text, in the list's
// order; the host as given where it is no list; "=option-file" without a
// host, where the option file (or the library's default) names the server.
[[nodiscard]] QString ServersOf(const ConnectionParams& params);
