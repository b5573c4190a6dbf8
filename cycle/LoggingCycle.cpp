#include "LoggingCycle.h"

#include "JournalDestinationOf.h"
#include "MySqlRecordTable.h"
#include "MySqlSealTable.h"
#include "NameRecord.h"
#include "ReadingDelivery.h"
#include "RecordSeal.h"

#include <algorithm>
#include <utility>

LoggingCycle::LoggingCycle(IActivityList& list)
    : m_list(list)
    , m_runner(list)
{
}

bool LoggingCycle::Cancelled() const { return m_cancel != nullptr && m_cancel->Cancelled(); }

CycleOutcome LoggingCycle::Run(const ConnectionParams& params, const QString& temperatureText,
                               bool createTable)
{
    return Run(params, Reading::TakenNow(Clock::System(), temperatureText), createTable);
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
    std::optional<Journal> journal;
    if (!m_journalDirectory.isEmpty())
        journal.emplace(m_journalDirectory, JournalDestinationOf(params));
    ReadingDelivery delivery(m_list, std::move(journal), m_cancel);
    delivery.SetHold(m_hold);
    delivery.SetMemory(m_memory);
    delivery.SetAudited(m_sealKey != nullptr);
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
        outcome.own =
            delivery.Kept() || delivery.KeptInMemory() ? CycleOutcome::Own::Kept : CycleOutcome::Own::Lost;
}

bool LoggingCycle::StartConnecting(Walk& walk, ServerSession& session, const ConnectionParams& at) const
{
    if (Cancelled())
        return false;
    // A name lookup inside the connection's start can block for as long as
    // the name server likes: then the reading is kept first.
    if (!walk.kept && ConnectsWithoutNameLookup(at)) {
        session.StartConnecting(at);
        walk.Keep([&session] { session.Advance(); });
    } else {
        walk.Keep({});
        session.StartConnecting(at);
    }
    return true;
}

bool LoggingCycle::TryServer(Walk& walk, const ServerAddress* server)
{
    const bool listed = server != nullptr;
    const ConnectionParams at = listed ? AtServer(walk.params, *server) : walk.params;
    const QString name = listed ? server->Text() : ServersOf(at);
    ServerSession session(m_cancel);
    if (!session.HasHandle()) {
        walk.Keep({});
        Fail(walk.outcome, session.ErrorText());
        return false;
    }
    m_runner.SetConnection(&session);
    if (!StartConnecting(walk, session, at)) {
        Fail(walk.outcome, QStringLiteral("Cancelled before connecting"));
        m_runner.SetConnection(nullptr);
        return false;
    }
    std::optional<ServerState> state;
    const bool connected = session.FinishConnecting();
    const QString passedOver = connected ? Ask(walk, session, name, listed, state) : m_runner.ErrorText();
    if (!connected && !listed)
        Fail(walk.outcome, passedOver);
    else if (!passedOver.isEmpty())
        PassOver(walk, name, passedOver);
    else
        Use(walk, session, name, listed, state);
    m_runner.SetConnection(nullptr);
    return true;
}

QString LoggingCycle::Ask(Walk& walk, ServerSession& session, const QString& name, bool listed,
                          std::optional<ServerState>& state)
{
    const bool staying = listed && name == walk.last.name;
    QString passedOver;
    if ((listed && !(staying && walk.last.tookWrites)) || walk.createTable) {
        // Asked once, in one round trip: whether it takes writes, and what
        // the table needs there.
        state = ProbeServer(session, walk.params.table);
        if (listed)
            passedOver = state ? state->WhyNotWritable() : m_runner.ErrorText();
    }
    // Never back to a server left behind while it lacks what was written
    // since: the record would split.
    if (listed && passedOver.isEmpty()) {
        MySqlRecordTable table(session, m_runner, walk.params.table);
        passedOver = walk.delivery.WhyLeftBehind(table, name, state && state->galera);
        if (!passedOver.isEmpty())
            walk.outcome.leftBehind << name;
    }
    return passedOver;
}

