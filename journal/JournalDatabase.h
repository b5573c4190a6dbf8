#pragma once

#include "JournalDestination.h"
#include "Sqlite.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <memory>
#include <mutex>

// The one connection a process keeps open to a journal's database, shared
// by every Journal made for that file; its mutex is held for each
// transaction, so the window's thread and a cycle never interleave theirs.
// Other processes are kept apart by SQLite's own locks.
class JournalDatabase {
public:
    // The schema this program writes, and the newest it reads.
    static constexpr int kVersion = 1;
    // How long a transaction waits for another process's to end.
    static constexpr int kBusyMilliseconds = 10000;

    // The connection to files.database, opened when first asked for, and
    // again when the file at that name is no longer the one it has open (a
    // journal removed or replaced by hand). At opening: made owner-only,
    // checked, moved aside and salvaged when damaged, and a text journal of
    // an earlier version taken in. Nothing, with error, when it cannot be.
    [[nodiscard]] static std::shared_ptr<JournalDatabase> Of(const JournalFiles& files,
                                                             const QString& description, QString& error);

    // The database at path as it is, read-only, for a person to look at:
    // nothing is made, checked or taken in, and the connection is not kept.
    [[nodiscard]] static std::shared_ptr<JournalDatabase> OpenToRead(const QString& path, QString& error);

    // Makes the folder (owner-only) when missing, and refuses one that
    // others could write to: they could plant a link at a name SQLite opens
    // without looking (the -wal and -shm files).
    [[nodiscard]] static bool PrepareFolder(const QString& folder, QString& error);

    // Made by Of() alone.
    struct Key {
        explicit Key() = default;
    };
    explicit JournalDatabase(Key /*unused*/) {}
    JournalDatabase(const JournalDatabase&) = delete;
    JournalDatabase& operator=(const JournalDatabase&) = delete;
    ~JournalDatabase() = default;

    [[nodiscard]] std::mutex& Mutex() { return m_mutex; }
    [[nodiscard]] sqlite3* Handle() const { return m_db.get(); }
    // Under Mutex() only.
    [[nodiscard]] Statement& Get(const char* sql) { return m_statements.Get(m_db.get(), sql); }
    [[nodiscard]] Transaction Begin(Transaction::Kind kind) { return {m_db.get(), kind, &m_statements}; }
    // Whether the readings keep where they were taken on the time since
    // boot: every file this program opens to write, not always one opened
    // to read.
    [[nodiscard]] bool HasBootColumns();
    // Whether the next commits reach the disk before they return (FULL) or
    // may be lost to a power cut (NORMAL); between transactions only.
    [[nodiscard]] bool SetDurable(bool durable);
    // What opening found that the operator should know (a damaged file
    // moved aside, a text journal taken in), once.
    [[nodiscard]] QStringList TakeNotices();

private:
    [[nodiscard]] static std::shared_ptr<JournalDatabase> Open(const JournalFiles& files,
                                                               const QString& description, QString& error);
    [[nodiscard]] bool Connect(const QString& path, int flags, QString& error);
    enum class Check { Sound, Damaged, Newer, Failed };
    [[nodiscard]] Check Prepare(const QString& description, QString& error);
    // The last error was another connection's lock.
    [[nodiscard]] bool Busy() const;
    // Damaged when the last error says the file is, else Failed.
    [[nodiscard]] Check Failure(QString& error) const;
    [[nodiscard]] bool CreateSchema(const QString& description);
    [[nodiscard]] bool AddBootColumns();
    // Runs a schema of tables or indexes that came after the first files,
    // unless the newest thing it makes is there already.
    [[nodiscard]] bool AddInPlace(const char* newest, const char* schema);
    // The indexes the counts of each cycle read (see JournalSchema.cpp).
    [[nodiscard]] bool AddReadingIndexes();
    // The seal's tables (see JournalSeal.cpp), added to a file made before them.
    [[nodiscard]] bool AddSealTables();
    // The alarms' tables (see JournalAlarms.cpp), likewise.
    [[nodiscard]] bool AddAlarmTables();
    // Moves a damaged file aside and takes what can be read of it into a
    // new one.
    [[nodiscard]] bool Recover(const JournalFiles& files, const QString& description, const QString& why,
                               QString& error);
    [[nodiscard]] bool StillAt(const QString& path) const;

    SqliteHandle m_db;
    StatementCache m_statements;
    std::mutex m_mutex;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    int m_durable = -1;     // unknown
    int m_bootColumns = -1; // unknown
    QStringList m_notices;
};

// What of a damaged journal can be read, copied row by row into a sound one;
// the number of readings (waiting, held and set aside) copied.
[[nodiscard]] int SalvageJournal(sqlite3* from, sqlite3* to);

// Takes in the text journal an earlier version kept at path, once, then
// renames it "….imported"; the notice for the operator, empty when there
// is none.
[[nodiscard]] QString ImportTextJournal(JournalDatabase& database, const QString& path);
