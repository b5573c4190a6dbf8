#pragma once

#include "ActivityList.h"
#include "Thresholds.h"

#include <QString>

class ServerSession;

// Makes the newest row of the record table's thresholds table this pair:
// reads the newest row, and inserts one when there is none or it differs,
// creating the table when it is missing. One round trip when the server
// already has them. Lists a line when it inserted, or why it could not;
// true when the server's newest row is this pair; inserted, if given, says
// whether this call made it so.
bool RecordThresholds(ServerSession& session, IActivityList& list, const QString& recordTable,
                      const Thresholds& thresholds, bool replicated, bool* inserted = nullptr);
