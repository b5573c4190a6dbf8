#pragma once

#include "ActivityList.h"
#include "ThermometerName.h"

#include <QString>

class ServerSession;

// Makes the newest row of the record table's name table this name, as
// RecordThresholds does for the thresholds: one round trip when the server
// has it already, a row inserted (the table made first) when it differs.
// Lists a line when it inserted, or why it could not; true when the
// server's newest row is this name; inserted, if given, says whether this
// call made it so.
bool RecordName(ServerSession& session, IActivityList& list, const QString& recordTable,
                const ThermometerName& name, bool replicated, bool* inserted = nullptr);
