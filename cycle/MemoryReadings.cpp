/*
 * Holds readings in a numbered queue guarded by one mutex. Callers get copies and report back by
 * number through Update, Refuse and Remove, so they keep no pointer into the queue, and a number
 * dropped meanwhile is simply passed over.
 */
#include "MemoryReadings.h"

#include <algorithm>

std::size_t MemoryReadings::CapacityFor(std::chrono::seconds interval)
{
    constexpr std::chrono::seconds kWeek = std::chrono::days(7);
    // At least 1 s, so a zero interval does not divide by zero. The division rounds up: 300 s
    // gives 2016 readings, 1000 s gives 605 rather than 604.
    const auto every = std::max<std::int64_t>(interval.count(), 1);
    return static_cast<std::size_t>((kWeek.count() + every - 1) / every);
}

MemoryReadings::MemoryReadings(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity, 1))
{
}

void MemoryReadings::SetCapacity(std::size_t capacity)
{
    const std::lock_guard lock(m_mutex);
    // Drops nothing by itself; the next Add brings the queue within the new limit.
    m_capacity = std::max<std::size_t>(capacity, 1);
}

std::size_t MemoryReadings::Capacity() const
{
    const std::lock_guard lock(m_mutex);
    return m_capacity;
}

MemoryReadings::Added MemoryReadings::Add(const Reading& reading, const QString& journal,
                                          const QString& servers, const QString& why)
{
    JournalEntry entry = JournalEntry::Waiting(reading, servers);
    const std::lock_guard lock(m_mutex);
    Added added;
    // A loop, as the capacity may have shrunk: with 10 held and room for 3, 8 go and the new one
    // makes 3.
    while (m_held.size() >= m_capacity) {
        m_held.pop_front();
        ++added.droppedOldest;
    }
    // Numbers are not reused, so an old one cannot hit a newer reading.
    entry.number = ++m_lastNumber;
    added.number = entry.number;
    m_held.push_back({std::move(entry), journal, false});
    m_why = why;
    return added;
}

std::vector<JournalEntry> MemoryReadings::Entries(const QString& journal, bool withRefused) const
{
    // Locks here, so All and Sendable must not: the mutex is not recursive.
    const std::lock_guard lock(m_mutex);
    std::vector<JournalEntry> entries;
    for (const Held& held : m_held) {
        if (held.journal == journal && (withRefused || !held.refused))
            entries.push_back(held.entry);
    }
    return entries;
}

std::vector<JournalEntry> MemoryReadings::All(const QString& journal) const { return Entries(journal, true); }

std::vector<JournalEntry> MemoryReadings::Sendable(const QString& journal) const
{
    return Entries(journal, false);
}

std::size_t MemoryReadings::Count() const
{
    const std::lock_guard lock(m_mutex);
    return m_held.size();
}

QString MemoryReadings::Why() const
{
    const std::lock_guard lock(m_mutex);
    return m_why;
}

// The caller must hold the mutex, and use the pointer only while it does.
MemoryReadings::Held* MemoryReadings::Find(std::int64_t number)
{
    const auto found =
        std::ranges::find_if(m_held, [number](const Held& held) { return held.entry.number == number; });
    return found == m_held.end() ? nullptr : &*found;
}

void MemoryReadings::Update(const JournalEntry& entry)
{
    const std::lock_guard lock(m_mutex);
    // Only the entry is replaced; the journal path and the refused flag stay.
    if (Held* held = Find(entry.number))
        held->entry = entry;
}

void MemoryReadings::Refuse(std::int64_t number)
{
    const std::lock_guard lock(m_mutex);
    if (Held* held = Find(number))
        held->refused = true;
}

void MemoryReadings::Remove(std::span<const std::int64_t> numbers)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_held, [numbers](const Held& held) {
        return std::ranges::find(numbers, held.entry.number) != numbers.end();
    });
}
