#pragma once

#include "AlarmEvent.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

class ServerSession;

// The alarms of a record table, kept beside it: one row per step of each
// alarm's life, only ever inserted.
//   ID, date, time (the server's clock when stored), alarm (its number),
//   sequence (the logger's number for the row: a row sent again is stored
//   once), kind, event, happened (UTC, when it happened, which may be long
//   before it was stored), value, th, tl, way, detail, by_name, comment,
//   system_user, host (utf8mb4; an empty text is NULL)

// "<table>_alarms", cut short with a hash as the other tables beside a record.
[[nodiscard]] QString AlarmTable(const QString& recordTable);

// An alarm still open on the server: raised and not closed.
struct OpenAlarm {
    std::int64_t alarm = 0;
    AlarmKind kind = AlarmKind::High;
    QDateTime since; // UTC
    QString value;
    QString th;
    QString tl;
    bool cleared = false;
    // The newest acknowledgement's, if any.
    QString acknowledgedBy = {};
    QString comment = {};
};

// Each call is one or two round trips on an open session; false (or
// nothing) when the server did not answer, its error in the session.

// Stores the rows, the table made first where missing; rows sent before
// are kept once.
[[nodiscard]] bool StoreAlarmEvents(ServerSession& session, const QString& recordTable,
                                    std::span<const AlarmEvent> events);
// Makes the table where missing: a logger with alarms on does so at its
// start, so the page's login can be granted its rows before the first.
[[nodiscard]] bool MakeAlarmTable(ServerSession& session, const QString& recordTable);
// The highest alarm number the table holds; 0 for none or no table.
[[nodiscard]] std::optional<std::int64_t> HighestAlarm(ServerSession& session, const QString& recordTable);
// The open alarms, oldest first; none where there is no table yet.
[[nodiscard]] std::optional<std::vector<OpenAlarm>> OpenAlarms(ServerSession& session,
                                                               const QString& recordTable);
// The acknowledgements of these alarms, in the order stored.
[[nodiscard]] std::optional<std::vector<AlarmEvent>>
AcknowledgementsOf(ServerSession& session, const QString& recordTable, std::span<const std::int64_t> alarms);

// When each alarm whose raised row comes after afterId was raised, in
// Unix seconds, with that row's ID, in ID order; none where there is no
// table yet.
struct RaisedAlarm {
    std::int64_t id = 0;
    std::int64_t instant = 0;
};
[[nodiscard]] std::optional<std::vector<RaisedAlarm>>
RaisedAlarms(ServerSession& session, const QString& recordTable, std::int64_t afterId = 0);

// Records an acknowledgement (alarm, by, comment, systemUser and host of
// the event) of an open alarm.
enum class AcknowledgeOutcome { Recorded, Unknown, Closed, Failed };
[[nodiscard]] AcknowledgeOutcome Acknowledge(ServerSession& session, const QString& recordTable,
                                             const AlarmEvent& acknowledgement);
