#include "RecordCache.h"

#include <exception>
#include <limits>
#include <utility>

namespace {

// The list of tables and the server's offset change seldom: read again
// every ten minutes, or when a client names a table the list lacks.
constexpr auto kListEvery = std::chrono::minutes(10);
// Names change seldom, and a new one should show soon.
constexpr auto kNameEvery = std::chrono::minutes(1);
// How often a stop cancels a read that is still connecting.
constexpr auto kCancelAgainEvery = std::chrono::milliseconds(50);

} // namespace

RecordCache::RecordCache(ConnectionParams params, QByteArray zoneId, Clock::duration period, Log log)
    : m_params(std::move(params))
    , m_zoneId(std::move(zoneId))
    , m_period(period)
    , m_log(std::move(log))
    , m_clock(m_zoneId)
    , m_reader([this] { ReaderLoop(); })
{
}

RecordCache::~RecordCache()
{
    std::unique_lock lock(m_lock);
    m_stopping = true;
    m_wake.notify_all();
    // A read waiting on a server that hangs is cut short; one still
    // connecting has no socket yet, so it is cut again until it ends.
    while (!m_readerDone) {
        m_cancel.Cancel();
        m_readDone.wait_for(lock, kCancelAgainEvery);
    }
    lock.unlock();
    m_reader.join();
}

std::variant<RecordCache::Listing, RecordCache::Failure> RecordCache::Tables()
{
    std::unique_lock lock(m_lock);
    WantRead({});
    if (!m_state.listed)
        WaitForRead(lock, [this] { return m_state.listed; });
    if (!m_state.listed)
        return m_state.failure.value_or(Failure{QString::fromLatin1(kNotYet)});
    // Every listed table not read yet comes in the next read, all in one.
    bool unread = false;
    for (const QString& table : m_state.tables) {
        if (!m_state.records.contains(table)) {
            m_state.asked.insert(table);
            unread = true;
        }
    }
    if (unread) {
        m_state.wanted = true;
        m_wake.notify_one();
    }
    return Listing{m_state.tables, m_state.readAt, m_state.failure ? m_state.failure->text : QString(),
                   m_state.downSince};
}

std::variant<RecordCache::Snapshot, RecordCache::Failure> RecordCache::Record(const QString& table)
{
    std::unique_lock lock(m_lock);
    WantRead(table);
    if (!m_state.records.contains(table) && m_state.asked.contains(table))
        WaitForRead(lock, [&] { return m_state.records.contains(table); });
    if (const auto found = m_state.records.find(table); found != m_state.records.end())
        return found->second;
    if (const auto apart = m_state.unreadable.find(table); apart != m_state.unreadable.end())
        return Failure{QStringLiteral("the table %1 cannot be read").arg(table)};
    if (m_state.failure)
        return *m_state.failure;
    if (m_state.asked.contains(table) || !m_state.listed)
        return Failure{QString::fromLatin1(kNotYet)};
    return Snapshot();
}

bool RecordCache::ReadDue(const QString& table, Clock::time_point now) const
{
    if (!m_state.everTried || now - m_state.triedAt >= m_period)
        return true;
    // A server that failed is asked again a period later, not sooner.
    if (m_state.failure)
        return false;
    if (table.isEmpty() || m_state.records.contains(table) || m_state.unreadable.contains(table))
        return false;
    // Listed and not read yet, or perhaps made since the list was read.
    return m_state.tables.contains(table) || now - m_state.listedAt >= m_period;
}

void RecordCache::WantRead(const QString& table)
{
    if (!ReadDue(table, Clock::now()))
        return;
    if (!table.isEmpty() && !m_state.records.contains(table))
        m_state.asked.insert(table);
    m_state.wanted = true;
    m_wake.notify_one();
}

void RecordCache::WaitForRead(std::unique_lock<std::mutex>& lock, const std::function<bool()>& answered)
{
    // The read that runs now may have started before this request: then
    // the next one answers it, unless this one already does.
    const std::uint64_t done = m_state.readsDone + (m_state.reading ? 2 : 1);
    m_readDone.wait_for(lock, kFirstWait,
                        [&] { return answered() || m_state.readsDone >= done || m_stopping; });
}

void RecordCache::ReaderLoop()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_state.wanted || m_stopping; });
        if (m_stopping)
            break;
        const Clock::time_point now = Clock::now();
        Plan plan;
        plan.refresh = !m_state.everTried || now - m_state.triedAt >= m_period;
        plan.asked = std::exchange(m_state.asked, {});
        plan.relist = !m_state.listed || now - m_state.listedAt >= kListEvery;
        plan.rename = plan.relist || now - m_state.namedAt >= kNameEvery;
        plan.alarmsAsked = plan.relist || m_state.alarmsAt == Clock::time_point{};
        plan.alarms = plan.alarmsAsked || now - m_state.alarmsAt >= kAlarmsEvery;
        for (const QString& table : plan.asked)
            plan.relist = plan.relist || !m_state.tables.contains(table);
        m_state.wanted = false;
        m_state.reading = true;
        lock.unlock();
        Read(plan);
        lock.lock();
        m_state.reading = false;
        ++m_state.readsDone;
        m_readDone.notify_all();
    }
    m_readerDone = true;
    m_readDone.notify_all();
}

