#include "ReadingDelivery.h"

#include "RecordTable.h"

#include <mysqld_error.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace {

const QByteArray kReplayPrefix = "INSERT INTO web_temperature1(ID,date,time,temperature) ";
const QByteArray kHighestIdStatement = "SELECT MAX(ID) FROM web_temperature1";

// yyyy-MM-dd and HH:mm:ss of a wall clock given as time since the epoch. A
// year's backlog makes this call a hundred thousand times: plain
// arithmetic, no time zone.
std::pair<QByteArray, QByteArray> DateAndTime(std::chrono::milliseconds wallClock)
{
    using namespace std::chrono;
    const sys_seconds at{floor<seconds>(wallClock)};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    std::array<char, 16> dayText{};
    std::array<char, 16> timeText{};
    const int dayLength =
        std::snprintf(dayText.data(), dayText.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    const int timeLength = std::snprintf(
        timeText.data(), timeText.size(), "%02d:%02d:%02d", static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return {QByteArray(dayText.data(), dayLength), QByteArray(timeText.data(), timeLength)};
}

// The numbers of the readings found stored, and the readings not found.
std::pair<std::vector<std::int64_t>, std::vector<JournalEntry>> Sorted(std::span<const JournalEntry> readings,
                                                                       const std::vector<bool>& stored)
{
    std::pair<std::vector<std::int64_t>, std::vector<JournalEntry>> sorted;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        if (stored[i])
            sorted.first.push_back(readings[i].number);
        else
            sorted.second.push_back(readings[i]);
    }
    return sorted;
}

} // namespace

ReadingDelivery::ReadingDelivery(IActivityList& list, StatementRunner& runner,
                                 const QString& journalDirectory, const ConnectionParams& params,
                                 const ServerCancel* cancel)
    : m_list(list)
    , m_runner(runner)
    , m_table(params.table)
    , m_cancel(cancel)
{
    if (!journalDirectory.isEmpty())
        m_journal.emplace(journalDirectory, params);
}

void ReadingDelivery::Keep(const Reading* reading, const std::function<void()>& beforeFlush)
{
    if (!m_journal)
        return;
    if (reading != nullptr) {
        const Journal::KeepOutcome kept = m_journal->Keep(*reading, beforeFlush);
        if (kept.damagedLines > 0)
            AppendHeading(m_list, QStringLiteral("Journal: %1 damaged line(s) skipped in %2")
                                      .arg(kept.damagedLines)
                                      .arg(m_journal->Path()));
        if (kept.takenOver > 0)
            AppendHeading(m_list,
                          QStringLiteral("Journal: %1 waiting reading(s) taken over from an older journal")
                              .arg(kept.takenOver));
        if (kept.droppedOldest > 0)
            AppendHeading(
                m_list,
                QStringLiteral("Journal full: the %1 oldest reading(s) dropped").arg(kept.droppedOldest));
        if (!kept.number)
            AppendHeading(m_list, QStringLiteral("Journal: %1; this reading is kept only if the server "
                                                 "stores it now")
                                      .arg(m_journal->Error()));
        m_own = kept.number;
        m_waitingBefore = kept.waitingBefore;
    }
    // Without a reading kept, the count of those waiting is read.
    if (!m_own) {
        if (const std::optional<JournalContents> contents = m_journal->Load())
            m_waitingBefore = contents->pending.size();
    }
}

bool ReadingDelivery::Lock(QString& error)
{
    if (!m_journal)
        return true;
    // Settling a reading in doubt rests on its statement ending on the
    // server before the client stops waiting for it.
    if (!m_runner.LimitWrites()) {
        error = QStringLiteral("%1; the readings wait for the next cycle").arg(m_runner.ErrorText());
        AppendHeading(m_list, error);
        return false;
    }
    // Another program sending the same journal's readings: wait until it
    // has done, so no reading goes out twice.
    m_lock = m_journal->LockForCycle([this] { return !Cancelled(); });
    // Unlocked, another program's cycle could send the same readings: they
    // wait for a cycle that can lock, and so does this one's if the journal
    // kept it. One the journal could not keep goes to the server as it is.
    if (m_lock || !m_own)
        return true;
    error = Cancelled()
                ? QStringLiteral("Cancelled while another program's cycle sent readings")
                : QStringLiteral("Journal: %1; the readings wait for the next cycle").arg(m_journal->Error());
    AppendHeading(m_list, error);
    return false;
}

