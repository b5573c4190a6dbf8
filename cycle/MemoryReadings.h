#pragma once

#include "JournalEntry.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

// Readings the journal could not keep (its disk full, its folder read-only,
// a file of a newer version it leaves alone), held by the program until the
// journal can take them or a server stores them: lost only if the program
// stops meanwhile. In the order kept; past the capacity the oldest go. One
// per program, shared by its cycles and by the thread that keeps a reading
// while a cycle runs.
class MemoryReadings {
public:
    // A week of readings at the interval, so a journal that fails on a
    // Friday night loses nothing by the next weekend.
    [[nodiscard]] static std::size_t CapacityFor(std::chrono::seconds interval);

    explicit MemoryReadings(std::size_t capacity = CapacityFor(std::chrono::minutes(5)));
    void SetCapacity(std::size_t capacity);
    [[nodiscard]] std::size_t Capacity() const;

    struct Added {
        std::int64_t number = 0;
        std::size_t droppedOldest = 0;
    };
    // Holds the reading the journal at journal (its path) could not keep,
    // taken for the servers given; why: the journal's failure, in the
    // operator's words.
    Added Add(const Reading& reading, const QString& journal, const QString& servers, const QString& why);

    // Every reading held for that journal, in order, marks and all.
    [[nodiscard]] std::vector<JournalEntry> All(const QString& journal) const;
    // Those that may go to a server: not one the server refused for its
    // value, which waits for the journal to set it aside.
    [[nodiscard]] std::vector<JournalEntry> Sendable(const QString& journal) const;
    [[nodiscard]] std::size_t Count() const;
    // Why the journal could not keep the newest.
    [[nodiscard]] QString Why() const;

    // Replaces a reading by its copy (its mark before it goes out, or the
    // mark cleared); one no longer held is left alone.
    void Update(const JournalEntry& entry);
    // The server refused the reading for its value.
    void Refuse(std::int64_t number);
    // Stored on a server, or taken by the journal.
    void Remove(std::span<const std::int64_t> numbers);

private:
    struct Held {
        JournalEntry entry;
        QString journal;
        bool refused = false;
    };
    [[nodiscard]] std::vector<JournalEntry> Entries(const QString& journal, bool withRefused) const;
    Held* Find(std::int64_t number);

    mutable std::mutex m_mutex;
    std::deque<Held> m_held;
    std::size_t m_capacity;
    std::int64_t m_lastNumber = 0;
    QString m_why;
};
