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
    // The reading is on disk before the cycle waits for the server at all:
    // kept while the server sets the first connection up, which is nudged
    // on between the reading's write and its flush; or, where starting the
    // connection looks a name up, before it starts. Called on every path,
    // before any wait on the server; it keeps the reading once.
    bool kept = false;
    const auto keep = [&](const std::function<void()>& beforeFlush) {
        if (std::exchange(kept, true))
            return;
        delivery.Keep(notTaken.isEmpty() ? &reading : nullptr, beforeFlush);
        if (notTaken.isEmpty())
            outcome.own = delivery.Kept() ? CycleOutcome::Own::Kept : CycleOutcome::Own::Lost;
    };

    const std::vector<ServerAddress> servers = ServersInTurn(params, last.name);
    QStringList reasons;
    for (std::size_t i = 0; i < std::max<std::size_t>(servers.size(), 1) && !outcome.serverReached; ++i) {
        const bool listed = !servers.empty();
        const ConnectionParams at = listed ? AtServer(params, servers[i]) : params;
        const QString name = listed ? servers[i].Text() : QString();
        const MySqlHandle DbHandle(mysql_init(nullptr));
        if (!DbHandle) {
            keep({});
            outcome.error = QStringLiteral("Out of memory: no MySQL connection handle");
            AppendHeading(m_list, outcome.error);
            break;
        }
        m_runner.SetConnection(DbHandle.get());
        const CancelAttachment attachment(m_cancel, DbHandle.get());
        std::optional<PendingConnection> connecting;
        if (!Cancelled()) {
            // A name lookup inside the connection's start can block for as
            // long as the name server likes: then the reading is kept first.
            if (!kept && ConnectsWithoutNameLookup(at)) {
                connecting.emplace(DbHandle.get(), at);
                keep([&connecting] { connecting->Advance(); });
            } else {
                keep({});
                connecting.emplace(DbHandle.get(), at);
            }
        }
        if (!connecting) {
            outcome.error = QStringLiteral("Cancelled before connecting");
            AppendHeading(m_list, outcome.error);
            m_runner.SetConnection(nullptr);
            break;
        }
        const bool staying = listed && name == last.name;
        const bool connected = connecting->Finish();
        std::optional<ServerState> state;
        QString passedOver = connected ? QString() : m_runner.ErrorText();
        if (connected && ((listed && !(staying && last.tookWrites)) || createTable)) {
            // Asked once, in one round trip: whether it takes writes, and
            // what the table needs there.
            state = ProbeServer(DbHandle.get(), params.table);
            if (listed)
                passedOver = state ? state->WhyNotWritable() : m_runner.ErrorText();
        }
        if (!connected && !listed) {
            outcome.error = passedOver;
            AppendHeading(m_list, outcome.error);
        } else if (!passedOver.isEmpty()) {
            reasons << QStringLiteral("%1: %2").arg(name, passedOver);
            outcome.passedOver << reasons.back();
            AppendHeading(m_list, QStringLiteral("Passed over %1").arg(reasons.back()));
        } else {
            outcome.server = name;
            if (state)
                outcome.conversion = state->ConversionNeeded(params.table);
            // A reading in doubt was sent on another server (or, after a
            // start, perhaps): that server's statements cannot be seen here.
            delivery.SetSentElsewhere(listed && name != last.name);
            delivery.Attach(DbHandle.get());
            Talk(delivery, reading, createTable || (listed && !staying), state, outcome);
            delivery.Detach();
        }
        m_runner.SetConnection(nullptr);
    }
    if (!outcome.serverReached && outcome.error.isEmpty() && !reasons.isEmpty()) {
        outcome.error = QStringLiteral("No server of the list can take the record: %1")
                            .arg(reasons.join(QStringLiteral("; ")));
        AppendHeading(m_list, outcome.error);
    }
    AppendHeading(m_list, QStringLiteral("Close"));
    outcome.waiting = delivery.Finish(outcome);
    return outcome;
}

void LoggingCycle::Talk(ReadingDelivery& delivery, const Reading& reading, bool createTable,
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
        return;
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
    }
    // A reading stored now is marked so while the server lists the newest row.
    m_runner.RunStatement(ForTable(kLatestRowStatement, m_table), [&delivery] { delivery.ConfirmOwn(); });
}
