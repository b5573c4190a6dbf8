#include "LoggingCycle.h"

#include <mysqld_error.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <span>

namespace {

const QByteArray kReplayPrefix = "INSERT INTO web_temperature1(ID,date,time,temperature) ";
const QByteArray kHighestIdStatement = "SELECT MAX(ID) FROM web_temperature1";

// 'yyyy-MM-dd','HH:mm:ss' of a wall clock given as time since the epoch;
// digits and separators alone, so nothing needs escaping. A year's backlog
// makes this call a hundred thousand times: plain arithmetic, no time zone.
QByteArray QuotedDateAndTime(std::chrono::milliseconds wallClock)
{
    using namespace std::chrono;
    const sys_seconds at{floor<seconds>(wallClock)};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    std::array<char, 32> text{};
    const int length =
        std::snprintf(text.data(), text.size(), "'%04d-%02u-%02u','%02d:%02d:%02d'",
                      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return QByteArray(text.data(), length);
}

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
    return ForTable(kInsertPrefix, m_table) + Quoted(temperatureText) + ")";
}

QByteArray LoggingCycle::Values(const JournalEntry& entry) const
{
    // The record keeps the server's clock: a reading whose instant is known
    // carries the server's date and time of that instant (its clock now,
    // less the reading's age), whatever the server's time zone and however
    // far off the client's clock. One kept before instants were written has
    // only the client's.
    if (entry.takenUtc && m_serverClock) {
        const auto& [serverNow, clientMs] = *m_serverClock;
        // Aimed at the middle of the second it was taken, so the time the
        // clock's answer took cannot move it to the next or the previous.
        const qint64 taken = serverNow.toMSecsSinceEpoch() - (clientMs - *entry.takenUtc * 1000 - 500);
        return "NULL," + QuotedDateAndTime(std::chrono::milliseconds(taken)) + "," +
               Quoted(entry.temperature);
    }
    return "NULL," + Quoted(entry.date) + "," + Quoted(entry.time) + "," + Quoted(entry.temperature);
}

bool LoggingCycle::ReadServerClock()
{
    const QByteArray query = "SELECT NOW(3)";
    if (mysql_real_query(m_DbHandle, query.constData(), static_cast<unsigned long>(query.size())) != 0)
        return false;
    const MySqlResult result(mysql_store_result(m_DbHandle));
    const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    if (row == nullptr || row[0] == nullptr)
        return false;
    // A plain date and time: no time zone of the client's may shift it.
    QDateTime serverNow =
        QDateTime::fromString(QString::fromLatin1(row[0]), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    serverNow.setTimeSpec(Qt::UTC);
    if (!serverNow.isValid())
        return false;
    m_serverClock.emplace(serverNow, QDateTime::currentMSecsSinceEpoch());
    return true;
}

QByteArray LoggingCycle::ReplayStatement(const JournalEntry& entry) const
{
    return ForTable(kReplayPrefix, m_table) + "VALUES (" + Values(entry) + ")";
}

std::optional<std::uint64_t> LoggingCycle::HighestId() const
{
    if (mysql_query(m_DbHandle, ForTable(kHighestIdStatement, m_table).constData()) != 0) {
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

Journal::KeepOutcome LoggingCycle::KeepInJournal(Journal& journal, const Reading& reading,
                                                 const std::function<void()>& beforeFlush)
{
    const Journal::KeepOutcome kept = journal.Keep(reading, beforeFlush);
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
                                              const QByteArray& statement, const Reading* keptBeforeLock)
{
    if (journal == nullptr || !number)
        return m_runner.RunStatement(statement) ? Sent::Stored : Sent::Failed;
    // The mark that makes a repeat detectable is on disk before the INSERT
    // goes out, or the INSERT does not go out: the reading waits.
    const std::optional<std::uint64_t> highest = HighestId();
    if (!highest) {
        AppendHeading(m_list,
                      QStringLiteral("%1; the reading waits for the next cycle").arg(m_runner.ErrorText()));
        return Sent::NotSent;
    }
    const Journal::FirstSend marked =
        keptBeforeLock != nullptr ? journal->MarkSendingFirst(*number, *keptBeforeLock, *highest)
                                  : (journal->MarkSending(*number, *highest) ? Journal::FirstSend::Marked
                                                                             : Journal::FirstSend::Failed);
    switch (marked) {
    case Journal::FirstSend::Marked: break;
    case Journal::FirstSend::Failed:
        AppendHeading(
            m_list,
            QStringLiteral("Journal: %1; the reading waits for the next cycle").arg(journal->Error()));
        return Sent::NotSent;
    case Journal::FirstSend::SentElsewhere:
        AppendHeading(m_list, QStringLiteral("Journal: another program's cycle sent this reading and its "
                                             "answer was lost; the next cycle settles it"));
        return Sent::SentElsewhere;
    case Journal::FirstSend::SettledElsewhere:
        AppendHeading(m_list, QStringLiteral("Journal: another program's cycle has stored this reading"));
        return Sent::SettledElsewhere;
    }
    // Its D mark is the caller's to write.
    if (m_runner.RunStatement(statement))
        return Sent::Stored;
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
    // In the order taken; those in doubt grouped by the statement that sent
    // them, and settled first, before anything else goes in above them.
    const auto instant = [](const JournalEntry& entry) {
        return entry.takenUtc
                   ? *entry.takenUtc
                   : QDateTime::fromString(entry.date + u'T' + entry.time, Qt::ISODate).toSecsSinceEpoch();
    };
    std::stable_sort(waiting.begin(), waiting.end(),
                     [&instant](const JournalEntry& a, const JournalEntry& b) {
                         if (a.sentAfterId.has_value() != b.sentAfterId.has_value())
                             return a.sentAfterId.has_value();
                         if (a.sentAfterId)
                             return std::pair(*a.sentAfterId, a.number) < std::pair(*b.sentAfterId, b.number);
                         return instant(a) < instant(b);
                     });

    AppendHeading(m_list, QStringLiteral("Readings waiting for this server: %1").arg(waiting.size()));
    // A statement of many rows into this table, refused at a later row,
    // would otherwise store a truncated value there and go on; strict for
    // every table, it stops at that row instead.
    const QByteArray strict = "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')";
    if (mysql_real_query(m_DbHandle, strict.constData(), static_cast<unsigned long>(strict.size())) != 0 ||
        !ReadServerClock()) {
        AppendHeading(m_list, m_runner.ErrorText());
        return;
    }
    auto next = waiting.begin();
    while (next != waiting.end() && next->sentAfterId && !Cancelled()) {
        const std::uint64_t bound = *next->sentAfterId;
        const auto end = std::find_if(
            next, waiting.end(), [bound](const JournalEntry& entry) { return entry.sentAfterId != bound; });
        if (!SettleInDoubt(journal, bound, std::span(next, end), outcome))
            return;
        next = end;
    }
    while (next != waiting.end() && !Cancelled()) {
        const auto end = next + std::min<std::ptrdiff_t>(kReplayBatch, waiting.end() - next);
        if (!ReplayBatch(journal, std::span(next, end), outcome))
            return;
        next = end;
    }
}

std::optional<std::size_t> LoggingCycle::StoredRun(std::uint64_t bound,
                                                   std::span<const JournalEntry> readings)
{
    const QByteArray query = ForTable("SELECT ID,temperature FROM web_temperature1 WHERE ID > ", m_table) +
                             QByteArray::number(bound) + " ORDER BY ID";
    if (mysql_real_query(m_DbHandle, query.constData(), static_cast<unsigned long>(query.size())) != 0)
        return std::nullopt;
    const MySqlResult result(mysql_store_result(m_DbHandle));
    if (!result)
        return std::nullopt;
    std::vector<std::pair<std::uint64_t, QString>> rows;
    while (const MYSQL_ROW row = mysql_fetch_row(result.get()))
        rows.emplace_back(QByteArray(row[0]).toULongLong(), m_runner.FromServer(row[1]));
    // Another program's rows may lie among them, even with the same text:
    // the longest run wins.
    std::size_t longest = 0;
    for (std::size_t start = 0; start < rows.size(); ++start) {
        std::size_t run = 0;
        while (run < readings.size() && start + run < rows.size() &&
               rows[start + run].second == readings[run].temperature &&
               (run == 0 || rows[start + run].first == rows[start + run - 1].first + 1))
            ++run;
        longest = std::max(longest, run);
    }
    return longest;
}

bool LoggingCycle::SettleInDoubt(Journal& journal, std::uint64_t bound, std::span<JournalEntry> readings,
                                 CycleOutcome& outcome)
{
    const std::optional<std::size_t> stored = StoredRun(bound, readings);
    if (!stored) {
        AppendHeading(
            m_list,
            QStringLiteral("%1; the readings in doubt wait for the next cycle").arg(m_runner.ErrorText()));
        return false;
    }
    AppendHeading(m_list, QStringLiteral("Readings in doubt since ID %1: %2 of %3 already stored")
                              .arg(bound)
                              .arg(*stored)
                              .arg(readings.size()));
    std::vector<std::int64_t> numbers;
    for (std::size_t i = 0; i < *stored; ++i)
        numbers.push_back(readings[i].number);
    if (!numbers.empty() && !journal.MarkStored(numbers)) {
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(journal.Error()));
        return false;
    }
    outcome.replayed += static_cast<int>(numbers.size());
    // The rest are certainly not in: sent again as new.
    const std::span<JournalEntry> rest = readings.subspan(*stored);
    for (JournalEntry& entry : rest)
        entry.sentAfterId.reset();
    return rest.empty() || ReplayBatch(journal, rest, outcome);
}

bool LoggingCycle::ReplayOne(Journal& journal, const JournalEntry& entry, CycleOutcome& outcome)
{
    const Sent sent = SendRecorded(&journal, entry.number, ReplayStatement(entry));
    if (sent == Sent::Stored) {
        journal.MarkStored(entry.number);
        ++outcome.replayed;
        return true;
    }
    if (sent == Sent::ValueRefused && journal.SetAside(entry, m_runner.ErrorText())) {
        // The server will never take it: kept for the operator, and the
        // readings behind it go on.
        ++outcome.setAside;
        AppendHeading(m_list, QStringLiteral("Set aside in %1: %2 %3 '%4'")
                                  .arg(journal.SetAsidePath(), entry.date, entry.time, entry.temperature));
        return true;
    }
    // Any other failure stops the replay: the following readings stay in
    // order behind the one that did not go in.
    return false;
}

bool LoggingCycle::ReplayBatch(Journal& journal, std::span<JournalEntry> batch, CycleOutcome& outcome)
{
    if (batch.size() == 1)
        return ReplayOne(journal, batch.front(), outcome);
    std::vector<std::int64_t> numbers;
    QByteArray statement = ForTable(kReplayPrefix, m_table) + "VALUES ";
    for (const JournalEntry& entry : batch) {
        numbers.push_back(entry.number);
        statement += (numbers.size() > 1 ? ",(" : "(") + Values(entry) + ")";
    }
    // Marked, on disk, before the statement goes out: whatever becomes of
    // it, each of them is settled later by what the table then holds.
    const std::optional<std::uint64_t> highest = HighestId();
    if (!highest || !journal.MarkSending(numbers, *highest)) {
        AppendHeading(
            m_list, QStringLiteral("%1; the readings wait for the next cycle")
                        .arg(highest ? QStringLiteral("Journal: ") + journal.Error() : m_runner.ErrorText()));
        return false;
    }
    const bool sent = mysql_real_query(m_DbHandle, statement.constData(),
                                       static_cast<unsigned long>(statement.size())) == 0;
    if (sent && mysql_affected_rows(m_DbHandle) == numbers.size() && mysql_warning_count(m_DbHandle) == 0) {
        journal.MarkStored(numbers);
        outcome.replayed += static_cast<int>(numbers.size());
        AppendHeading(m_list,
                      QStringLiteral("%1 waiting reading(s) stored in one statement").arg(numbers.size()));
        return true;
    }
    AppendHeading(
        m_list,
        sent ? QStringLiteral("%1 waiting reading(s) sent in one statement, fewer stored").arg(numbers.size())
             : m_runner.ErrorText());
    if (!sent && !m_runner.LastFailureWasRefusal())
        return false; // the connection went: the marks settle them next time
    // Part may be in: this table does not roll back. What the table holds
    // is settled, the first reading not in goes by itself (set aside if the
    // server will never take it), the rest in a batch again.
    const std::optional<std::size_t> stored = StoredRun(*highest, batch);
    if (!stored)
        return false;
    std::vector<std::int64_t> done(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(*stored));
    if (!done.empty() && !journal.MarkStored(done))
        return false;
    outcome.replayed += static_cast<int>(done.size());
    if (*stored == batch.size())
        return true;
    if (!ReplayOne(journal, batch[*stored], outcome))
        return false;
    const std::span<JournalEntry> rest = batch.subspan(*stored + 1);
    return rest.empty() || ReplayBatch(journal, rest, outcome);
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
    if (notTaken.isEmpty()) {
        outcome.temperature = reading.temperature;
        outcome.taken = reading.taken;
    }
    m_serverClock.reset();
    m_table = params.table;
    std::optional<Journal> journal;
    // The reading is on disk before the cycle waits for the server at all:
    // kept while the server sets the connection up, which is nudged on
    // between the reading's write and its flush; or, where starting the
    // connection looks a name up, before it starts.
    std::optional<Journal::KeepOutcome> kept;
    // Called once on every path, before any wait on the server.
    const auto keep = [&](const std::function<void()>& beforeFlush) {
        kept.emplace();
        if (!m_journalDirectory.isEmpty())
            journal.emplace(m_journalDirectory, params);
        if (journal && notTaken.isEmpty())
            kept = KeepInJournal(*journal, reading, beforeFlush);
        // Without a reading kept, the count of those waiting is read.
        if (journal && !kept->number) {
            if (const std::optional<JournalContents> contents = journal->Load())
                kept->waitingBefore = contents->pending.size();
        }
        if (notTaken.isEmpty())
            outcome.own = kept->number ? CycleOutcome::Own::Kept : CycleOutcome::Own::Lost;
    };

    const MySqlHandle DbHandle(mysql_init(nullptr));
    if (!DbHandle) {
        keep({});
        outcome.error = QStringLiteral("Out of memory: no MySQL connection handle");
        AppendHeading(m_list, outcome.error);
        AppendHeading(m_list, QStringLiteral("Close"));
        return outcome;
    }
    m_DbHandle = DbHandle.get();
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
        Talk(journal, kept->number, kept->waitingBefore, reading, createTable, outcome);
    }
    AppendHeading(m_list, QStringLiteral("Close"));
    m_runner.SetConnection(nullptr);
    m_DbHandle = nullptr;
    if (journal && !journal->Tidy())
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(journal->Error()));
    const bool own = kept->number.has_value();
    const auto waiting = static_cast<int>(kept->waitingBefore) + (own ? 1 : 0) - outcome.replayed -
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
    outcome.tableReady = !createTable || m_runner.RunStatement(ForTable(kCreateTableStatement, m_table));
    // Another program sending the same journal's readings: wait until it
    // has done, so no reading goes out twice.
    const std::optional<Journal::CycleLock> sending =
        journal ? journal->LockForCycle([this] { return !Cancelled(); }) : std::nullopt;
    // Unlocked, another program's cycle could send the same readings: they
    // wait for a cycle that can lock, and so does this one's if the journal
    // kept it. One the journal could not keep goes to the server as it is.
    if (journal && !sending && own) {
        outcome.error =
            Cancelled()
                ? QStringLiteral("Cancelled while another program's cycle sent readings")
                : QStringLiteral("Journal: %1; the readings wait for the next cycle").arg(journal->Error());
        AppendHeading(m_list, outcome.error);
        return;
    }
    // Without a number for this reading every waiting one is older.
    if (sending && (waitingBefore > 0 || !own))
        Replay(*journal, own, outcome);
    // A reading stored now is marked so while the server lists the newest row.
    std::optional<std::int64_t> stored;
    if (!outcome.notTaken.isEmpty()) {
        AppendHeading(m_list, outcome.notTaken);
    } else {
        const Sent sent =
            SendRecorded(journal ? &*journal : nullptr, own, InsertStatement(reading.temperature), &reading);
        // Settled by another program: stored by it, or set aside by it
        // as one the server will never take, and listed there.
        if (sent == Sent::Stored || sent == Sent::SettledElsewhere)
            outcome.own = CycleOutcome::Own::Stored;
        if (sent == Sent::Failed || sent == Sent::ValueRefused)
            outcome.error = m_runner.ErrorText();
        if (sent == Sent::Stored && journal && own)
            stored = own;
    }
    m_runner.RunStatement(ForTable(kLatestRowStatement, m_table), [&journal, stored] {
        if (stored)
            journal->MarkStored(*stored);
    });
}
