#pragma once

#include "AlarmTable.h"
#include "HistoryData.h"
#include "RecordConnection.h"
#include "ZoneClock.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

// The record as the web server has read it: every table a client asked for
// kept whole in memory, and the new rows (ID above the last seen) fetched at
// most once a period for all clients together, on one connection. Many open
// pages cost the server one query per table and period, not one per page.
//
// One thread of its own reads; the HTTP threads never wait on the server
// for what has been read before: they answer from the last read, which says
// how old it is and why a newer one failed. Only a table never read yet is
// waited for, and at most kFirstWait.
class RecordCache {
public:
    using Clock = std::chrono::steady_clock;
    // One table's readings as of one read; never changed once made, so a
    // request keeps its own while the next read makes another.
    using Snapshot = std::shared_ptr<const History>;
    // Why nothing can be answered: the server's error, or that it has not
    // answered in time.
    struct Failure {
        QString text;
    };
    // What a client is told, in words for the public: never a host, a port
    // or the server's own message.
    static constexpr const char* kNoAnswer = "the database does not answer";
    static constexpr const char* kNotYet = "the database has not answered yet";
    // The tables that can be read, and how current that is.
    struct Listing {
        QStringList tables;
        // When the last read that reached the server ended; invalid before.
        QDateTime readAt;
        // Why the reads since then failed; empty while they do not.
        QString error;
        // When they began to fail; invalid while they do not.
        QDateTime downSince;
    };
    // How long a request waits for a table never read, or for the first
    // list, before it is answered 503.
    static constexpr std::chrono::seconds kFirstWait{3};
    // Where the cache says what it leaves out, and why (one line each time).
    using Log = std::function<void(const QString& line)>;

    RecordCache(ConnectionParams params, QByteArray zoneId, Clock::duration period = std::chrono::seconds(5),
                Log log = {});
    ~RecordCache();
    RecordCache(const RecordCache&) = delete;
    RecordCache& operator=(const RecordCache&) = delete;

    // The database's record tables that can be read.
    [[nodiscard]] std::variant<Listing, Failure> Tables();
    // A table's readings; nothing when the database has no record table of
    // that name.
    [[nodiscard]] std::variant<Snapshot, Failure> Record(const QString& table);
    [[nodiscard]] const QByteArray& ZoneId() const { return m_zoneId; }
    // How often the server is read at most: what is served may be so old.
    [[nodiscard]] Clock::duration ReadPeriod() const { return m_period; }
    // What people call the thermometer of a table read, as its record
    // names it (read again when its names table gains a row, or every
    // minute where the server cannot tell); none before it is read.
    [[nodiscard]] ThermometerName Name(const QString& table) const;
    // The open alarms of a table read, as its alarm table holds them (read
    // again when the table gains a row, or every kAlarmsEvery where the
    // server cannot tell); none before they are read.
    static constexpr auto kAlarmsEvery = std::chrono::seconds(15);
    [[nodiscard]] std::vector<OpenAlarm> Alarms(const QString& table) const;
    // The alarms read again at once: the page has just changed them.
    void AlarmsChanged();
    // When each of a table's alarms was raised, in time order, read with
    // them; nothing where they cannot be read.
    [[nodiscard]] std::optional<std::vector<std::int64_t>> AlarmsRaised(const QString& table) const;
    // Statements sent to the server so far.
    [[nodiscard]] std::uint64_t Queries() const { return m_queries; }

private:
    // The alarms raised so far, read on from the last row known.
    struct Raised {
        std::int64_t lastRow = 0;
        std::optional<std::vector<std::int64_t>> instants;
    };
    // The alarms and names tables' next IDs as the record's last read told
    // them (told: the server does); each is read again when its mark moves,
    // or on a clock where none is told.
    struct SideMarks {
        bool told = false;
        std::optional<std::int64_t> alarms;
        std::optional<std::int64_t> names;
    };
    // What the reads left; guarded by m_lock.
    struct State {
        QStringList tables;
        std::optional<int> serverOffset;
        std::map<QString, Snapshot> records;
        std::map<QString, ThermometerName> names;
        Clock::time_point namedAt;
        std::map<QString, std::vector<OpenAlarm>> alarms;
        std::map<QString, Raised> raised;
        std::map<QString, SideMarks> marks;
        Clock::time_point alarmsAt;
        // Tables with a record's columns that cannot be read, and why.
        std::map<QString, QString> unreadable;
        std::optional<Failure> failure;
        QDateTime readAt;
        QDateTime downSince;
        Clock::time_point triedAt;
        Clock::time_point listedAt;
        bool listed = false;
        bool everTried = false;
        // Reads ended so far, and whether one runs or is wanted.
        std::uint64_t readsDone = 0;
        bool reading = false;
        bool wanted = false;
        // Tables asked for that the next read adds.
        std::set<QString> asked;
    };
    // What a read starts from and leaves.
    struct Readings {
        QStringList tables;
        std::optional<int> serverOffset;
        std::map<QString, Snapshot> records;
        std::map<QString, QString> unreadable;
        std::map<QString, ThermometerName> names;
        std::map<QString, std::vector<OpenAlarm>> alarms;
        std::map<QString, Raised> raised;
        std::map<QString, SideMarks> marks;
        // This read's: the tables whose marks moved.
        std::set<QString> alarmsMoved;
        std::set<QString> namesMoved;
    };
    struct Plan {
        bool refresh = false;
        bool relist = false;
        // Due on the clock, and asked for whatever the marks say.
        bool rename = false;
        bool alarms = false;
        bool alarmsAsked = false;
        std::set<QString> asked;
    };

