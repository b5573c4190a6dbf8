// The journal's part in alarms: every step of an alarm's life is on disk
// here before anyone is told of it, and waits until the server has it. The
// sequence is the row's number on the server too, so a row sent again after
// a crash (stored, but the OK lost) is kept once there. The rows of an alarm
// closed and all sent go; those of open alarms stay for the next run.
#include "Journal.h"

#include "JournalDatabase.h"

#include <algorithm>

namespace {

// AUTOINCREMENT keeps SQLite from giving a deleted row's sequence to a later step, which the
// server would take for one it already has. The CHECK holds alarm_head to a single row, which
// outlives the steps of closed alarms. alarm must stay NOT NULL: one null in the subqueries below
// would make their NOT IN match no row.
constexpr const char* kAlarmSchema = R"(
CREATE TABLE IF NOT EXISTS alarm_event (
    sequence INTEGER PRIMARY KEY AUTOINCREMENT,
    alarm INTEGER NOT NULL,
    kind TEXT NOT NULL,
    step TEXT NOT NULL,
    utc_ms INTEGER NOT NULL,
    value TEXT, th TEXT, tl TEXT, way TEXT, detail TEXT,
    by_name TEXT, comment TEXT, system_user TEXT, host TEXT,
    sent INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS alarm_head (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    highest INTEGER NOT NULL
);
)";

// Fills in event.sequence while the transaction is still open, so the number counts only once the
// whole Write has succeeded.
bool InsertAlarmEvent(JournalDatabase& database, AlarmEvent& event)
{
    Statement& insert = database.Get(
        "INSERT INTO alarm_event (alarm, kind, step, utc_ms, value, th, tl, way, detail, by_name, comment, "
        "system_user, host) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    insert.Bind(1, event.alarm)
        .Bind(2, AlarmKindName(event.kind))
        .Bind(3, AlarmStepName(event.step))
        .Bind(4, std::int64_t{event.at.toMSecsSinceEpoch()});
    // In the order of the columns from value to host: these nine take parameters 5 to 13, so a new
    // text column must be added at the same place in both.
    const QString* texts[] = {&event.value, &event.th,      &event.tl,         &event.way, &event.detail,
                              &event.by,    &event.comment, &event.systemUser, &event.host};
    int at = 5;
    for (const QString* text : texts)
        insert.BindOrNull(at++, text->toUtf8());
    if (!insert.Run())
        return false;
    // Read before the next statement: the first insert into alarm_head would make the last row id
    // 1.
    event.sequence = sqlite3_last_insert_rowid(database.Handle());
    // The highest number never goes down: with 7 stored, a further step of alarm 5 leaves 7, and
    // alarm 8 makes it 8.
    return database
        .Get("INSERT INTO alarm_head (id, highest) VALUES (1, ?1) "
             "ON CONFLICT (id) DO UPDATE SET highest = MAX(highest, excluded.highest)")
        .Bind(1, event.alarm)
        .Run();
}

// Reads columns by position, so both SELECTs below must list them in this order.
AlarmEvent EventOfRow(const Statement& row)
{
    AlarmEvent event;
    event.sequence = row.Integer(0);
    event.alarm = row.Integer(1);
    // A kind or step name this program does not know is read as High or Raised, and the row is not
    // dropped.
    event.kind = AlarmKindNamed(row.Text(2)).value_or(AlarmKind::High);
    event.step = AlarmStepNamed(row.Text(3)).value_or(AlarmStep::Raised);
    event.at = QDateTime::fromMSecsSinceEpoch(row.Integer(4), Qt::UTC);
    QString* texts[] = {&event.value, &event.th,      &event.tl,         &event.way, &event.detail,
                        &event.by,    &event.comment, &event.systemUser, &event.host};
    int at = 5;
    for (QString* text : texts)
        *text = row.Text(at++);
    return event;
}

bool EventsOf(Statement& query, std::vector<AlarmEvent>& events)
{
    int step = SQLITE_ROW;
    while ((step = query.Step()) == SQLITE_ROW)
        events.push_back(EventOfRow(query));
    // Only SQLITE_DONE means all rows were read; after an error the callers discard what was
    // gathered so far.
    return step == SQLITE_DONE;
}

} // namespace

bool JournalDatabase::AddAlarmTables()
{
    // Came after the seal's tables, and is added in place as they were.
    return AddInPlace("alarm_head", kAlarmSchema);
}

bool Journal::NoteAlarmEvents(std::vector<AlarmEvent>& events)
{
    return Write(true, [&events](JournalDatabase& database) {
        // Stops at the first step that fails, and the false undoes those before it; an empty list
        // succeeds.
        return std::all_of(events.begin(), events.end(),
                           [&database](AlarmEvent& event) { return InsertAlarmEvent(database, event); });
    });
}

// Reading marks nothing, so the same steps come back until AlarmEventsSent covers them.
std::optional<std::vector<AlarmEvent>> Journal::AlarmEventsToSend(int most)
{
    std::vector<AlarmEvent> events;
    const bool read = Read([&](JournalDatabase& database) {
        Statement& query = database.Get(
            "SELECT sequence, alarm, kind, step, utc_ms, value, th, tl, way, detail, by_name, comment, "
            "system_user, host FROM alarm_event WHERE sent = 0 ORDER BY sequence LIMIT ?1");
        query.Bind(1, std::int64_t{most});
        return EventsOf(query, events);
    });
    return read ? std::optional(events) : std::nullopt;
}

// Say alarm 3 has steps 10 (raised) and 14 (closed). Sent through 12, only 10 is marked and both
// rows stay, as 14 is unsent; through 14, both go.
bool Journal::AlarmEventsSent(std::int64_t throughSequence)
{
    // Not durable: if a power cut undoes this, the steps are merely sent again under the same
    // sequences.
    return Write(false, [throughSequence](JournalDatabase& database) {
        return database.Get("UPDATE alarm_event SET sent = 1 WHERE sequence <= ?1 AND sent = 0")
                   .Bind(1, throughSequence)
                   .Run() &&
               database
                   .Get("DELETE FROM alarm_event WHERE alarm IN (SELECT alarm FROM alarm_event WHERE step = "
                        "'closed') AND alarm NOT IN (SELECT alarm FROM alarm_event WHERE sent = 0)")
                   .Run();
    });
}

// Takes steps whether sent or not. An alarm closed but not fully sent is left out here, though
// AlarmEventsToSend still returns its unsent rows.
std::optional<std::vector<AlarmEvent>> Journal::OpenAlarmEvents()
{
    std::vector<AlarmEvent> events;
    const bool read = Read([&](JournalDatabase& database) {
        Statement& query = database.Get(
            "SELECT sequence, alarm, kind, step, utc_ms, value, th, tl, way, detail, by_name, comment, "
            "system_user, host FROM alarm_event WHERE alarm NOT IN "
            "(SELECT alarm FROM alarm_event WHERE step = 'closed') ORDER BY sequence");
        return EventsOf(query, events);
    });
    return read ? std::optional(events) : std::nullopt;
}

std::optional<std::int64_t> Journal::HighestAlarm()
{
    std::int64_t highest = 0;
    const bool read = Read([&highest](JournalDatabase& database) {
        Statement& query = database.Get("SELECT highest FROM alarm_head");
        const int step = query.Step();
        if (step == SQLITE_ROW)
            highest = query.Integer(0);
        // No row means no alarm was noted yet, and gives 0; nothing is returned only when the read
        // fails.
        return step == SQLITE_ROW || step == SQLITE_DONE;
    });
    return read ? std::optional(highest) : std::nullopt;
}
