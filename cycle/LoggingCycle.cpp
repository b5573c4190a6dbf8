#include "LoggingCycle.h"

#include "ReadingDelivery.h"

#include <algorithm>
#include <utility>

LoggingCycle::LoggingCycle(IActivityList& list)
    : m_list(list)
    , m_runner(list)
{
}

QByteArray LoggingCycle::InsertStatement(const QString& temperatureText) const
{
    return ForTable(kInsertPrefix, m_table) + m_runner.Quoted(temperatureText) + ")";
}

bool LoggingCycle::Cancelled() const { return m_cancel != nullptr && m_cancel->Cancelled(); }

CycleOutcome LoggingCycle::Run(const ConnectionParams& params, const QString& temperatureText,
                               bool createTable)
{
    return Run(params, Reading{QDateTime::currentDateTime(), temperatureText}, createTable);
}

CycleOutcome LoggingCycle::Run(const ConnectionParams& params, const Reading& reading, bool createTable,
                               const QString& notTaken, const LastServer& last)
{
    CycleOutcome outcome;
    outcome.notTaken = notTaken;
    if (notTaken.isEmpty()) {
        outcome.temperature = reading.temperature;
        outcome.taken = reading.taken;
    }
    m_table = params.table;
    ReadingDelivery delivery(m_list, m_runner, m_journalDirectory, params, m_cancel);
    delivery.SetHold(m_hold);
    Walk walk{params, reading, createTable, last, delivery, outcome};
    const std::vector<ServerAddress> servers = ServersInTurn(params, last.name);
    if (servers.empty())
        TryServer(walk, nullptr);
    for (std::size_t i = 0; i < servers.size() && !outcome.serverReached; ++i) {
        if (!TryServer(walk, &servers[i]))
            break;
    }
    if (!outcome.serverReached && outcome.error.isEmpty() && !walk.reasons.isEmpty())
        Fail(outcome, QStringLiteral("No server of the list can take the record: %1")
                          .arg(walk.reasons.join(QStringLiteral("; "))));
    AppendHeading(m_list, QStringLiteral("Close"));
    delivery.Finish(outcome);
    return outcome;
}

void LoggingCycle::Fail(CycleOutcome& outcome, const QString& error)
{
    outcome.error = error;
    AppendHeading(m_list, error);
}

// The reading is on disk before the cycle waits for the server at all: kept
// while the server sets the first connection up, which is nudged on between
// the reading's write and its flush; or, where starting the connection
// looks a name up, before it starts. Called on every path, before any wait
// on the server; it keeps the reading once.
void LoggingCycle::Walk::Keep(const std::function<void()>& beforeFlush)
{
    if (std::exchange(kept, true))
        return;
    const bool own = outcome.notTaken.isEmpty();
    delivery.Keep(own ? &reading : nullptr, beforeFlush);
    if (own)
        outcome.own = delivery.Kept() ? CycleOutcome::Own::Kept : CycleOutcome::Own::Lost;
}

void LoggingCycle::StartConnecting(Walk& walk, MYSQL* DbHandle, const ConnectionParams& at,
                                   std::optional<PendingConnection>& connecting) const
{
    if (Cancelled())
        return;
    // A name lookup inside the connection's start can block for as long as
    // the name server likes: then the reading is kept first.
    if (!walk.kept && ConnectsWithoutNameLookup(at)) {
        connecting.emplace(DbHandle, at);
        walk.Keep([&connecting] { connecting->Advance(); });
    } else {
        walk.Keep({});
        connecting.emplace(DbHandle, at);
    }
}