void LoggingCycle::Use(Walk& walk, ServerSession& session, const QString& name, bool listed,
                       const std::optional<ServerState>& state)
{
    const bool staying = listed && name == walk.last.name;
    walk.outcome.server = listed ? name : QString();
    walk.outcome.address = session.Address();
    walk.outcome.probed = state.has_value();
    if (state)
        walk.outcome.conversion = state->ConversionNeeded(walk.params.table);
    // A reading in doubt was sent on another server (or, after a start,
    // perhaps): that server's statements cannot be seen here.
    walk.delivery.SetSentElsewhere(listed && !staying);
    MySqlRecordTable table(session, m_runner, m_table);
    walk.delivery.Attach(table, name);
    const Writes writes =
        Deliver(walk.delivery, walk.reading, walk.createTable || (listed && !staying), state, walk.outcome);
    // Thresholds are state: a cycle that stored nothing leaves them to
    // the next one.
    Inserted inserted;
    if (writes == Writes::Taken && m_thresholds && walk.outcome.error.isEmpty())
        walk.outcome.thresholdsRecorded = m_thresholdsKnownOn == (listed ? name : QString()) ||
                                          RecordThresholds(session, m_list, m_table, *m_thresholds,
                                                           state && state->galera, &inserted.thresholds);
    if (writes == Writes::Taken && walk.outcome.error.isEmpty())
        inserted.name = RecordNameOn(session, listed ? name : QString(), state && state->galera);
    if (writes == Writes::Taken && walk.outcome.error.isEmpty())
        Seal(walk, session, state && state->galera, inserted);
    walk.delivery.Detach();
    // Refused outright, nothing in doubt: the rest of the list may take
    // what this server would not, in this same cycle.
    if (writes == Writes::Refused && listed) {
        PassOver(walk, name, std::exchange(walk.outcome.error, {}));
        walk.outcome.server.clear();
        walk.outcome.serverReached = false;
    }
}

bool LoggingCycle::RecordNameOn(ServerSession& session, const QString& server, bool replicated)
{
    if (!m_name || m_namedOn == nullptr || *m_namedOn == server)
        return false;
    // A name not recorded is tried again by the next cycle; the readings
    // are stored all the same.
    bool inserted = false;
    if (RecordName(session, m_list, m_table, *m_name, replicated, &inserted))
        *m_namedOn = server;
    return inserted;
}

void LoggingCycle::PassOver(Walk& walk, const QString& name, const QString& why)
{
    walk.reasons << QStringLiteral("%1: %2").arg(name, why);
    walk.outcome.passedOver << walk.reasons.back();
    AppendHeading(m_list, QStringLiteral("Passed over %1").arg(walk.reasons.back()));
}

LoggingCycle::Writes LoggingCycle::Deliver(ReadingDelivery& delivery, const Reading& reading,
                                           bool createTable, const std::optional<ServerState>& state,
                                           CycleOutcome& outcome)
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
    if (!delivery.Deliver(reading, outcome))
        return Writes::Taken;
    if (!outcome.OwnStored() && m_runner.LastFailureWasNoWrites()) {
        if (outcome.error.isEmpty())
            outcome.error = m_runner.ErrorText();
        return Writes::Refused;
    }
    // A reading stored now is marked so while the server lists the newest row.
    m_runner.RunStatement(ForTable(kLatestRowStatement, m_table), [&delivery] { delivery.ConfirmOwn(); });
    return Writes::Taken;
}

void LoggingCycle::Seal(Walk& walk, ServerSession& session, bool replicated, Inserted inserted)
{
    Journal* journal = walk.delivery.LockedJournal();
    if (!m_sealKey || journal == nullptr)
        return;
    // Who changed the thresholds, in the audit trail beside the row.
    if (inserted.thresholds)
        journal->NoteEvent(
            QStringLiteral("thresholds TH %1 TL %2 recorded by %3")
                .arg(QString::number(m_thresholds->th), QString::number(m_thresholds->tl), m_sealAuthor));
    if (inserted.name)
        journal->NoteEvent(QStringLiteral("name \"%1\" place \"%2\" recorded by %3")
                               .arg(m_name->name, m_name->place, m_sealAuthor));
    MySqlSealTable seals(session, m_table);
    RecordSeal(*m_sealKey, m_list)
        .Run(*journal, walk.delivery, seals, replicated, walk.outcome.restored > 0, walk.outcome);
}
