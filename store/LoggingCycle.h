#pragma once

#include "ActivityList.h"
#include "CycleOutcome.h"
#include "JournalLines.h"
#include "ReadingDelivery.h"
#include "RecordTable.h"
#include "ServerCancel.h"
#include "ServerConnection.h"
#include "ServerList.h"
#include "ServerProbe.h"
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
inline const QByteArray kCreateReplicatedTableStatement =
    QByteArray(kCreateTableStatement).replace("ENGINE = MYISAM", "ENGINE = InnoDB");
inline const QByteArray kInsertPrefix = "INSERT INTO web_temperature1(ID,date,time,temperature) "
                                        "VALUES (NULL,CURDATE(), CURTIME(),";
inline const QByteArray kLatestRowStatement =
    "SELECT date,time,temperature FROM web_temperature1 ORDER BY ID DESC LIMIT 0,1";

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
    // lists why, then replays and lists the newest row as usual. With a
    // list of servers, the first that can take the record is used, the
    // last cycle's first: asked again only if its writes did not go through.
    CycleOutcome Run(const ConnectionParams& params, const Reading& reading, bool createTable,
                     const QString& notTaken = {}, const LastServer& last = {});
    // A reading taken now.
    CycleOutcome Run(const ConnectionParams& params, const QString& temperatureText, bool createTable);

private:
    [[nodiscard]] QByteArray InsertStatement(const QString& temperatureText) const;
    [[nodiscard]] bool Cancelled() const;
    void Talk(ReadingDelivery& delivery, const Reading& reading, bool createTable,
              const std::optional<ServerState>& state, CycleOutcome& outcome);

    IActivityList& m_list;
    StatementRunner m_runner;
    QString m_journalDirectory;
    // The table of the cycle that runs.
    QString m_table = kRecordTable;
    ServerCancel* m_cancel = nullptr;
};
