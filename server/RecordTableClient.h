#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// How long the server may work on a write. Shorter than the client waits
// for an answer (kReadWriteTimeout), so a write whose answer never came
// runs no more once this has passed since it went out.
inline constexpr std::chrono::seconds kWriteTimeLimit{20};
// The record's table as the delivery of readings speaks to it: each question
// it asks of the server and each INSERT it sends, named for what it is for.
// The real one (MySqlRecordTable) writes the SQL and calls the client
// library; a test scripts the answers. It knows nothing of journals.
class RecordTableClient {
public:
    // The highest ID in the table (0 with no table yet), with the server's
    // clock (yyyy-MM-dd HH:mm:ss) and start (seconds since the epoch) read
    // in the same statement.
    struct Bound {
        std::uint64_t id = 0;
        QByteArray serverClock;
        std::optional<std::int64_t> serverStart;
    };
    // What the server shows of the threads earlier statements went out on.
    struct AtWork {
        // One of the recent threads is at work on anything.
        bool recent = false;
        // One of the older ones is at work on an INSERT into the table.
        bool pastInsert = false;
        std::optional<std::int64_t> serverStart;
    };
    // A row of the record as a reading is known by.
    struct Row {
        QByteArray wallClock; // yyyy-MM-dd HH:mm:ss
        QString temperature;
        std::uint64_t id = 0;
    };
    // A reading as it goes in with a date and time of its own.
    struct Values {
        QByteArray date; // yyyy-MM-dd
        QByteArray time; // HH:mm:ss
        QString temperature;
    };

    virtual ~RecordTableClient() = default;

    // The table's name, as operators are told it.
    [[nodiscard]] virtual const QString& Name() const = 0;

    // Puts the session's writes under kWriteTimeLimit, so a write whose
    // answer never came runs no more once the limit has passed.
    virtual bool LimitWrites() = 0;
    // A statement of many rows fails at the first row the server refuses,
    // rather than storing a truncated value there and going on.
    virtual bool StrictInserts() = 0;
    // On a Galera node, reads wait until the node has applied every write
    // the cluster certified before them; nothing to do elsewhere.
    virtual bool SeeCertifiedWrites() = 0;

    [[nodiscard]] virtual std::optional<Bound> HighestId() = 0;
    // The server's wall clock now, as a plain date and time, in ms since
    // the epoch.
    [[nodiscard]] virtual std::optional<std::int64_t> ServerClockMs() = 0;
    [[nodiscard]] virtual std::optional<AtWork> ThreadsAtWork(std::span<const std::uint64_t> recent,
                                                              std::span<const std::uint64_t> past) = 0;
    // The rows above an ID, in ID order.
    [[nodiscard]] virtual std::optional<std::vector<Row>> RowsAbove(std::uint64_t id) = 0;
    // Up to count rows below an ID (or from the newest), newest first; none
    // where the table does not exist.
    [[nodiscard]] virtual std::optional<std::vector<Row>> RowsBelow(std::optional<std::uint64_t> id,
                                                                    int count) = 0;

    // The cycle's own reading, dated by the server's clock as it runs;
    // listed.
    virtual bool InsertNow(const QString& temperature) = 0;
    // Readings with their own date and time, in one statement; listed when
    // it is one reading.
    virtual bool Insert(std::span<const Values> readings) = 0;
    // What the last INSERT stored, and whether the server warned of it.
    [[nodiscard]] virtual std::uint64_t RowsStored() const = 0;
    [[nodiscard]] virtual bool Warned() const = 0;

    // Why the last call failed: the server's error number (see
    // ServerErrors.h), 0 when it did not, and its text.
    [[nodiscard]] virtual unsigned int ErrorNumber() const = 0;
    [[nodiscard]] virtual QString ErrorText() const = 0;

    // The session's thread on the server, which the process list shows.
    [[nodiscard]] virtual std::uint64_t ThreadId() const = 0;
    // Where the last write lies in the replication stream; empty where the
    // server does not say.
    [[nodiscard]] virtual QByteArray LastWriteGtid() const = 0;
    // Whether the server holds that write; nothing when it cannot say.
    [[nodiscard]] virtual std::optional<bool> HoldsWrite(const QByteArray& gtid) = 0;
};