    // Asks the reader for a read when one is due for this table (empty:
    // for the list alone).
    void WantRead(const QString& table);
    [[nodiscard]] bool ReadDue(const QString& table, Clock::time_point now) const;
    // Waits at most kFirstWait until answered, or a read that starts
    // after this call has ended.
    void WaitForRead(std::unique_lock<std::mutex>& lock, const std::function<bool()>& answered);
    void ReaderLoop();
    // The read itself, off the lock, on the reader's thread.
    void Read(const Plan& plan);
    // What a read that reached the server left, kept for the requests.
    void Keep(const Plan& plan, bool reused, Readings read);
    // The statements of a read on the connection (opened first when it is
    // not); the server's error when the connection failed. A table the
    // server refuses to read is set apart in read.unreadable.
    [[nodiscard]] std::optional<QString> ReadOn(Plan plan, Readings& read);
    // A table's rows after those known; false when the connection failed.
    [[nodiscard]] bool Refresh(const QString& table, Snapshot& known, bool relisted, Readings& read);
    // A table read whole, into the snapshot given (left alone when the
    // server refuses the table); false when the connection failed.
    [[nodiscard]] bool ReadWhole(const QString& table, Readings& read, Snapshot& into);
    // The names of the tables read: those not known yet, or those due;
    // false when the connection failed.
    [[nodiscard]] bool ReadNames(const Plan& plan, Readings& read);
    // The open alarms of the tables read, when due or not known yet.
    [[nodiscard]] bool ReadAlarms(const Plan& plan, Readings& read);
    // The side tables' marks a table's read told, and which moved.
    static void NoteMarks(const QString& table, const History& added, Readings& read);
    // Whether a side table is read again: not known yet, asked for, its
    // mark moved, or due on the clock where no mark is told.
    [[nodiscard]] static bool SideDue(const Readings& read, const QString& table, bool known, bool asked,
                                      bool moved, bool timed);
    // Sets a table the server refused apart, with one line in the log.
    void SetApart(const QString& table, Readings& read);
    // A read that failed, and the server's words why (logged once as the
    // outage begins).
    void Fail(const QString& why);

    const ConnectionParams m_params;
    const QByteArray m_zoneId;
    const Clock::duration m_period;
    const Log m_log;
    std::atomic<std::uint64_t> m_queries{0};

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_readDone;
    State m_state;
    bool m_stopping = false;

    // The reading thread's own; the cancel ends its wait on a server that
    // hangs when the program stops.
    ServerCancel m_cancel;
    RecordConnection m_connection{&m_cancel};
    ZoneClock m_clock;
    bool m_readerDone = false; // guarded by m_lock
    std::thread m_reader;
};
