#include "LoggingCycle.h"

#include "ReadingDelivery.h"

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
                               const QString& notTaken)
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
    // kept while the server sets the connection up, which is nudged on
    // between the reading's write and its flush; or, where starting the
    // connection looks a name up, before it starts. Called once on every
    // path, before any wait on the server.
    const auto keep = [&](const std::function<void()>& beforeFlush) {
        delivery.Keep(notTaken.isEmpty() ? &reading : nullptr, beforeFlush);
        if (notTaken.isEmpty())
            outcome.own = delivery.Kept() ? CycleOutcome::Own::Kept : CycleOutcome::Own::Lost;
    };

    const MySqlHandle DbHandle(mysql_init(nullptr));
    if (!DbHandle) {
        keep({});
        outcome.error = QStringLiteral("Out of memory: no MySQL connection handle");
        AppendHeading(m_list, outcome.error);
        AppendHeading(m_list, QStringLiteral("Close"));
        return outcome;
    }
    m_runner.SetConnection(DbHandle.get());
    const CancelAttachment attachment(m_cancel, DbHandle.get());

    std::optional<PendingConnection> connecting;
    if (!Cancelled()) {
        // A name lookup inside the connection's start can block for as long
        // as the name server likes: then the reading is kept first.
        if (ConnectsWithoutNameLookup(params)) {
            connecting.emplace(DbHandle.get(), params);
            keep([&connecting] { connecting->Advance(); });
        } else {
            keep({});
            connecting.emplace(DbHandle.get(), params);
        }
    }
    if (!connecting) {
        keep({});
        outcome.error = QStringLiteral("Cancelled before connecting");
        AppendHeading(m_list, outcome.error);
    } else if (!connecting->Finish()) {
        outcome.error = m_runner.ErrorText();
        AppendHeading(m_list, outcome.error);
    } else {
        delivery.Attach(DbHandle.get());
        Talk(delivery, reading, createTable, outcome);
        delivery.Detach();
    }
    AppendHeading(m_list, QStringLiteral("Close"));
    m_runner.SetConnection(nullptr);
    outcome.waiting = delivery.Finish(outcome);
    return outcome;
}

void LoggingCycle::Talk(ReadingDelivery& delivery, const Reading& reading, bool createTable,
                        CycleOutcome& outcome)
{
    outcome.serverReached = true;
    AppendHeading(m_list, QStringLiteral("Server is connected"));
    // Every cycle creates the table until one has done so for this server,
    // before anything is inserted into it.
    outcome.tableReady = !createTable || m_runner.RunStatement(ForTable(kCreateTableStatement, m_table));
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