bool LoggingCycle::TryServer(Walk& walk, const ServerAddress* server)
{
    const bool listed = server != nullptr;
    const ConnectionParams at = listed ? AtServer(walk.params, *server) : walk.params;
    const QString name = listed ? server->Text() : QString();
    const MySqlHandle DbHandle(mysql_init(nullptr));
    if (!DbHandle) {
        walk.Keep({});
        Fail(walk.outcome, QStringLiteral("Out of memory: no MySQL connection handle"));
        return false;
    }
    m_runner.SetConnection(DbHandle.get());
    const CancelAttachment attachment(m_cancel, DbHandle.get());
    std::optional<PendingConnection> connecting;
    StartConnecting(walk, DbHandle.get(), at, connecting);
    if (!connecting) {
        Fail(walk.outcome, QStringLiteral("Cancelled before connecting"));
        m_runner.SetConnection(nullptr);
        return false;
    }
    const bool staying = listed && name == walk.last.name;
    const bool connected = connecting->Finish();
    std::optional<ServerState> state;
    QString passedOver = connected ? QString() : m_runner.ErrorText();
    if (connected && ((listed && !(staying && walk.last.tookWrites)) || walk.createTable)) {
        // Asked once, in one round trip: whether it takes writes, and what
        // the table needs there.
        state = ProbeServer(DbHandle.get(), walk.params.table);
        if (listed)
            passedOver = state ? state->WhyNotWritable() : m_runner.ErrorText();
    }
    // Never back to a server left behind while it lacks what was written
    // since: the record would split.
    if (connected && listed && passedOver.isEmpty()) {
        passedOver = walk.delivery.WhyLeftBehind(DbHandle.get(), name, state && state->galera);
        if (!passedOver.isEmpty())
            walk.outcome.leftBehind << name;
    }
    if (!connected && !listed) {
        Fail(walk.outcome, passedOver);
    } else if (!passedOver.isEmpty()) {
        PassOver(walk, name, passedOver);
    } else {
        walk.outcome.server = name;
        walk.outcome.probed = state.has_value();
        if (state)
            walk.outcome.conversion = state->ConversionNeeded(walk.params.table);
        // A reading in doubt was sent on another server (or, after a start,
        // perhaps): that server's statements cannot be seen here.
        walk.delivery.SetSentElsewhere(listed && name != walk.last.name);
        walk.delivery.Attach(DbHandle.get(), listed ? name : ServersOf(at));
        const bool takesNoWrites =
            Talk(walk.delivery, walk.reading, walk.createTable || (listed && !staying), state, walk.outcome);
        walk.delivery.Detach();
        // Thresholds are state: a cycle that stored nothing leaves them to
        // the next one.
        if (!takesNoWrites && m_thresholds && walk.outcome.error.isEmpty())
            walk.outcome.thresholdsRecorded =
                m_thresholdsKnownOn == name ||
                RecordThresholds(DbHandle.get(), m_list, m_table, *m_thresholds, state && state->galera);
        // Refused outright, nothing in doubt: the rest of the list may take
        // what this server would not, in this same cycle.
        if (takesNoWrites && listed) {
            PassOver(walk, name, std::exchange(walk.outcome.error, {}));
            walk.outcome.server.clear();
            walk.outcome.serverReached = false;
        }
    }
    m_runner.SetConnection(nullptr);
    return true;
}

void LoggingCycle::PassOver(Walk& walk, const QString& name, const QString& why)
{
    walk.reasons << QStringLiteral("%1: %2").arg(name, why);
    walk.outcome.passedOver << walk.reasons.back();
    AppendHeading(m_list, QStringLiteral("Passed over %1").arg(walk.reasons.back()));
}

bool LoggingCycle::Talk(ReadingDelivery& delivery, const Reading& reading, bool createTable,
                        const std::optional<ServerState>& state, CycleOutcome& outcome)
{
    outcome.serverReached = true;
    AppendHeading(m_list, QStringLiteral("Server is connected"));
    // Every cycle creates the table until one has done so for this server,
    // before anything is inserted into it.
    // A Galera node replicates InnoDB tables only: there the table is made
    // with that engine, the same columns, character set and collation.
    const QByteArray create =
        state && state->galera ? kCreateReplicatedTableStatement : kCreateTableStatement;
    outcome.tableReady = !createTable || m_runner.RunStatement(ForTable(create, m_table));
    if (!delivery.Lock(outcome.error))
        return false;
    if (!delivery.Replay(outcome)) {
        outcome.error = delivery.Held();
        if (outcome.notTaken.isEmpty())
            AppendHeading(m_list, QStringLiteral("The reading waits for the next cycle"));
        else
            AppendHeading(m_list, outcome.notTaken);
    } else if (!outcome.notTaken.isEmpty()) {
        AppendHeading(m_list, outcome.notTaken);
    } else {
        using Sent = ReadingDelivery::Sent;
        const Sent sent = delivery.SendOwn(reading, InsertStatement(reading.temperature));
        // Settled by another program: stored by it, or set aside by it
        // as one the server will never take, and listed there.
        if (sent == Sent::Stored || sent == Sent::SettledElsewhere)
            outcome.own = CycleOutcome::Own::Stored;
        if (sent == Sent::Failed || sent == Sent::ValueRefused)
            outcome.error = m_runner.ErrorText();
        else if (sent == Sent::NotSent || sent == Sent::SentElsewhere)
            outcome.error = delivery.Held();
    }
    if (!outcome.OwnStored() && m_runner.LastFailureWasNoWrites()) {
        if (outcome.error.isEmpty())
            outcome.error = m_runner.ErrorText();
        return true;
    }
    // A reading stored now is marked so while the server lists the newest row.
    m_runner.RunStatement(ForTable(kLatestRowStatement, m_table), [&delivery] { delivery.ConfirmOwn(); });
    return false;
}
