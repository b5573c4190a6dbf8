// Readings whose answer never came, settled by what the table holds.
#include "ReadingDelivery.h"

#include "RecordTable.h"
#include "ServerProbe.h"

#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>

std::pair<std::vector<JournalEntry>, std::vector<JournalEntry>>
ReadingDelivery::SplitByStored(std::span<const JournalEntry> readings, const std::vector<bool>& stored)
{
    std::pair<std::vector<JournalEntry>, std::vector<JournalEntry>> sorted;
    for (std::size_t i = 0; i < readings.size(); ++i)
        (stored[i] ? sorted.first : sorted.second).push_back(readings[i]);
    return sorted;
}

std::optional<bool> ReadingDelivery::MayStillRun(std::span<const JournalEntry> readings)
{
    // Within the server's limit the statement may run: for as long as the
    // server shows its thread at work. A thread number is the server's for
    // its lifetime only: one the server gave again since is at worst waited
    // for until the limit has passed.
    // Past it, a MariaDB server has ended it; but a MySQL server has no
    // such limit for writes, and a Galera node's flow control holds an
    // INSERT past max_statement_time. So the statement is waited for while
    // that same server, not started again since, shows its thread at work
    // on an INSERT into the table.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QByteArrayList recent;
    QByteArrayList past;
    std::optional<std::int64_t> sentStart;
    for (const JournalEntry& entry : readings) {
        if (entry.sentOnThread.value_or(0) == 0 || !entry.sentUtc)
            continue;
        const QByteArray thread = QByteArray::number(*entry.sentOnThread);
        if (now < *entry.sentUtc + kWriteTimeLimit.count() + kSendMargin.count()) {
            recent << thread;
        } else if (entry.sentServerStart) {
            past << thread;
            sentStart = entry.sentServerStart;
        }
    }
    // Sent on another server, whose statements cannot be seen from here:
    // waited for until the limit has passed, no longer.
    if (recent.isEmpty() && (past.isEmpty() || m_sentElsewhere))
        return false;
    if (m_sentElsewhere)
        return true;
    const auto atWork = [](const QByteArrayList& threads, const QByteArray& doing) -> QByteArray {
        if (threads.isEmpty())
            return "0";
        return "(SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID IN (" + threads.join(',') +
               ") AND ID <> CONNECTION_ID() AND COMMAND <> 'Sleep'" + doing + ")";
    };
    const QByteArray query =
        "SELECT " + atWork(recent, {}) + ", " +
        atWork(past, ForTable(" AND INFO LIKE '%INSERT INTO web_temperature1%'", m_table)) + ", " +
        ServerStartExpression(m_DbHandle);
    const auto row = FirstRow(m_DbHandle, query);
    if (!row || row->size() < 3 || row->at(0).isEmpty() || row->at(1).isEmpty())
        return std::nullopt;
    if (row->at(0).toLongLong() > 0)
        return true;
    // Its clock less its uptime moves by a second as either is read.
    bool known = false;
    const qint64 start = row->at(2).toLongLong(&known);
    return row->at(1).toLongLong() > 0 && known && sentStart && std::abs(start - *sentStart) <= 2;
}

bool ReadingDelivery::SeeCertifiedWrites()
{
    if (m_seesCertifiedWrites)
        return true;
    // 1: reads. A row the cluster certified but this node has not applied
    // yet would otherwise be taken for missing and sent again.
    const QByteArray wait = "SET SESSION wsrep_sync_wait = 1";
    if (!Query(m_DbHandle, wait) && mysql_errno(m_DbHandle) != ER_UNKNOWN_SYSTEM_VARIABLE)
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
    std::optional<std::vector<TableRow>> rows = Rows(query);
    if (!rows)
        return std::nullopt;
    return Match(*rows, readings);
}

