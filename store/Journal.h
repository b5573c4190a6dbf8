#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A temperature taken for the record: the client's clock when it was taken
// and the text exactly as it goes into the table.
struct Reading {
    QDateTime taken;
    QString temperature;
};

// A reading the server has not confirmed yet.
struct JournalEntry {
    std::int64_t number = 0;
    QString date; // yyyy-MM-dd, the client's date when taken
    QString time; // HH:mm:ss
    QString temperature;
    // An INSERT for it went out and its answer never came back: the row may
    // be in the table, and if so its ID is above this one.
    std::optional<std::uint64_t> sentAfterId;
};

struct JournalContents {
    std::vector<JournalEntry> pending; // oldest first
    int damagedLines = 0;              // skipped: garbage, or a torn last line
    std::int64_t lastNumber = 0;
};

// Where readings wait until the server has them: one file per server (host
// and database), owner-only, in the folder given. Each line is one event:
//   R <n> <date> <time> <temperature>   a reading was taken
//   S <n> <id>                          its INSERT is about to go out
//   F <n>                               the server refused it: not stored
//   D <n>                               the server has it
// so a reading is appended once and never rewritten while a cycle runs. The
// file is rewritten with only what is still pending once it has grown, or
// when a reading is kept behind damaged lines.
// Every call opens and closes the file under one lock for the process, so
// the window's thread may keep a reading while a cycle runs on the worker.
class Journal {
public:
    // A year of five-minute readings; past that the oldest are dropped.
    static constexpr std::size_t kCapacity = 105120;

    Journal(const QString& directory, const QString& host, const QString& database);

    [[nodiscard]] const QString& Path() const { return m_path; }
    // Why the last call failed, for the activity list.
    [[nodiscard]] const QString& Error() const { return m_error; }

    struct KeepOutcome {
        std::optional<std::int64_t> number; // nothing: the reading could not be kept
        int droppedOldest = 0;              // to stay within the capacity
        int damagedLines = 0;               // found and tidied away
        std::size_t waitingBefore = 0;      // readings already waiting
    };
    // Appends the reading and flushes it to disk.
    [[nodiscard]] KeepOutcome Keep(const Reading& reading);

    [[nodiscard]] std::optional<JournalContents> Load();

    bool MarkSending(std::int64_t number, std::uint64_t afterId);
    bool MarkRefused(std::int64_t number);
    bool MarkStored(std::int64_t number);

    // Rewrites the file with the pending readings alone once it has grown.
    bool Tidy();

private:
    bool AppendLine(const QByteArray& line, bool flushToDisk);
    [[nodiscard]] std::optional<JournalContents> LoadLocked();
    bool RewriteLocked(const std::vector<JournalEntry>& pending);
    bool EnsureDirectory();
    void SyncFolder() const;

    QString m_directory;
    QString m_path;
    QByteArray m_header;
    QString m_error;
};

// The journal folder: $VORLANE_JOURNAL_DIR when set, else the program's
// local application data folder.
[[nodiscard]] QString JournalDirectory();