void RecordCache::Read(const Plan& plan)
{
    Readings readings;
    {
        const std::lock_guard lock(m_lock);
        readings = {m_state.tables,
                    m_state.serverOffset,
                    m_state.records,
                    m_state.unreadable,
                    m_state.names,
                    m_state.alarms,
                    m_state.raised,
                    m_state.marks,
                    {},
                    {}};
    }
    // Whatever a read throws (out of memory, say), the reader goes on: the
    // request is answered as failed, and the next one tries again.
    try {
        // A connection the server dropped while it lay idle (its
        // wait_timeout, a restart) is made again once, at once.
        const bool reused = m_connection.IsOpen();
        Readings read = readings;
        std::optional<QString> error = ReadOn(plan, read);
        if (error && reused && !m_cancel.Cancelled()) {
            m_connection.Close();
            read = readings;
            Plan again = plan;
            again.relist = true;
            error = ReadOn(again, read);
        }
        if (error)
            return Fail(*error);
        Keep(plan, reused, std::move(read));
    } catch (const std::exception& error) {
        Fail(QStringLiteral("the record could not be read: %1").arg(QString::fromLocal8Bit(error.what())));
    }
}

void RecordCache::Keep(const Plan& plan, bool reused, Readings read)
{
    const std::lock_guard lock(m_lock);
    m_state.records = std::move(read.records);
    m_state.tables = std::move(read.tables);
    m_state.unreadable = std::move(read.unreadable);
    m_state.names = std::move(read.names);
    if (plan.rename)
        m_state.namedAt = Clock::now();
    m_state.alarms = std::move(read.alarms);
    m_state.raised = std::move(read.raised);
    m_state.marks = std::move(read.marks);
    if (plan.alarms)
        m_state.alarmsAt = Clock::now();
    m_state.serverOffset = read.serverOffset;
    m_state.failure.reset();
    m_state.readAt = QDateTime::currentDateTime();
    if (m_state.downSince.isValid() && m_log)
        m_log(QStringLiteral("the database answers again, after %1 s without")
                  .arg(m_state.downSince.secsTo(m_state.readAt)));
    m_state.downSince = {};
    if (plan.relist || !reused) {
        m_state.listed = true;
        m_state.listedAt = Clock::now();
    }
    if (plan.refresh) {
        m_state.everTried = true;
        m_state.triedAt = Clock::now();
    }
}

std::optional<QString> RecordCache::ReadOn(Plan plan, Readings& read)
{
    if (!m_connection.IsOpen()) {
        ++m_queries;
        if (!m_connection.Open(m_params))
            return m_connection.Error();
        plan.relist = true;
    }
    if (plan.relist) {
        m_queries += 2;
        read.serverOffset = m_connection.ServerOffset();
        const std::optional<QStringList> listed = m_connection.RecordTables();
        if (!listed)
            return m_connection.Error();
        read.tables = *listed;
        // A table set apart is tried again with each new list: its view or
        // its rights may have been mended.
        for (const auto& [table, why] : std::exchange(read.unreadable, {}))
            plan.asked.insert(table);
    }
    if (plan.refresh) {
        for (auto record = read.records.begin(); record != read.records.end();) {
            if (!read.tables.contains(record->first)) {
                record = read.records.erase(record); // dropped
                continue;
            }
            if (!Refresh(record->first, record->second, plan.relist, read))
                return m_connection.Error();
            ++record;
        }
    }
    for (const QString& table : plan.asked) {
        if (!read.tables.contains(table) || read.records.contains(table) || read.unreadable.contains(table))
            continue;
        Snapshot whole;
        if (!ReadWhole(table, read, whole))
            return m_connection.Error();
        if (whole)
            read.records.emplace(table, std::move(whole));
    }
    // What a refused table's read left behind is gone from the list.
    for (const auto& [table, why] : read.unreadable) {
        read.tables.removeAll(table);
        read.records.erase(table);
    }
    if (!ReadNames(plan, read) || !ReadAlarms(plan, read))
        return m_connection.Error();
    return std::nullopt;
}

bool RecordCache::ReadNames(const Plan& plan, Readings& read)
{
    std::erase_if(read.names, [&read](const auto& named) { return !read.records.contains(named.first); });
    for (const auto& [table, record] : read.records) {
        if (!SideDue(read, table, read.names.contains(table), plan.relist, read.namesMoved.contains(table),
                     plan.rename))
            continue;
        ++m_queries;
        if (!m_connection.ReadName(table, read.names[table]))
            return false;
    }
    return true;
}

