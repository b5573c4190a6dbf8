#include "RecordCache.h"

#include <utility>

namespace {

// The list of tables and the server's offset change seldom: read again
// every ten minutes, or when a client names a table the list lacks.
constexpr auto kListEvery = std::chrono::minutes(10);

} // namespace

RecordCache::RecordCache(ConnectionParams params, QByteArray zoneId, Clock::duration period)
    : m_params(std::move(params))
    , m_zoneId(std::move(zoneId))
    , m_period(period)
    , m_clock(m_zoneId)
{
}

RecordCache::~RecordCache() = default;

std::variant<QStringList, RecordCache::Failure> RecordCache::Tables()
{
    std::unique_lock lock(m_lock);
    Settle(lock, {});
    if (m_state.failure)
        return *m_state.failure;
    return m_state.tables;
}

std::variant<RecordCache::Snapshot, RecordCache::Failure> RecordCache::Record(const QString& table)
{
    std::unique_lock lock(m_lock);
    Settle(lock, table);
    if (m_state.failure)
        return *m_state.failure;
    const auto found = m_state.records.find(table);
    return found != m_state.records.end() ? found->second : Snapshot();
}

bool RecordCache::ReadDue(const QString& table, Clock::time_point now) const
{
    if (!m_state.everRead || now - m_state.readAt >= m_period)
        return true;
    // A server that failed is asked again a period later, not sooner.
    if (m_state.failure)
        return false;
    if (table.isEmpty() || m_state.records.contains(table))
        return false;
    // Listed and not read yet, or perhaps made since the list was read.
    return m_state.tables.contains(table) || now - m_state.listedAt >= m_period;
}

void RecordCache::Settle(std::unique_lock<std::mutex>& lock, const QString& table)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (!ReadDue(table, now))
            return;
        if (m_state.reading) {
            // Readings a period old do while the next read runs.
            if (!m_state.failure && m_state.records.contains(table))
                return;
            m_readDone.wait(lock);
            continue;
        }
        const bool refresh = !m_state.everRead || now - m_state.readAt >= m_period;
        const bool relist = !m_state.listed || now - m_state.listedAt >= kListEvery ||
                            (!table.isEmpty() && !m_state.tables.contains(table));
        m_state.reading = true;
        lock.unlock();
        Read(table, refresh, relist);
        lock.lock();
        m_state.reading = false;
        m_readDone.notify_all();
        // What this read left is the answer, even a failure: never a
        // second read for one request.
        return;
    }
}

void RecordCache::Read(const QString& table, bool refresh, bool relist)
{
    Readings readings;
    {
        const std::lock_guard lock(m_lock);
        readings = {m_state.tables, m_state.serverOffset, m_state.records};
    }
    // A connection the server dropped while it lay idle (its wait_timeout,
    // a restart) is made again once, at once.
    const bool reused = m_connection.IsOpen();
    Readings read = readings;
    std::optional<QString> error = ReadOn(table, refresh, relist, read);
    if (error && reused) {
        m_connection.Close();
        read = readings;
        error = ReadOn(table, refresh, true, read);
    }
    if (error)
        return Fail(*error);
    const Clock::time_point now = Clock::now();
    const std::lock_guard lock(m_lock);
    m_state.records = std::move(read.records);
    m_state.tables = std::move(read.tables);
    m_state.serverOffset = read.serverOffset;
    m_state.failure.reset();
    if (relist || !reused) {
        m_state.listed = true;
        m_state.listedAt = now;
    }
    if (refresh) {
        m_state.everRead = true;
        m_state.readAt = now;
    }
}

std::optional<QString> RecordCache::ReadOn(const QString& table, bool refresh, bool relist, Readings& read)
{
    if (!m_connection.IsOpen()) {
        ++m_queries;
        if (!m_connection.Open(m_params))
            return m_connection.Error();
        relist = true;
    }
    if (relist) {
        m_queries += 2;
        read.serverOffset = m_connection.ServerOffset();
        const std::optional<QStringList> listed = m_connection.RecordTables();
        if (!listed)
            return m_connection.Error();
        read.tables = *listed;
    }
    if (refresh) {
        for (auto record = read.records.begin(); record != read.records.end();) {
            if (!read.tables.contains(record->first)) {
                record = read.records.erase(record); // dropped
                continue;
            }
            const History& known = *record->second;
            const Period newer{.afterId = known.lastId,
                               .afterInstant =
                                   known.lastInstant.value_or(std::numeric_limits<std::int64_t>::min())};
            History added;
            ++m_queries;
            if (!m_connection.ReadRows(newer, m_clock, record->first, added))
                return m_connection.Error();
            if (added.lastId > known.lastId || relist) {
                auto followed = std::make_shared<History>(
                    Followed(known, added, std::numeric_limits<std::int64_t>::min()));
                followed->serverOffset = read.serverOffset;
                followed->tables = read.tables;
                record->second = std::move(followed);
            }
            ++record;
        }
    }
    if (!table.isEmpty() && read.tables.contains(table) && !read.records.contains(table)) {
        auto whole = std::make_shared<History>();
        ++m_queries;
        if (!m_connection.ReadRows({}, m_clock, table, *whole))
            return m_connection.Error();
        whole->serverOffset = read.serverOffset;
        whole->tables = read.tables;
        read.records.emplace(table, std::move(whole));
    }
    return std::nullopt;
}

void RecordCache::Fail(const QString& text)
{
    // The next read starts on a new connection.
    m_connection.Close();
    const std::lock_guard lock(m_lock);
    m_state.failure = Failure{text};
    m_state.everRead = true;
    m_state.readAt = Clock::now();
}
