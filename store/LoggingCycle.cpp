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
    // The record keeps the server's clock: a reading whose instant is known
    // carries the server's date and time of that instant (now, less its
    // age), whatever the server's time zone and however far off the
    // client's clock. One kept before instants were written has only the
    // client's.
    QByteArray when = Quoted(entry.date) + "," + Quoted(entry.time);
    if (entry.takenUtc) {
        // Aimed at the middle of the second it was taken, as the server
        // drops fractions: the time of the round trip cannot move it to
        // the next or the previous one.
        const qint64 ageMs = QDateTime::currentMSecsSinceEpoch() - *entry.takenUtc * 1000 - 500;
        const QByteArray moment =
            "NOW(6) - INTERVAL " + QByteArray::number(std::max<qint64>(0, ageMs) * 1000) + " MICROSECOND";
        when = "DATE(" + moment + "),TIME(" + moment + ")";
    }
    const QByteArray values = "NULL," + when + "," + Quoted(entry.temperature);
    if (!entry.sentAfterId)
        return kReplayPrefix + "SELECT " + values;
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
    if (kept.takenOver > 0)
        AppendHeading(m_list,
                      QStringLiteral("Journal: %1 waiting reading(s) taken over from an older journal")
                          .arg(kept.takenOver));
    if (kept.droppedOldest > 0)
        AppendHeading(
            m_list, QStringLiteral("Journal full: the %1 oldest reading(s) dropped").arg(kept.droppedOldest));
    if (!kept.number)
        AppendHeading(m_list, QStringLiteral("Journal: %1; this reading is kept only if the server "
                                             "stores it now")
                                  .arg(journal.Error()));
    return kept;
}

LoggingCycle::Sent LoggingCycle::SendRecorded(Journal* journal, std::optional<std::int64_t> number,
                                              const QByteArray& statement)
{
    if (journal == nullptr || !number)
        return m_runner.RunStatement(statement) ? Sent::Stored : Sent::Failed;
    // The mark that makes a repeat detectable is on disk before the INSERT
    // goes out, or the INSERT does not go out: the reading waits.
    const std::optional<std::uint64_t> highest = HighestId();
    if (!highest || !journal->MarkSending(*number, *highest)) {
        AppendHeading(
            m_list,
            highest
                ? QStringLiteral("Journal: %1; the reading waits for the next cycle").arg(journal->Error())
                : QStringLiteral("%1; the reading waits for the next cycle").arg(m_runner.ErrorText()));
        return Sent::NotSent;
    }
    if (m_runner.RunStatement(statement)) {
        journal->MarkStored(*number);
        return Sent::Stored;
    }
    if (!m_runner.LastFailureWasRefusal())
        return Sent::Failed;
    journal->MarkRefused(*number);
    return m_runner.LastFailureWasValueRefusal() ? Sent::ValueRefused : Sent::Failed;
}

void LoggingCycle::Replay(Journal& journal, std::optional<std::int64_t> own, CycleOutcome& outcome)
{
    std::optional<JournalContents> contents = journal.Load();
    if (!contents) {
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(journal.Error()));
        return;
    }
    // Readings kept while this cycle runs wait for the next one, so the
    // record stays in the order the readings were taken.
    std::vector<JournalEntry> waiting;
    for (JournalEntry& entry : contents->pending) {
        if (!own || entry.number < *own)
            waiting.push_back(std::move(entry));
    }
    if (waiting.empty())
        return;
    // In doubt first, so their bound still holds; then in the order taken.
    const auto instant = [](const JournalEntry& entry) {
        return entry.takenUtc.value_or(
            QDateTime::fromString(entry.date + u'T' + entry.time, Qt::ISODate).toSecsSinceEpoch());
    };
    std::stable_sort(waiting.begin(), waiting.end(),
                     [&instant](const JournalEntry& a, const JournalEntry& b) {
                         if (a.sentAfterId.has_value() != b.sentAfterId.has_value())
                             return a.sentAfterId.has_value();
                         return instant(a) < instant(b);
                     });

    const auto count = static_cast<int>(waiting.size());
    QString heading = QStringLiteral("Readings waiting for this server: %1").arg(count);
    if (count > kReplaysPerCycle)
        heading += QStringLiteral(" (%1 now, the rest in the next cycles)").arg(kReplaysPerCycle);
    AppendHeading(m_list, heading);
    for (int i = 0; i < std::min(count, kReplaysPerCycle) && !Cancelled(); ++i) {
        const JournalEntry& entry = waiting[static_cast<std::size_t>(i)];
        const Sent sent = SendRecorded(&journal, entry.number, ReplayStatement(entry));
        if (sent == Sent::Stored) {
            ++outcome.replayed;
        } else if (sent == Sent::ValueRefused && journal.SetAside(entry, m_runner.ErrorText())) {
            // The server will never take it: kept for the operator, and the
            // readings behind it go on.
            ++outcome.setAside;
            AppendHeading(m_list,
                          QStringLiteral("Set aside in %1: %2 %3 '%4'")
                              .arg(journal.SetAsidePath(), entry.date, entry.time, entry.temperature));
        } else {
            // Any other failure stops the replay: the following readings
            // stay in order behind the one that did not go in.
            break;
        }
    }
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
        journal.emplace(m_journalDirectory, params);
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
                         outcome.setAside - (outcome.OwnStored() && own ? 1 : 0);
    outcome.waiting = std::max(waiting, 0);
    return outcome;
}

void LoggingCycle::Talk(std::optional<Journal>& journal, std::optional<std::int64_t> own,
                        std::size_t waitingBefore, const Reading& reading, bool createTable,
                        CycleOutcome& outcome)
{
    outcome.serverReached = true;
    AppendHeading(m_list, QStringLiteral("Server is connected"));
    // Every cycle creates the table until one has done so for this server,
    // before anything is inserted into it.
    outcome.tableReady = !createTable || m_runner.RunStatement(kCreateTableStatement);
    // Another program sending the same journal's readings: wait until it
    // has done, so no reading goes out twice.
    const std::optional<Journal::CycleLock> sending =
        journal ? journal->LockForCycle([this] { return !Cancelled(); }) : std::nullopt;
    // Without a number for this reading every waiting one is older.
    if (journal && (waitingBefore > 0 || !own))
        Replay(*journal, own, outcome);
    if (!outcome.notTaken.isEmpty()) {
        AppendHeading(m_list, outcome.notTaken);
    } else {
        const Sent sent =
            SendRecorded(journal ? &*journal : nullptr, own, InsertStatement(reading.temperature));
        if (sent == Sent::Stored)
            outcome.own = CycleOutcome::Own::Stored;
        else if (sent != Sent::NotSent)
            outcome.error = m_runner.ErrorText();
    }
    m_runner.RunStatement(kLatestRowStatement);
}