ReadingDelivery::Sent ReadingDelivery::SendOwn(const Reading& reading, const QByteArray& statement)
{
    JournalEntry mark;
    mark.number = m_own.value_or(0);
    const Sent sent = SendRecorded(m_own ? &mark : nullptr, statement, &reading);
    m_ownStored = sent == Sent::Stored && m_journal && m_own;
    return sent;
}

void ReadingDelivery::ConfirmOwn()
{
    if (m_ownStored)
        m_journal->MarkStored(*m_own);
}

int ReadingDelivery::Finish(const CycleOutcome& outcome)
{
    m_lock.reset();
    if (m_journal && !m_journal->Tidy())
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(m_journal->Error()));
    const bool own = m_own.has_value();
    const auto waiting = static_cast<int>(m_waitingBefore) + (own ? 1 : 0) - outcome.replayed -
                         outcome.setAside - (outcome.OwnStored() && own ? 1 : 0);
    return std::max(waiting, 0);
}

void ReadingDelivery::FixValues(JournalEntry& entry) const
{
    if (!entry.sentDate.isEmpty())
        return;
    // The record keeps the server's clock: a reading whose instant is known
    // carries the server's date and time of that instant (its clock now,
    // less the reading's age), whatever the server's time zone and however
    // far off the client's clock. One kept before instants were written has
    // only the client's.
    if (entry.takenUtc && m_serverClock) {
        // Aimed at the middle of the second it was taken, so the time the
        // clock's answer took cannot move it to the next or the previous.
        const auto [date, time] = ServerWallClock(*entry.takenUtc * 1000 + 500);
        entry.sentDate = date;
        entry.sentTime = time;
        return;
    }
    entry.sentDate = entry.date.toLatin1();
    entry.sentTime = entry.time.toLatin1();
}

std::pair<QByteArray, QByteArray> ReadingDelivery::ServerWallClock(qint64 clientMs) const
{
    const auto& [serverNow, clientNow] = *m_serverClock;
    return DateAndTime(std::chrono::milliseconds(serverNow.toMSecsSinceEpoch() - (clientNow - clientMs)));
}

QByteArray ReadingDelivery::Values(const JournalEntry& entry) const
{
    // Date and time hold digits and separators alone, as the journal checks
    // them when it reads them: nothing to escape.
    return "NULL,'" + entry.sentDate + "','" + entry.sentTime + "'," + m_runner.Quoted(entry.temperature);
}

bool ReadingDelivery::ReadServerClock()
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

QByteArray ReadingDelivery::ReplayStatement(const JournalEntry& entry) const
{
    return ForTable(kReplayPrefix, m_table) + "VALUES (" + Values(entry) + ")";
}

std::optional<std::uint64_t> ReadingDelivery::HighestId() const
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

ReadingDelivery::SendStamp ReadingDelivery::Stamp(std::uint64_t afterId) const
{
    return {afterId, QDateTime::currentSecsSinceEpoch(), mysql_thread_id(m_DbHandle)};
}

void ReadingDelivery::SendStamp::On(JournalEntry& mark) const
{
    mark.sentAfterId = afterId;
    mark.sentUtc = utc;
    mark.sentOnThread = thread;
}