bool RecordCache::ReadAlarms(const Plan& plan, Readings& read)
{
    std::erase_if(read.alarms, [&read](const auto& open) { return !read.records.contains(open.first); });
    std::erase_if(read.raised, [&read](const auto& raised) { return !read.records.contains(raised.first); });
    std::erase_if(read.marks, [&read](const auto& marks) { return !read.records.contains(marks.first); });
    for (const auto& [table, record] : read.records) {
        if (!SideDue(read, table, read.alarms.contains(table), plan.alarmsAsked,
                     read.alarmsMoved.contains(table), plan.alarms))
            continue;
        m_queries += 2;
        Raised& raised = read.raised[table];
        if (!m_connection.ReadAlarms(table, read.alarms[table]) ||
            !m_connection.ReadRaisedAlarms(table, raised.lastRow, raised.instants))
            return false;
    }
    return true;
}

void RecordCache::NoteMarks(const QString& table, const History& added, Readings& read)
{
    const SideMarks now{added.sideMarked, added.alarmsMark, added.namesMark};
    const auto before = read.marks.find(table);
    const bool first = before == read.marks.end();
    if (first || before->second.alarms != now.alarms)
        read.alarmsMoved.insert(table);
    if (first || before->second.names != now.names)
        read.namesMoved.insert(table);
    read.marks[table] = now;
}

bool RecordCache::SideDue(const Readings& read, const QString& table, bool known, bool asked, bool moved,
                          bool timed)
{
    const auto marks = read.marks.find(table);
    const bool told = marks != read.marks.end() && marks->second.told;
    return !known || asked || (told ? moved : timed);
}

void RecordCache::AlarmsChanged()
{
    const std::lock_guard lock(m_lock);
    m_state.alarmsAt = {};
    m_state.wanted = true;
    m_wake.notify_one();
}

std::vector<OpenAlarm> RecordCache::Alarms(const QString& table) const
{
    const std::lock_guard lock(m_lock);
    const auto found = m_state.alarms.find(table);
    return found != m_state.alarms.end() ? found->second : std::vector<OpenAlarm>{};
}

std::optional<std::vector<std::int64_t>> RecordCache::AlarmsRaised(const QString& table) const
{
    const std::lock_guard lock(m_lock);
    const auto found = m_state.raised.find(table);
    return found != m_state.raised.end() ? found->second.instants : std::nullopt;
}

ThermometerName RecordCache::Name(const QString& table) const
{
    const std::lock_guard lock(m_lock);
    const auto found = m_state.names.find(table);
    return found != m_state.names.end() ? found->second : ThermometerName{};
}

bool RecordCache::Refresh(const QString& table, Snapshot& known, bool relisted, Readings& read)
{
    // The rows after the last seen, and the table's highest ID: a highest
    // below the last seen is a record emptied, made again or restored, and
    // read again whole.
    const Period newer{.afterId = known->lastId,
                       .afterInstant = known->lastInstant.value_or(std::numeric_limits<std::int64_t>::min()),
                       .withHighestId = true,
                       .withCount = relisted,
                       .withSideMarks = true};
    History added;
    ++m_queries;
    if (!m_connection.ReadRows(newer, m_clock, table, added)) {
        if (!m_connection.LastErrorWasRefusal())
            return false;
        SetApart(table, read);
        return true;
    }
    NoteMarks(table, added, read);
    // Rows deleted anywhere show in the count, asked with each new list
    // only: on some engines it reads the whole table.
    const auto rowsKnown = static_cast<std::int64_t>(known->samples.size()) + known->unreadable;
    if ((added.highestId && *added.highestId < known->lastId) ||
        (added.rows &&
         *added.rows < rowsKnown + static_cast<std::int64_t>(added.samples.size()) + added.unreadable))
        return ReadWhole(table, read, known);
    // New rows, a new list, or thresholds recorded since.
    if (added.lastId > known->lastId || relisted || added.thresholds != known->thresholds) {
        auto followed =
            std::make_shared<History>(Followed(*known, added, std::numeric_limits<std::int64_t>::min()));
        followed->serverOffset = read.serverOffset;
        followed->tables = read.tables;
        known = std::move(followed);
    }
    return true;
}

bool RecordCache::ReadWhole(const QString& table, Readings& read, Snapshot& into)
{
    auto whole = std::make_shared<History>();
    ++m_queries;
    if (!m_connection.ReadRows({}, m_clock, table, *whole)) {
        if (!m_connection.LastErrorWasRefusal())
            return false;
        SetApart(table, read);
        return true;
    }
    whole->serverOffset = read.serverOffset;
    whole->tables = read.tables;
    into = std::move(whole);
    return true;
}

void RecordCache::SetApart(const QString& table, Readings& read)
{
    const QString why = m_connection.Error();
    read.unreadable.emplace(table, why);
    if (m_log)
        m_log(QStringLiteral("the table %1 is left out: %2").arg(table, why));
}

void RecordCache::Fail(const QString& why)
{
    // The next read starts on a new connection.
    m_connection.Close();
    const std::lock_guard lock(m_lock);
    // The server's own words, with its address, are for the log: a client
    // learns only that the database does not answer.
    if (!m_state.downSince.isValid()) {
        m_state.downSince = QDateTime::currentDateTime();
        if (m_log)
            m_log(QStringLiteral("the database does not answer: %1").arg(why));
    }
    m_state.failure = Failure{QString::fromLatin1(kNoAnswer)};
    m_state.everTried = true;
    m_state.triedAt = Clock::now();
}