std::optional<std::vector<ReadingDelivery::TableRow>> ReadingDelivery::Rows(const QByteArray& query)
{
    if (!Query(m_DbHandle, query))
        return std::nullopt;
    const MySqlResult result(mysql_store_result(m_DbHandle));
    if (!result)
        return std::nullopt;
    std::vector<TableRow> rows;
    rows.reserve(mysql_num_rows(result.get()));
    const bool withId = mysql_num_fields(result.get()) > 3;
    while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (row[0] != nullptr && row[1] != nullptr && row[2] != nullptr)
            rows.push_back({QByteArray(row[0]) + ' ' + row[1], m_runner.FromServer(row[2]),
                            withId && row[3] != nullptr ? QByteArray(row[3]).toULongLong() : 0});
    }
    return rows;
}

std::vector<bool> ReadingDelivery::Match(std::vector<TableRow>& rows,
                                         std::span<const JournalEntry> readings) const
{
    using Row = TableRow;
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
    // above the bound, dated within the moments its statement could have
    // started in. Another program's row of the same text, or a later one of
    // this program's, lies outside them.
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const JournalEntry& entry = readings[i];
        if (!entry.sentDate.isEmpty())
            continue;
        const auto [earliest, latest] = entry.Held() ? HeldWindow(entry) : SentWindow(entry);
        stored[i] = claim([&](const Row& r) {
            return r.temperature == entry.temperature && r.wallClock >= earliest &&
                   (latest.isEmpty() || r.wallClock <= latest);
        });
    }
    return stored;
}

std::pair<QByteArray, QByteArray> ReadingDelivery::HeldWindow(const JournalEntry& entry)
{
    // Its statement went out at once after that clock was read and was
    // answered: CURTIME() gave that second or one of the next few. Narrow,
    // so readings seconds apart with the same text are told apart.
    constexpr qint64 kAfter = kSendMargin.count() + 1;
    QDateTime clock = QDateTime::fromString(QString::fromLatin1(entry.sentServerClock),
                                            QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    clock.setTimeSpec(Qt::UTC);
    return {entry.sentServerClock,
            clock.addSecs(kAfter).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1()};
}

std::pair<QByteArray, QByteArray> ReadingDelivery::SentWindow(const JournalEntry& entry) const
{
    // From the server's clock read just before the mark: its statement
    // started after it, and at most the margin after the stamp; its
    // CURTIME() is that start, however long a lock then held it. Counted
    // from the mark alone, so no change of the server's offset since (a
    // change of summer time) can move it.
    constexpr qint64 kBefore = 2;
    constexpr qint64 kAfter = kSendMargin.count() + kWriteTimeLimit.count() + kSendMargin.count();
    const auto text = [](const QDateTime& at) {
        return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    };
    if (!entry.sentServerClock.isEmpty()) {
        QDateTime clock = QDateTime::fromString(QString::fromLatin1(entry.sentServerClock),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        clock.setTimeSpec(Qt::UTC);
        return {text(clock.addSecs(-kBefore)), text(clock.addSecs(kAfter))};
    }
    // An older journal's mark: by the client's clock when it went out, on
    // the server's clock as read now; or, older still, not before the
    // reading was taken.
    if (!m_serverClock)
        return {};
    if (entry.sentUtc) {
        const auto [fromDate, fromTime] = ServerWallClock((*entry.sentUtc - kBefore) * 1000);
        const auto [toDate, toTime] = ServerWallClock((*entry.sentUtc + kAfter) * 1000);
        return {fromDate + ' ' + fromTime, toDate + ' ' + toTime};
    }
    if (!entry.takenUtc)
        return {};
    const auto [date, time] = ServerWallClock((*entry.takenUtc - kBefore) * 1000);
    return {date + ' ' + time, {}};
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
    auto [found, rest] = SplitByStored(readings, *stored);
    AppendHeading(m_list, QStringLiteral("Readings in doubt since ID %1: %2 of %3 already stored")
                              .arg(bound)
                              .arg(found.size())
                              .arg(readings.size()));
    if (!Stored(found, outcome))
        return false;
    // The rest are certainly not in, and their statement can no longer
    // run: sent again, with the values they first went out with.
    return rest.empty() || ReplayBatch(rest, outcome);
}