ReadingDelivery::Sent ReadingDelivery::SendRecorded(JournalEntry* mark, const QByteArray& statement,
                                                    const Reading* keptBeforeLock)
{
    if (!m_journal || mark == nullptr)
        return m_runner.RunWrite(statement) ? Sent::Stored : Sent::Failed;
    // The mark that makes a repeat detectable is on disk before the INSERT
    // goes out, or the INSERT does not go out: the reading waits.
    const std::optional<std::uint64_t> highest = HighestId();
    if (!highest) {
        AppendHeading(m_list,
                      QStringLiteral("%1; the reading waits for the next cycle").arg(m_runner.ErrorText()));
        return Sent::NotSent;
    }
    Stamp(*highest).On(*mark);
    const Journal::FirstSend marked =
        keptBeforeLock != nullptr ? m_journal->MarkSendingFirst(*mark, *keptBeforeLock)
                                  : (m_journal->MarkSending(std::span(mark, 1)) ? Journal::FirstSend::Marked
                                                                                : Journal::FirstSend::Failed);
    switch (marked) {
    case Journal::FirstSend::Marked: break;
    case Journal::FirstSend::Failed:
        AppendHeading(
            m_list,
            QStringLiteral("Journal: %1; the reading waits for the next cycle").arg(m_journal->Error()));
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
    if (m_runner.RunWrite(statement))
        return Sent::Stored;
    // Ended by the server's limit: the table is held (a backup, a lock);
    // the mark settles it once it is free, and nothing more is sent now.
    if (m_runner.LastFailureWasTimeLimit())
        m_held = m_runner.ErrorText();
    if (!m_runner.LastFailureWasRefusal() || m_runner.LastFailureWasTimeLimit())
        return Sent::Failed;
    m_journal->MarkRefused(mark->number);
    return m_runner.LastFailureWasValueRefusal() ? Sent::ValueRefused : Sent::Failed;
}

bool ReadingDelivery::Replay(CycleOutcome& outcome)
{
    // Without a number for this reading every waiting one is older.
    if (!m_lock || (m_waitingBefore == 0 && m_own))
        return true;
    std::optional<JournalContents> contents = m_journal->Load();
    if (!contents) {
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(m_journal->Error()));
        return true;
    }
    // Readings kept while this cycle runs wait for the next one, so the
    // record stays in the order the readings were taken.
    std::vector<JournalEntry> waiting;
    for (JournalEntry& entry : contents->pending) {
        if (!m_own || entry.number < *m_own)
            waiting.push_back(std::move(entry));
    }
    if (waiting.empty())
        return true;
    // In the order taken; those in doubt grouped by the statement that sent
    // them, and settled first, before anything else goes in above them.
    const auto instant = [](const JournalEntry& entry) {
        return entry.takenUtc
                   ? *entry.takenUtc
                   : QDateTime::fromString(entry.date + u'T' + entry.time, Qt::ISODate).toSecsSinceEpoch();
    };
    const auto before = [&instant](const JournalEntry& a, const JournalEntry& b) {
        if (a.sentAfterId.has_value() != b.sentAfterId.has_value())
            return a.sentAfterId.has_value();
        if (a.sentAfterId)
            return std::pair(*a.sentAfterId, a.number) < std::pair(*b.sentAfterId, b.number);
        return instant(a) < instant(b);
    };
    // Mostly in order already: a year's backlog is not moved for nothing.
    if (!std::is_sorted(waiting.begin(), waiting.end(), before))
        std::stable_sort(waiting.begin(), waiting.end(), before);

    AppendHeading(m_list, QStringLiteral("Readings waiting for this server: %1").arg(waiting.size()));
    // A statement of many rows into this table, refused at a later row,
    // would otherwise store a truncated value there and go on; strict for
    // every table, it stops at that row instead.
    const QByteArray strict = "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',STRICT_ALL_TABLES')";
    if (mysql_real_query(m_DbHandle, strict.constData(), static_cast<unsigned long>(strict.size())) != 0 ||
        !ReadServerClock()) {
        AppendHeading(m_list, m_runner.ErrorText());
        return true;
    }
    auto next = waiting.begin();
    while (next != waiting.end() && next->sentAfterId && !Cancelled()) {
        const std::uint64_t bound = *next->sentAfterId;
        const auto end = std::find_if(
            next, waiting.end(), [bound](const JournalEntry& entry) { return entry.sentAfterId != bound; });
        if (!SettleInDoubt(bound, std::span(next, end), outcome))
            return m_held.isEmpty();
        next = end;
    }
    while (next != waiting.end() && !Cancelled()) {
        const auto end = next + std::min<std::ptrdiff_t>(kReplayBatch, waiting.end() - next);
        if (!ReplayBatch(std::span(next, end), outcome))
            return m_held.isEmpty();
        next = end;
    }
    return m_held.isEmpty();
}

