/*
 * Turns alarm events into rows and reads them back, with SQL built as text and sent over the
 * caller's session. An alarm's state is not stored anywhere: it follows from which event rows
 * exist for its number, so one with a 'raised' row and no 'closed' row is open. StoreAlarmEvents()
 * makes the table when an insert finds it missing, while the reading functions take a missing
 * table as no rows. Other errors come back as false, nothing or Failed, with the error number left
 * in the session.
 */
#include "AlarmTable.h"

#include "RecordTable.h"
#include "ServerErrors.h"
#include "ServerSession.h"

namespace {

// The order must match the values Row() writes after date and time. A new column has to go into
// this list, Row() and CreateAlarmTable() together.
constexpr const char* kColumns = "alarm,sequence,kind,event,happened,value,th,tl,way,detail,by_name,comment,"
                                 "system_user,host";

// The unique key on (alarm,sequence) is what lets StoreAlarmEvents() send rows twice. NULLs do not
// collide in a unique key, so rows without a sequence, such as those from Acknowledge(), can be
// stored many times for one alarm.
QByteArray CreateAlarmTable(const QString& recordTable)
{
    // InnoDB wherever it is: a row and its unique key go in together.
    return CreateBesideTable(
        AlarmTable(recordTable),
        "ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,date DATE NOT NULL,time TIME NOT NULL,"
        "alarm BIGINT NOT NULL,sequence BIGINT NULL,kind VARCHAR(20) NOT NULL,event VARCHAR(20) NOT NULL,"
        "happened DATETIME NOT NULL,value VARCHAR(32) NULL,th VARCHAR(16) NULL,tl VARCHAR(16) NULL,"
        "way VARCHAR(16) NULL,detail VARCHAR(400) NULL,by_name VARCHAR(200) NULL,comment VARCHAR(200) NULL,"
        "system_user VARCHAR(64) NULL,host VARCHAR(255) NULL,UNIQUE KEY logger_row (alarm,sequence),"
        "KEY alarm_event (alarm,event)",
        true, "utf8mb4 COLLATE=utf8mb4_bin");
}

// The name goes into the statements without quoting or escaping here, so recordTable must already
// be a valid plain table name.
QByteArray Table(const QString& recordTable) { return AlarmTable(recordTable).toLatin1(); }

// A text as a utf8mb4 literal, cut to the column's length; NULL when empty.
QByteArray TextOrNull(const ServerSession& session, const QString& text, int longest)
{
    if (text.isEmpty())
        return "NULL";
    // Lengths are counted in code points, as VARCHAR counts them, not in QString's 16-bit units:
    // 200 emoji are 400 units and still fit VARCHAR(200). Cutting by units could also split a
    // surrogate pair.
    const QList<uint> characters = text.toUcs4();
    const QString kept =
        characters.size() <= longest
            ? text
            : QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), longest);
    // Cutting comes before quoting, so an escape sequence cannot be cut in half. The prefix makes
    // the server read the literal as utf8mb4 whatever the connection's character set is.
    return "_utf8mb4 " + session.Quoted(kept);
}

// Fractions of a second are dropped. 12:30 at two hours ahead of UTC is written as 10:30.
QByteArray Utc(const QDateTime& at)
{
    return '\'' + at.toUTC().toString(u"yyyy-MM-dd HH:mm:ss").toLatin1() + '\'';
}

// One parenthesised group of values in the order date, time, kColumns. The lengths given to
// TextOrNull() are the column widths in CreateAlarmTable() and must change with them. The kind and
// step names are quoted but not escaped, so they must not contain an apostrophe.
QByteArray Row(const ServerSession& session, const AlarmEvent& event)
{
    // A sequence of 0 or less means the row has no logger number; as NULL it stays out of the
    // duplicate check.
    const QByteArray sequence = event.sequence > 0 ? QByteArray::number(event.sequence) : "NULL";
    return "(DATE(NOW()),TIME(NOW())," + QByteArray::number(event.alarm) + ',' + sequence + ",'" +
           AlarmKindName(event.kind).toLatin1() + "','" + AlarmStepName(event.step).toLatin1() + "'," +
           Utc(event.at) + ',' + TextOrNull(session, event.value, 32) + ',' +
           TextOrNull(session, event.th, 16) + ',' + TextOrNull(session, event.tl, 16) + ',' +
           TextOrNull(session, event.way, 16) + ',' + TextOrNull(session, event.detail, 400) + ',' +
           TextOrNull(session, event.by, 200) + ',' + TextOrNull(session, event.comment, 200) + ',' +
           TextOrNull(session, event.systemUser, 64) + ',' + TextOrNull(session, event.host, 255) + ')';
}

