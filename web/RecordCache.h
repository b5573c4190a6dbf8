#pragma once

#include "HistoryData.h"
#include "RecordConnection.h"
#include "ZoneClock.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

// The record as the web server has read it: every table a client asked for
// kept whole in memory, and the new rows (ID above the last seen) fetched at
// most once a period for all clients together, on one connection. Many open
// pages cost the server one query per table and period, not one per page.
// Shared by the HTTP threads.
class RecordCache {
public:
    using Clock = std::chrono::steady_clock;
    // One table's readings as of one read; never changed once made, so a
    // request keeps its own while the next read makes another.
    using Snapshot = std::shared_ptr<const History>;
    // The server's error text when it could not be read.
    struct Failure {
        QString text;
    };

    RecordCache(ConnectionParams params, QByteArray zoneId, Clock::duration period = std::chrono::seconds(5));
    ~RecordCache();
    RecordCache(const RecordCache&) = delete;
    RecordCache& operator=(const RecordCache&) = delete;

    // The database's record tables.
    [[nodiscard]] std::variant<QStringList, Failure> Tables();
    // A table's readings; nothing when the database has no record table of
    // that name.
    [[nodiscard]] std::variant<Snapshot, Failure> Record(const QString& table);
    [[nodiscard]] const QByteArray& ZoneId() const { return m_zoneId; }
    // Statements sent to the server so far.
    [[nodiscard]] std::uint64_t Queries() const { return m_queries; }

private:
    // What the last read left; guarded by m_lock.
    struct State {
        QStringList tables;
        std::optional<int> serverOffset;
        std::map<QString, Snapshot> records;
        std::optional<Failure> failure;
        Clock::time_point readAt;
        Clock::time_point listedAt;
        bool listed = false;
        bool everRead = false;
        bool reading = false;
    };
    // Whether a read is due for this table (empty: for the list alone).
    [[nodiscard]] bool ReadDue(const QString& table, Clock::time_point now) const;
    // Waits for the read due, or makes it: one thread reads, the others wait
    // for it or, when they have a table's earlier readings, use them.
    void Settle(std::unique_lock<std::mutex>& lock, const QString& table);
    // What a read starts from and leaves.
    struct Readings {
        QStringList tables;
        std::optional<int> serverOffset;
        std::map<QString, Snapshot> records;
    };
    // The read itself, off the lock; only one thread at a time.
    void Read(const QString& table, bool refresh, bool relist);
    // The statements of a read on the connection (opened first when it is
    // not); the server's error when one failed.
    [[nodiscard]] std::optional<QString> ReadOn(const QString& table, bool refresh, bool relist,
                                                Readings& read);
    void Fail(const QString& text);

    const ConnectionParams m_params;
    const QByteArray m_zoneId;
    const Clock::duration m_period;
    std::atomic<std::uint64_t> m_queries{0};

    std::mutex m_lock;
    std::condition_variable m_readDone;
    State m_state;

    // The reading thread's own.
    RecordConnection m_connection;
    ZoneClock m_clock;
};