std::optional<bool> ReadingDelivery::MayStillRun(std::span<const JournalEntry> readings)
{
    // Past the server's limit no statement of this program's runs any more.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QByteArrayList threads;
    for (const JournalEntry& entry : readings) {
        if (entry.sentOnThread.value_or(0) != 0 && entry.sentUtc &&
            now < *entry.sentUtc + kWriteTimeLimit.count() + 2)
            threads << QByteArray::number(*entry.sentOnThread);
    }
    if (threads.isEmpty())
        return false;
    if (m_sentElsewhere)
        return true;
    // Within it, the statement runs for as long as the server shows its
    // thread at work. A thread number is the server's for its lifetime
    // only: one the server gave again since is at worst waited for until
    // the limit has passed.
    const QByteArray query = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID IN (" +
                             threads.join(',') + ") AND ID <> CONNECTION_ID() AND COMMAND <> 'Sleep'";
    if (mysql_real_query(m_DbHandle, query.constData(), static_cast<unsigned long>(query.size())) != 0)
        return std::nullopt;
    const MySqlResult result(mysql_store_result(m_DbHandle));
    const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    if (row == nullptr || row[0] == nullptr)
        return std::nullopt;
    return QByteArray(row[0]).toLongLong() > 0;
}

bool ReadingDelivery::SeeCertifiedWrites()
{
    if (m_seesCertifiedWrites)
        return true;
    // 1: reads. A row the cluster certified but this node has not applied
    // yet would otherwise be taken for missing and sent again.
    const QByteArray wait = "SET SESSION wsrep_sync_wait = 1";
    if (mysql_real_query(m_DbHandle, wait.constData(), static_cast<unsigned long>(wait.size())) != 0 &&
        mysql_errno(m_DbHandle) != ER_UNKNOWN_SYSTEM_VARIABLE)
        return false;
    m_seesCertifiedWrites = true;
    return true;
}

std::optional<std::vector<bool>> ReadingDelivery::StoredOf(std::uint64_t bound,
                                                           std::span<const JournalEntry> readings)
{
    const QByteArray query =
        ForTable("SELECT date,time,temperature FROM web_temperature1 WHERE ID > ", m_table) +
        QByteArray::number(bound) + " ORDER BY ID";
    if (mysql_real_query(m_DbHandle, query.constData(), static_cast<unsigned long>(query.size())) != 0)
        return std::nullopt;
    const MySqlResult result(mysql_store_result(m_DbHandle));
    if (!result)
        return std::nullopt;
    struct Row {
        QByteArray wallClock; // yyyy-MM-dd HH:mm:ss
        QString temperature;
        bool claimed = false;
    };
    std::vector<Row> rows;
    while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (row[0] != nullptr && row[1] != nullptr && row[2] != nullptr)
            rows.push_back({QByteArray(row[0]) + ' ' + row[1], m_runner.FromServer(row[2])});
    }
    // Each row counts for one reading at most, whoever else writes the
    // table and however its IDs step. A reading that went out with its date
    // and time is the row that has them and its text.
    std::vector<bool> stored(readings.size(), false);
    const auto claim = [&rows](const auto& matches) {
        const auto found = std::ranges::find_if(rows, [&](const Row& r) { return !r.claimed && matches(r); });
        if (found == rows.end())
            return false;
        found->claimed = true;
        return true;
    };
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const JournalEntry& entry = readings[i];
        if (entry.sentDate.isEmpty())
            continue;
        const QByteArray wallClock = entry.sentDate + ' ' + entry.sentTime;
        stored[i] = claim(
            [&](const Row& r) { return r.wallClock == wallClock && r.temperature == entry.temperature; });
    }
    // One whose date and time the server's clock gave when it ran (the
    // cycle's own, or a mark of an older journal): the row with its text
    // above the bound, not dated before the reading was taken.
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const JournalEntry& entry = readings[i];
        if (!entry.sentDate.isEmpty())
            continue;
        QByteArray earliest;
        if (entry.takenUtc && m_serverClock) {
            const auto [date, time] = ServerWallClock((*entry.takenUtc - 2) * 1000);
            earliest = date + ' ' + time;
        }
        stored[i] = claim(
            [&](const Row& r) { return r.temperature == entry.temperature && r.wallClock >= earliest; });
    }
    return stored;
}

bool ReadingDelivery::SettleInDoubt(std::uint64_t bound, std::span<JournalEntry> readings,
                                    CycleOutcome& outcome)
{
    // A statement still running could store them after they were settled
    // as missing and sent again: they wait until it has ended.
    const std::optional<bool> running = MayStillRun(readings);
    const std::optional<std::vector<bool>> stored =
        running == false && SeeCertifiedWrites() ? StoredOf(bound, readings) : std::nullopt;
    if (!stored) {
        m_held = running == true ? QStringLiteral("Readings in doubt since ID %1: the statement that sent "
                                                  "them may still run on %2; they wait for the next cycle")
                                       .arg(bound)
                                       .arg(m_sentElsewhere ? QStringLiteral("the server it went to")
                                                            : QStringLiteral("the server"))
                                 : QStringLiteral("%1; the readings in doubt wait for the next cycle")
                                       .arg(m_runner.ErrorText());
        AppendHeading(m_list, m_held);
        return false;
    }
    auto [numbers, rest] = Sorted(readings, *stored);
    AppendHeading(m_list, QStringLiteral("Readings in doubt since ID %1: %2 of %3 already stored")
                              .arg(bound)
                              .arg(numbers.size())
                              .arg(readings.size()));
    if (!numbers.empty() && !m_journal->MarkStored(numbers)) {
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(m_journal->Error()));
        return false;
    }
    outcome.replayed += static_cast<int>(numbers.size());
    // The rest are certainly not in, and their statement can no longer
    // run: sent again, with the values they first went out with.
    return rest.empty() || ReplayBatch(rest, outcome);
}