// NULL becomes an empty text, the reverse of TextOrNull().
QString Text(const Field& field) { return field ? QString::fromUtf8(*field) : QString(); }

QDateTime UtcOf(const Field& field)
{
    QDateTime at = QDateTime::fromString(Text(field), u"yyyy-MM-dd HH:mm:ss");
    // The parsed time counts as local at first. This relabels it as UTC without moving the clock,
    // where toUTC() would shift the hours.
    at.setTimeSpec(Qt::UTC);
    return at;
}

// A query whose missing table means no rows yet.
bool Query(ServerSession& session, const QByteArray& query)
{
    // After a missing table the callers go on to read Answer() and count on it holding no rows.
    return session.Send(query) || NoSuchTable(session.ErrorNumber());
}

} // namespace

QString AlarmTable(const QString& recordTable) { return BesideTable(recordTable, QStringLiteral("_alarms")); }

bool StoreAlarmEvents(ServerSession& session, const QString& recordTable, std::span<const AlarmEvent> events)
{
    if (events.empty())
        return true;
    // IGNORE skips rows whose alarm and sequence are already there: with 3 and 4 of alarm 7
    // stored, sending 3, 4 and 5 again adds just 5.
    QByteArray insert = "INSERT IGNORE INTO " + Table(recordTable) + " (date,time," + kColumns + ") VALUES ";
    for (std::size_t at = 0; at < events.size(); ++at)
        insert += (at == 0 ? "" : ",") + Row(session, events[at]);
    if (session.Send(insert))
        return true;
    // Only a missing table leads to a second try. The first insert stored nothing then, so the
    // whole batch is sent again unchanged; another error ends the chain at once.
    return NoSuchTable(session.ErrorNumber()) && session.Send(CreateAlarmTable(recordTable)) &&
           session.Send(insert);
}

bool MakeAlarmTable(ServerSession& session, const QString& recordTable)
{
    return session.Send(CreateAlarmTable(recordTable));
}

std::optional<std::int64_t> HighestAlarm(ServerSession& session, const QString& recordTable)
{
    if (!Query(session, "SELECT MAX(alarm) FROM " + Table(recordTable)))
        return std::nullopt;
    const auto& rows = session.Answer();
    // MAX over an empty table answers one row holding NULL, while a missing table gives no row at
    // all; both count as 0.
    return rows.empty() || rows[0].empty() || !rows[0][0] ? 0 : rows[0][0]->toLongLong();
}

std::optional<std::vector<OpenAlarm>> OpenAlarms(ServerSession& session, const QString& recordTable)
{
    const QByteArray table = Table(recordTable);
    // The tail of two subqueries, closing parenthesis included, which fetch the name and the
    // comment. Since both sort and limit alike, the two come from the same acknowledgement; LIMIT
    // 1 is needed because a subquery used as a value may return one row at most.
    const QByteArray newestAcknowledgement =
        "FROM " + table + " a WHERE a.alarm=r.alarm AND a.event='acknowledged' ORDER BY a.ID DESC LIMIT 1)";
    // The casts to BINARY hand over the stored utf8mb4 bytes without conversion to the
    // connection's character set, so Text() can decode them as UTF-8.
    const QByteArray query =
        "SELECT r.alarm,r.kind,r.happened,CAST(r.value AS BINARY),CAST(r.th AS BINARY),CAST(r.tl AS BINARY),"
        "EXISTS(SELECT 1 FROM " +
        table +
        " c WHERE c.alarm=r.alarm AND c.event='cleared'),"
        "(SELECT CAST(a.by_name AS BINARY) " +
        newestAcknowledgement + ",(SELECT CAST(a.comment AS BINARY) " + newestAcknowledgement + " FROM " +
        table + " r WHERE r.event='raised' AND NOT EXISTS(SELECT 1 FROM " + table +
        " c WHERE c.alarm=r.alarm AND c.event='closed') ORDER BY r.alarm";
    if (!Query(session, query))
        return std::nullopt;
    std::vector<OpenAlarm> open;
    for (const AnswerRow& row : session.Answer()) {
        if (row.size() != 9)
            continue;
        // The columns are taken in the order of OpenAlarm's fields. A kind name that is not
        // recognised counts as High, so the alarm is still listed.
        open.push_back({Text(row[0]).toLongLong(), AlarmKindNamed(Text(row[1])).value_or(AlarmKind::High),
                        UtcOf(row[2]), Text(row[3]), Text(row[4]), Text(row[5]), Text(row[6]) == u"1",
                        Text(row[7]), Text(row[8])});
    }
    return open;
}

