/*
 * Answers the two one-shot alarm commands, listing the open alarms and acknowledging one. Each
 * opens its own session, connects first, then works on the alarm table that belongs to the
 * configured record table. Nothing is printed here: the caller gets the text and the exit code
 * together. A failed connection and a failed query end in the same message with code 1.
 */
#include "AlarmCalls.h"

#include "AlarmTable.h"
#include "LoggerSnapshot.h"
#include "ServerSession.h"
#include "WallClock.h"
#include "WhoRuns.h"
#include "WritableServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

namespace {

LoggerExit Unreachable(const QString& why)
{
    return {QStringLiteral("vorlane-logger: the record's server cannot be reached: %1").arg(OneLine(why)), 1};
}

// The server the record is on, as a logger's cycle would find it.
std::optional<LoggerExit> Connect(ServerSession& session, const LoggerOptions& options)
{
    PrepareClientLibrary();
    QString reached;
    QString error;
    // The empty third argument prefers no server, where the notifier passes the one its logger is
    // using.
    if (ConnectForWrites(session, options.connection, {}, reached, error))
        return std::nullopt;
    return Unreachable(error);
}

QString State(const OpenAlarm& alarm)
{
    QString state = alarm.acknowledgedBy.isEmpty()
                        ? QStringLiteral("unacknowledged")
                        : QStringLiteral("acknowledged by %1").arg(OneLine(alarm.acknowledgedBy));
    return alarm.cleared ? QStringLiteral("cleared, ") + state : state;
}

QString Line(const OpenAlarm& alarm, bool json)
{
    const QString since = IsoTimeWithOffset(alarm.since.toLocalTime());
    // A missing value becomes "-", so the row keeps its five tab-separated fields. The four texts
    // go into one arg call, which fills them in a single pass: a "%1" inside a value is not
    // replaced again.
    if (!json)
        return QStringLiteral("%1\t%2\t%3\t%4\t%5")
            .arg(alarm.alarm)
            .arg(AlarmKindName(alarm.kind), since,
                 alarm.value.isEmpty() ? QStringLiteral("-") : OneLine(alarm.value), State(alarm));
    // Empty texts become null rather than "", and by and comment are present only once somebody
    // has acknowledged.
    QJsonObject object{
        {QStringLiteral("alarm"), static_cast<qint64>(alarm.alarm)},
        {QStringLiteral("kind"), AlarmKindName(alarm.kind)},
        {QStringLiteral("since"), since},
        {QStringLiteral("value"), alarm.value.isEmpty() ? QJsonValue() : QJsonValue(alarm.value)},
        {QStringLiteral("th"), alarm.th.isEmpty() ? QJsonValue() : QJsonValue(alarm.th)},
        {QStringLiteral("tl"), alarm.tl.isEmpty() ? QJsonValue() : QJsonValue(alarm.tl)},
        {QStringLiteral("cleared"), alarm.cleared},
        {QStringLiteral("acknowledged"), !alarm.acknowledgedBy.isEmpty()}};
    if (!alarm.acknowledgedBy.isEmpty()) {
        object.insert(QStringLiteral("by"), alarm.acknowledgedBy);
        object.insert(QStringLiteral("comment"), alarm.comment);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

LoggerExit ListAlarms(const LoggerOptions& options)
{
    ServerSession session;
    // A filled optional is the failure to return; an empty one means the session is connected.
    if (auto unreachable = Connect(session, options))
        return std::move(*unreachable);
    const auto open = OpenAlarms(session, options.connection.table);
    if (!open)
        return Unreachable(session.ErrorText());
    // With --json an empty list gives empty text, not a sentence that a reader expecting one
    // object a line would trip over.
    if (open->empty())
        return {options.alarms.json
                    ? QString()
                    : QStringLiteral("No open alarm in %1.").arg(AlarmTable(options.connection.table)),
                0};
    QStringList lines;
    for (const OpenAlarm& alarm : *open)
        lines << Line(alarm, options.alarms.json);
    return {lines.join(u'\n'), 0};
}

LoggerExit AcknowledgeAlarm(const LoggerOptions& options)
{
    ServerSession session;
    if (auto unreachable = Connect(session, options))
        return std::move(*unreachable);
    // The dereference needs the alarm number set, which ReadAlarmCalls does only for a number
    // above zero. High is passed whatever the alarm's kind, as the call knows only its number.
    AlarmEvent acknowledgement{*options.alarms.acknowledge, AlarmKind::High, AlarmStep::Acknowledged};
    acknowledgement.by = options.alarms.by;
    acknowledgement.comment = options.alarms.comment;
    acknowledgement.systemUser = SystemUserName();
    acknowledgement.host = QSysInfo::machineHostName();
    const QString alarm = QString::number(acknowledgement.alarm);
    switch (Acknowledge(session, options.connection.table, acknowledgement)) {
    case AcknowledgeOutcome::Recorded:
        return {QStringLiteral("Alarm %1 acknowledged by %2.").arg(alarm, options.alarms.by), 0};
    case AcknowledgeOutcome::Unknown:
        return {QStringLiteral("vorlane-logger: no alarm %1 in %2")
                    .arg(alarm, AlarmTable(options.connection.table)),
                3};
    case AcknowledgeOutcome::Closed:
        return {QStringLiteral("vorlane-logger: alarm %1 is closed already").arg(alarm), 3};
    // Leaves the switch for the shared return below, with the session's error and code 1.
    case AcknowledgeOutcome::Failed: break;
    }
    return Unreachable(session.ErrorText());
}
