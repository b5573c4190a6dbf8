#pragma once

#include "ActivityList.h"
#include "CycleOutcome.h"
#include "Journal.h"
#include "RecordTable.h"
#include "ServerCancel.h"
#include "ServerConnection.h"
#include "StatementRunner.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The statements as written for web_temperature1; ForTable gives them for
// another thermometer's table.
inline const QByteArray kCreateTableStatement =
    "CREATE TABLE IF NOT EXISTS web_temperature1 (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY "
    "KEY,date DATE NOT NULL,time TIME NOT NULL,temperature varchar(20) collate "
    "latin1_general_ci NOT NULL) ENGINE = MYISAM DEFAULT CHARSET=latin1 "
    "COLLATE=latin1_general_ci";
inline const QByteArray kInsertPrefix = "INSERT INTO web_temperature1(ID,date,time,temperature) "
                                        "VALUES (NULL,CURDATE(), CURTIME(),";
inline const QByteArray kLatestRowStatement =
    "SELECT date,time,temperature FROM web_temperature1 ORDER BY ID DESC LIMIT 0,1";

// Waiting readings go in by so many per statement: a year's backlog is
// stored by the first cycle that reaches the server.
inline constexpr int kReplayBatch = 5000;

// One logging cycle: connect, (create the table,) insert the temperature,
// list the newest row, disconnect. Every outcome goes to the activity list.
// With a journal folder the reading is kept on disk while the connection is
// set up, before the cycle waits on the server, and readings an earlier
// cycle could not store are inserted first, each with the server's date and
// time of the moment it was taken.
class LoggingCycle {
public:
    explicit LoggingCycle(IActivityList& list);

    // An empty folder: no journal, every reading goes to the server or is lost.
    void SetJournalDirectory(const QString& directory) { m_journalDirectory = directory; }
    void SetCancel(ServerCancel* cancel) { m_cancel = cancel; }

    // Stores the reading; with notTaken set there is none, and the cycle
    // lists why, then replays and lists the newest row as usual.
    CycleOutcome Run(const ConnectionParams& params, const Reading& reading, bool createTable,
                     const QString& notTaken = {});
    // A reading taken now.
    CycleOutcome Run(const ConnectionParams& params, const QString& temperatureText, bool createTable);

private:
    // How a reading's INSERT went.
    // How a reading's INSERT went; the cycle's own reading may have been
    // sent, as a waiting one, by another program's cycle on the journal.
    enum class Sent { Stored, ValueRefused, Failed, NotSent, SentElsewhere, SettledElsewhere };

    [[nodiscard]] QByteArray Quoted(const QString& text) const;
    [[nodiscard]] QByteArray InsertStatement(const QString& temperatureText) const;
    [[nodiscard]] QByteArray ReplayStatement(const JournalEntry& entry) const;
    // The highest ID in the table, asked without listing: any row an INSERT
    // sent after this makes lies above it.
    [[nodiscard]] std::optional<std::uint64_t> HighestId() const;
    [[nodiscard]] bool Cancelled() const;

    Journal::KeepOutcome KeepInJournal(Journal& journal, const Reading& reading,
                                       const std::function<void()>& beforeFlush);
    void Replay(Journal& journal, std::optional<std::int64_t> own, CycleOutcome& outcome);
    // One reading by itself, listed; false when the replay has to stop.
    bool ReplayOne(Journal& journal, const JournalEntry& entry, CycleOutcome& outcome);
    // Up to kReplayBatch readings in one statement. When the server refuses
    // it part way, the rows it stored are settled, the refused reading goes
    // by itself, and the rest in a batch again. False when the replay has
    // to stop.
    bool ReplayBatch(Journal& journal, std::span<JournalEntry> batch, CycleOutcome& outcome);
    // Readings whose statement (one INSERT, of one or many rows) went out
    // above the ID bound and whose answer never came: those the table holds
    // are settled, the others sent again. False when the replay has to stop.
    bool SettleInDoubt(Journal& journal, std::uint64_t bound, std::span<JournalEntry> readings,
                       CycleOutcome& outcome);
    // How many of the readings, from the first, the table holds as rows one
    // after another above the bound: a statement's rows are stored in its
    // order and it stops at its first refusal. Nothing if the table cannot
    // be read.
    [[nodiscard]] std::optional<std::size_t> StoredRun(std::uint64_t bound,
                                                       std::span<const JournalEntry> readings);
    [[nodiscard]] QByteArray Values(const JournalEntry& entry) const;
    // Reads the server's clock, to date readings by it.
    bool ReadServerClock();
    void Talk(std::optional<Journal>& journal, std::optional<std::int64_t> own, std::size_t waitingBefore,
              const Reading& reading, bool createTable, CycleOutcome& outcome);
    // keptBeforeLock: the reading, kept before the cycle held the
    // journal's cycle lock, so another program may have sent it meanwhile.
    Sent SendRecorded(Journal* journal, std::optional<std::int64_t> number, const QByteArray& statement,
                      const Reading* keptBeforeLock = nullptr);

    IActivityList& m_list;
    StatementRunner m_runner;
    QString m_journalDirectory;
    // The table of the cycle that runs.
    QString m_table = kRecordTable;
    ServerCancel* m_cancel = nullptr;
    MYSQL* m_DbHandle = nullptr;
    // The server's wall clock (as a plain date and time) and the client's
    // instant, in ms since the epoch, when it was read.
    std::optional<std::pair<QDateTime, qint64>> m_serverClock;
};
