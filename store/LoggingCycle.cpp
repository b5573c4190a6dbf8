#include "LoggingCycle.h"

#include <mysqld_error.h>

#include <algorithm>

namespace {

const QByteArray kReplayPrefix = "INSERT INTO web_temperature1(ID,date,time,temperature) ";
const QByteArray kHighestIdStatement = "SELECT MAX(ID) FROM web_temperature1";

} // namespace

LoggingCycle::LoggingCycle(IActivityList& list)
    : m_list(list)
    , m_runner(list)
{
}

QByteArray LoggingCycle::Quoted(const QString& text) const
{
    // The number text never holds a quote, but an unusual decimal separator
    // (or a damaged journal) must not be able to change the statement.
    const QByteArray raw = text.toUtf8();
    QByteArray escaped(raw.size() * 2 + 1, '\0');
    const auto length = mysql_real_escape_string(m_DbHandle, escaped.data(), raw.constData(),
                                                 static_cast<unsigned long>(raw.size()));
    escaped.truncate(static_cast<qsizetype>(length));
    return "'" + escaped + "'";
}

QByteArray LoggingCycle::InsertStatement(const QString& temperatureText) const
{
    return kInsertPrefix + Quoted(temperatureText) + ")";
}

QByteArray LoggingCycle::ReplayStatement(const JournalEntry& entry) const
{
    const QByteArray values =
        "NULL," + Quoted(entry.date) + "," + Quoted(entry.time) + "," + Quoted(entry.temperature);
    if (!entry.sentAfterId)
        return kReplayPrefix + "VALUES (" + values + ")";
    // Its INSERT went out once and the answer was lost: the row is there if
    // one with its temperature lies above the highest ID of that moment.
    // Nothing else of this program was inserted since, as this reading is
    // always settled first.
    return kReplayPrefix + "SELECT " + values +
           " FROM DUAL WHERE NOT EXISTS (SELECT ID FROM web_temperature1 WHERE ID > " +
           QByteArray::number(*entry.sentAfterId) + " AND temperature = " + Quoted(entry.temperature) + ")";
}

std::optional<std::uint64_t> LoggingCycle::HighestId() const
{
    if (mysql_query(m_DbHandle, kHighestIdStatement.constData()) != 0) {
        // No table yet: every row to come lies above 0.
        if (mysql_errno(m_DbHandle) == ER_NO_SUCH_TABLE)
            return 0;
        return std::nullopt;
    }
    const MySqlResult result(mysql_store_result(m_DbHandle));
    const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    if (row == nullptr)
        return std::nullopt;
    return row[0] != nullptr ? QByteArray(row[0]).toULongLong() : 0;
}

bool LoggingCycle::Cancelled() const { return m_cancel != nullptr && m_cancel->Cancelled(); }

Journal::KeepOutcome LoggingCycle::KeepInJournal(Journal& journal, const Reading& reading)
{
    const Journal::KeepOutcome kept = journal.Keep(reading);
    if (kept.damagedLines > 0)
        AppendHeading(m_list, QStringLiteral("Journal: %1 damaged line(s) skipped in %2")
                                  .arg(kept.damagedLines)
                                  .arg(journal.Path()));
    if (kept.droppedOldest > 0)
        AppendHeading(
            m_list, QStringLiteral("Journal full: the %1 oldest reading(s) dropped").arg(kept.droppedOldest));
    if (!kept.number)
        AppendHeading(m_list, QStringLiteral("Journal: %1; this reading is kept only if the server "
                                             "stores it now")
                                  .arg(journal.Error()));
    return kept;
}

bool LoggingCycle::SendRecorded(Journal* journal, std::optional<std::int64_t> number,
                                const QByteArray& statement)
{
    if (journal == nullptr || !number)
        return m_runner.RunStatement(statement);
    const std::optional<std::uint64_t> highest = HighestId();
    if (highest)
        journal->MarkSending(*number, *highest);
    if (m_runner.RunStatement(statement)) {
        journal->MarkStored(*number);
        return true;
    }
    if (m_runner.LastFailureWasRefusal())
        journal->MarkRefused(*number);
    return false;
}