bool ReadingDelivery::ReplayOne(JournalEntry& entry, CycleOutcome& outcome)
{
    FixValues(entry);
    const Sent sent = SendRecorded(&entry, ReplayStatement(entry));
    if (sent == Sent::Stored) {
        m_journal->MarkStored(entry.number);
        ++outcome.replayed;
        return true;
    }
    if (sent == Sent::ValueRefused && m_journal->SetAside(entry, m_runner.ErrorText())) {
        // The server will never take it: kept for the operator, and the
        // readings behind it go on.
        ++outcome.setAside;
        AppendHeading(m_list, QStringLiteral("Set aside in %1: %2 %3 '%4'")
                                  .arg(m_journal->SetAsidePath(), entry.date, entry.time, entry.temperature));
        return true;
    }
    // Any other failure stops the replay: the following readings stay in
    // order behind the one that did not go in.
    return false;
}

bool ReadingDelivery::ReplayBatch(std::span<JournalEntry> batch, CycleOutcome& outcome)
{
    if (batch.size() == 1)
        return ReplayOne(batch.front(), outcome);
    // Marked, on disk, before the statement goes out: whatever becomes of
    // it, each of them is settled later by what the table then holds.
    const std::optional<std::uint64_t> highest = HighestId();
    if (!highest) {
        AppendHeading(m_list,
                      QStringLiteral("%1; the readings wait for the next cycle").arg(m_runner.ErrorText()));
        return false;
    }
    const SendStamp stamp = Stamp(*highest);
    std::vector<std::int64_t> numbers;
    QByteArray statement = ForTable(kReplayPrefix, m_table) + "VALUES ";
    for (JournalEntry& entry : batch) {
        FixValues(entry);
        stamp.On(entry);
        numbers.push_back(entry.number);
        statement += (numbers.size() > 1 ? ",(" : "(") + Values(entry) + ")";
    }
    if (!m_journal->MarkSending(batch)) {
        AppendHeading(
            m_list,
            QStringLiteral("Journal: %1; the readings wait for the next cycle").arg(m_journal->Error()));
        return false;
    }
    const QByteArray limited = m_runner.Limited(statement);
    const bool sent =
        mysql_real_query(m_DbHandle, limited.constData(), static_cast<unsigned long>(limited.size())) == 0;
    if (sent && mysql_affected_rows(m_DbHandle) == numbers.size() && mysql_warning_count(m_DbHandle) == 0) {
        m_journal->MarkStored(numbers);
        outcome.replayed += static_cast<int>(numbers.size());
        AppendHeading(m_list,
                      QStringLiteral("%1 waiting reading(s) stored in one statement").arg(numbers.size()));
        return true;
    }
    AppendHeading(
        m_list,
        sent ? QStringLiteral("%1 waiting reading(s) sent in one statement, fewer stored").arg(numbers.size())
             : m_runner.ErrorText());
    if (!sent && m_runner.LastFailureWasTimeLimit())
        m_held = m_runner.ErrorText(); // the table is held
    // The connection went, or the table is held: the marks settle them later.
    if (!sent && (!m_runner.LastFailureWasRefusal() || !m_held.isEmpty()))
        return false;
    // Part may be in: this table does not roll back. What the table holds
    // is settled, the first reading not in goes by itself (set aside if the
    // server will never take it), the rest in a batch again.
    const std::optional<std::vector<bool>> stored = StoredOf(*highest, batch);
    if (!stored)
        return false;
    auto [done, rest] = Sorted(batch, *stored);
    if (!done.empty() && !m_journal->MarkStored(done))
        return false;
    outcome.replayed += static_cast<int>(done.size());
    if (rest.empty())
        return true;
    if (!ReplayOne(rest.front(), outcome))
        return false;
    return rest.size() == 1 || ReplayBatch(std::span(rest).subspan(1), outcome);
}
