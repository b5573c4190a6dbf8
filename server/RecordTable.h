#pragma once

#include <QByteArray>
#include <QString>

// The table a thermometer's record is kept in. The first thermometer's is
// web_temperature1; a second or third host-side logger names its own.
inline const QString kRecordTable = QStringLiteral("web_temperature1");
inline constexpr int kLongestTableName = 64;

// Letters, digits and '_', at most 64, not digits alone: a name that goes
// into a statement as it is, needing no quoting and changing nothing else.
[[nodiscard]] bool IsTableName(const QString& name);

// A table kept beside a record table: "<table><suffix>", or, where that
// would pass 64 characters, the table's name cut short with a hash of the
// whole, so two long names never share one.
[[nodiscard]] QString BesideTable(const QString& recordTable, const QString& suffix);

// "CREATE TABLE IF NOT EXISTS <table> (<columns>) ENGINE = ... DEFAULT
// CHARSET=<charset>": a table kept beside a record, InnoDB where it is
// replicated (a Galera node replicates no other), else MyISAM as the record.
[[nodiscard]] QByteArray CreateBesideTable(const QString& table, const QByteArray& columns, bool replicated,
                                           const QByteArray& charset);

// A statement written for web_temperature1, for another table (which must
// pass IsTableName); for web_temperature1 itself, byte for byte the same.
[[nodiscard]] QByteArray ForTable(const QByteArray& statement, const QString& table);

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