int LoggingCycle::Replay(Journal& journal, std::optional<std::int64_t> own)
{
    std::optional<JournalContents> contents = journal.Load();
    if (!contents) {
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(journal.Error()));
        return 0;
    }
    // Readings kept while this cycle runs wait for the next one, so the
    // record stays in the order the readings were taken.
    std::vector<JournalEntry> waiting;
    for (JournalEntry& entry : contents->pending) {
        if (!own || entry.number < *own)
            waiting.push_back(std::move(entry));
    }
    if (waiting.empty())
        return 0;
    std::stable_partition(waiting.begin(), waiting.end(),
                          [](const JournalEntry& entry) { return entry.sentAfterId.has_value(); });

    const auto count = static_cast<int>(waiting.size());
    QString heading = QStringLiteral("Readings waiting for this server: %1").arg(count);
    if (count > kReplaysPerCycle)
        heading += QStringLiteral(" (%1 now, the rest in the next cycles)").arg(kReplaysPerCycle);
    AppendHeading(m_list, heading);
    int stored = 0;
    for (int i = 0; i < std::min(count, kReplaysPerCycle) && !Cancelled(); ++i) {
        const JournalEntry& entry = waiting[static_cast<std::size_t>(i)];
        // A failure stops the replay: the following readings stay in order
        // behind the one that did not go in.
        if (!SendRecorded(&journal, entry.number, ReplayStatement(entry)))
            break;
        ++stored;
    }
    return stored;
}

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
    std::optional<Journal> journal;
    Journal::KeepOutcome kept;
    if (!m_journalDirectory.isEmpty()) {
        journal.emplace(m_journalDirectory, params.host.value_or(QString()),
                        params.database.value_or(QString()));
        if (notTaken.isEmpty())
            kept = KeepInJournal(*journal, reading);
    }
    const std::optional<std::int64_t> own = kept.number;
    if (notTaken.isEmpty())
        outcome.own = own ? CycleOutcome::Own::Kept : CycleOutcome::Own::Lost;

    const MySqlHandle DbHandle(mysql_init(nullptr));
    if (!DbHandle) {
        outcome.error = QStringLiteral("Out of memory: no MySQL connection handle");
        AppendHeading(m_list, outcome.error);
        AppendHeading(m_list, QStringLiteral("Close"));
        return outcome;
    }
    m_DbHandle = DbHandle.get();
    m_runner.SetConnection(DbHandle.get());
    const CancelAttachment attachment(m_cancel, DbHandle.get());

    if (Cancelled()) {
        outcome.error = QStringLiteral("Cancelled before connecting");
        AppendHeading(m_list, outcome.error);
    } else if (!ConnectToServer(DbHandle.get(), params)) {
        outcome.error = m_runner.ErrorText();
        AppendHeading(m_list, outcome.error);
    } else {
        Talk(journal, own, kept.waitingBefore, reading, createTable, outcome);
    }
    AppendHeading(m_list, QStringLiteral("Close"));
    m_runner.SetConnection(nullptr);
    m_DbHandle = nullptr;
    if (journal && !journal->Tidy())
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(journal->Error()));
    const auto waiting = static_cast<int>(kept.waitingBefore) + (own ? 1 : 0) - outcome.replayed -
                         (outcome.OwnStored() && own ? 1 : 0);
    outcome.waiting = std::max(waiting, 0);
    return outcome;
}

void LoggingCycle::Talk(std::optional<Journal>& journal, std::optional<std::int64_t> own,
                        std::size_t waitingBefore, const Reading& reading, bool createTable,
                        CycleOutcome& outcome)
{
    outcome.serverReached = true;
    AppendHeading(m_list, QStringLiteral("Server is connected"));
    // Without a number for this reading every waiting one is older.
    if (journal && (waitingBefore > 0 || !own))
        outcome.replayed = Replay(*journal, own);
    if (createTable)
        m_runner.RunStatement(kCreateTableStatement);
    if (!outcome.notTaken.isEmpty()) {
        AppendHeading(m_list, outcome.notTaken);
    } else if (SendRecorded(journal ? &*journal : nullptr, own, InsertStatement(reading.temperature))) {
        outcome.own = CycleOutcome::Own::Stored;
    } else {
        outcome.error = m_runner.ErrorText();
    }
    m_runner.RunStatement(kLatestRowStatement);
}
