#pragma once

#include "ActivityList.h"
#include "StatementRunner.h"

#include <QByteArray>
#include <QString>

#include <chrono>

// What the operator typed in the four boxes, passed to the server as typed.
struct ConnectionParams {
    QString host;
    QString user;
    QString password;
    QString database;
};

inline const QByteArray kCreateTableStatement =
    "CREATE TABLE IF NOT EXISTS web_temperature1 (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY "
    "KEY,date DATE NOT NULL,time TIME NOT NULL,temperature varchar(20) collate "
    "latin1_general_ci NOT NULL) ENGINE = MYISAM DEFAULT CHARSET=latin1 "
    "COLLATE=latin1_general_ci";
inline const QByteArray kInsertPrefix = "INSERT INTO web_temperature1(ID,date,time,temperature) "
                                        "VALUES (NULL,CURDATE(), CURTIME(),";
inline const QByteArray kLatestRowStatement =
    "SELECT date,time,temperature FROM web_temperature1 ORDER BY ID DESC LIMIT 0,1";

// Bounds on every wait for the server, so a cycle always ends even when the
// server accepts the connection and then stalls.
inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kReadWriteTimeout{30};

// One logging cycle: connect, (create the table,) insert the temperature,
// list the newest row, disconnect. Every outcome goes to the activity list.
class LoggingCycle {
public:
    explicit LoggingCycle(IActivityList& list);

    void Run(const ConnectionParams& params, const QString& temperatureText, bool createTable);

private:
    [[nodiscard]] QByteArray InsertStatement(MYSQL* DbHandle, const QString& temperatureText) const;

    IActivityList& m_list;
    StatementRunner m_runner;
};
