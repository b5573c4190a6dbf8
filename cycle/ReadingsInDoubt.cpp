// Readings whose answer never came, settled by what the table holds.
#include "ReadingDelivery.h"

#include "NextCycle.h"
#include "ServerErrors.h"
#include "WallClock.h"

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
    const Clock::BootInstant since = m_clock.SinceBoot();
    const std::int64_t nowMs = m_clock.WallMilliseconds();
    // How long ago it went: on the time since boot where it went in this
    // boot, so a wall clock set meanwhile does not end the wait early.
    const auto sentAgoMs = [&](const JournalEntry& entry) {
        if (!since.boot.empty() && entry.sentBootMs && entry.sentBoot == QByteArrayView(since.boot))
            return since.ms - *entry.sentBootMs;
        return nowMs - *entry.sentUtc * 1000;
    };
    constexpr std::int64_t kMayRunMs = std::chrono::milliseconds(kWriteTimeLimit + kSendMargin).count();
    std::vector<std::uint64_t> recent;
    std::vector<std::uint64_t> past;
    std::optional<std::int64_t> sentStart;
    for (const JournalEntry& entry : readings) {
        if (entry.sentOnThread.value_or(0) == 0 || !entry.sentUtc)
            continue;
        if (sentAgoMs(entry) < kMayRunMs) {
            recent.push_back(*entry.sentOnThread);
        } else if (entry.sentServerStart) {
            past.push_back(*entry.sentOnThread);
            sentStart = entry.sentServerStart;
        }
    }
    // Sent on another server, whose statements cannot be seen from here:
    // waited for until the limit has passed, no longer.
    if (recent.empty() && (past.empty() || m_sentElsewhere))
        return false;
    if (m_sentElsewhere)
        return true;
    const std::optional<RecordTableClient::AtWork> atWork = m_table->ThreadsAtWork(recent, past);
    if (!atWork)
        return std::nullopt;
    if (atWork->recent)
        return true;
    // Its clock less its uptime moves by a second as either is read.
    return atWork->pastInsert && atWork->serverStart && sentStart &&
           std::abs(*atWork->serverStart - *sentStart) <= 2;
}

bool ReadingDelivery::SeeCertifiedWrites()
{
    // A row the cluster certified but this node has not applied yet would
    // otherwise be taken for missing and sent again.
    if (!m_seesCertifiedWrites)
        m_seesCertifiedWrites = m_table->SeeCertifiedWrites();
    return m_seesCertifiedWrites;
}

std::optional<std::vector<bool>> ReadingDelivery::StoredOf(std::uint64_t bound,
                                                           std::span<const JournalEntry> readings)
{
    const std::optional<std::vector<Row>> rows = m_table->RowsAbove(bound);
    if (!rows)
        return std::nullopt;
    return Match(*rows, readings);
}

std::vector<bool> ReadingDelivery::Match(std::span<const Row> rows,
                                         std::span<const JournalEntry> readings) const
{
    const std::vector<std::optional<std::size_t>> claimed = Claim(rows, readings);
    std::vector<bool> stored(readings.size(), false);
    for (std::size_t i = 0; i < readings.size(); ++i)
        stored[i] = claimed[i].has_value();
    return stored;
}

std::vector<std::optional<std::size_t>> ReadingDelivery::Claim(std::span<const Row> rows,
                                                               std::span<const JournalEntry> readings) const
{
    // Each row counts for one reading at most, whoever else writes the
    // table and however its IDs step. A reading that went out with its date
    // and time is the row that has them and its text.
    std::vector<std::optional<std::size_t>> stored(readings.size());
    std::vector<bool> claimed(rows.size(), false);
    // Rows and readings come in the order stored: the look starts past the
    // rows already claimed, so a year's backlog is matched in one pass, not
    // once per reading.
    std::size_t firstFree = 0;
    const auto claim = [&](const auto& matches) -> std::optional<std::size_t> {
        for (std::size_t r = firstFree; r < rows.size(); ++r) {
            if (!claimed[r] && matches(rows[r])) {
                claimed[r] = true;
                while (firstFree < rows.size() && claimed[firstFree])
                    ++firstFree;
                return r;
            }
        }
        return std::nullopt;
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
        // Named, not bound: clang 14 lets no lambda capture a structured
        // binding.
        const std::pair<QByteArray, QByteArray> window = entry.Held() ? HeldWindow(entry) : SentWindow(entry);
        const QByteArray& earliest = window.first;
        const QByteArray& latest = window.second;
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
    constexpr std::int64_t kAfter = kSendMargin.count() + 1;
    const std::optional<std::int64_t> clock = ParseWallClock(entry.sentServerClock.toStdString());
    if (!clock)
        return {entry.sentServerClock, entry.sentServerClock};
    return {entry.sentServerClock, WallClockText(*clock + kAfter)};
}

std::pair<QByteArray, QByteArray> ReadingDelivery::SentWindow(const JournalEntry& entry) const
{
    // From the server's clock read just before the mark: its statement
    // started after it, and at most the margin after the stamp; its
    // CURTIME() is that start, however long a lock then held it. Counted
    // from the mark alone, so no change of the server's offset since (a
    // change of summer time) can move it.
    constexpr std::int64_t kBefore = 2;
    constexpr std::int64_t kAfter = kSendMargin.count() + kWriteTimeLimit.count() + kSendMargin.count();
    if (!entry.sentServerClock.isEmpty()) {
        const std::optional<std::int64_t> clock = ParseWallClock(entry.sentServerClock.toStdString());
        if (!clock)
            return {entry.sentServerClock, entry.sentServerClock};
        return {WallClockText(*clock - kBefore), WallClockText(*clock + kAfter)};
    }
    // An older journal's mark: by the client's clock when it went out, on
    // the server's clock as read now; or, older still, not before the
    // reading was taken.
    if (!m_serverClock)
        return {};
    const auto at = [this](std::int64_t clientSeconds) {
        const auto [date, time] = ServerWallClock(clientSeconds * 1000);
        return date + ' ' + time;
    };
    if (entry.sentUtc)
        return {at(*entry.sentUtc - kBefore), at(*entry.sentUtc + kAfter)};
    if (!entry.takenUtc)
        return {};
    return {at(*entry.takenUtc - kBefore), {}};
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
        return Stop(
            running == true
                ? QStringLiteral("Readings in doubt since ID %1: the statement that sent them may still "
                                 "run on %2; they wait for the next cycle")
                      .arg(bound)
                      .arg(m_sentElsewhere ? QStringLiteral("the server it went to")
                                           : QStringLiteral("the server"))
                : ForNextCycle(m_table->ErrorText(), Waits::InDoubt));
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