std::optional<std::vector<AlarmEvent>> AcknowledgementsOf(ServerSession& session, const QString& recordTable,
                                                          std::span<const std::int64_t> alarms)
{
    std::vector<AlarmEvent> found;
    // An empty IN () is a syntax error in SQL, so no query is sent.
    if (alarms.empty())
        return found;
    QByteArray list;
    for (const std::int64_t alarm : alarms)
        list += (list.isEmpty() ? "" : ",") + QByteArray::number(alarm);
    if (!Query(session, "SELECT alarm,kind,happened,CAST(by_name AS BINARY),CAST(comment AS BINARY),"
                        "CAST(system_user AS BINARY),CAST(host AS BINARY) FROM " +
                            Table(recordTable) + " WHERE event='acknowledged' AND alarm IN (" + list +
                            ") ORDER BY ID"))
        return std::nullopt;
    for (const AnswerRow& row : session.Answer()) {
        if (row.size() != 7)
            continue;
        // The remaining fields that are not selected, such as sequence and value, keep
        // AlarmEvent's defaults.
        AlarmEvent event{Text(row[0]).toLongLong(), AlarmKindNamed(Text(row[1])).value_or(AlarmKind::High),
                         AlarmStep::Acknowledged, UtcOf(row[2])};
        event.by = Text(row[3]);
        event.comment = Text(row[4]);
        event.systemUser = Text(row[5]);
        event.host = Text(row[6]);
        found.push_back(event);
    }
    return found;
}

// afterId itself is left out, so a caller can pass the last ID it has seen and get just the newer
// rows. The difference is taken between two plain DATETIME values: one hour past the epoch gives
// 3600 in whatever zone the server runs.
std::optional<std::vector<RaisedAlarm>> RaisedAlarms(ServerSession& session, const QString& recordTable,
                                                     std::int64_t afterId)
{
    // The server's own time zone plays no part: happened is UTC already.
    if (!Query(session, "SELECT ID,TIMESTAMPDIFF(SECOND,'1970-01-01 00:00:00',happened) FROM " +
                            Table(recordTable) + " WHERE event='raised' AND ID>" +
                            QByteArray::number(afterId) + " ORDER BY ID"))
        return std::nullopt;
    std::vector<RaisedAlarm> raised;
    for (const AnswerRow& row : session.Answer()) {
        if (row.size() == 2 && row[0] && row[1])
            raised.push_back({row[0]->toLongLong(), row[1]->toLongLong()});
    }
    return raised;
}

// The insert copies the alarm's kind from its 'raised' row, so it adds nothing when there is no
// such row or the alarm is closed. The time stored is the server's UTC, not the event's own.
// Acknowledging an open alarm again adds another row, and OpenAlarms() shows the newest.
AcknowledgeOutcome Acknowledge(ServerSession& session, const QString& recordTable,
                               const AlarmEvent& acknowledgement)
{
    const QByteArray table = Table(recordTable);
    const QByteArray alarm = QByteArray::number(acknowledgement.alarm);
    const QByteArray closed =
        "EXISTS(SELECT 1 FROM " + table + " c WHERE c.alarm=" + alarm + " AND c.event='closed')";
    // The check and the row in one statement: an alarm closed meanwhile
    // takes no acknowledgement.
    const QByteArray insert =
        "INSERT INTO " + table + " (date,time,alarm,kind,event,happened,by_name,comment,system_user,host) " +
        "SELECT DATE(NOW()),TIME(NOW()),r.alarm,r.kind,'acknowledged',UTC_TIMESTAMP()," +
        TextOrNull(session, acknowledgement.by, 200) + ',' +
        TextOrNull(session, acknowledgement.comment, 200) + ',' +
        TextOrNull(session, acknowledgement.systemUser, 64) + ',' +
        TextOrNull(session, acknowledgement.host, 255) + " FROM " + table + " r WHERE r.alarm=" + alarm +
        " AND r.event='raised' AND NOT " + closed + " LIMIT 1";
    // Without a table no alarm was ever stored, so the number is unknown; the table is not made
    // here.
    if (!session.Send(insert))
        return NoSuchTable(session.ErrorNumber()) ? AcknowledgeOutcome::Unknown : AcknowledgeOutcome::Failed;
    if (session.AffectedRows() == 1)
        return AcknowledgeOutcome::Recorded;
    // No row went in, and this tells why: 1 means the alarm has a 'closed' row, 0 that its number
    // has no 'raised' row to acknowledge.
    const auto found = session.FirstRow("SELECT " + closed);
    if (!found)
        return AcknowledgeOutcome::Failed;
    return !found->empty() && found->front() == "1" ? AcknowledgeOutcome::Closed
                                                    : AcknowledgeOutcome::Unknown;
}
