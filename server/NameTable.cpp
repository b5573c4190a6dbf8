/*
 * Builds the SQL that creates, reads and adds to the table of names beside a record table, and
 * turns a row read back into a ThermometerName; sending the statements is left to the caller.
 */
#include "NameTable.h"

#include "RecordTable.h"

QString NameTable(const QString& recordTable) { return BesideTable(recordTable, QStringLiteral("_names")); }

QByteArray CreateNameTable(const QString& recordTable, bool replicated)
{
    return CreateBesideTable(
        NameTable(recordTable),
        "ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,date DATE NOT NULL,time TIME NOT NULL,"
        "name VARCHAR(80) NOT NULL,place VARCHAR(80) NULL",
        replicated, "utf8mb4 COLLATE=utf8mb4_bin");
}

QByteArray NewestName(const QString& recordTable)
{
    // The column order matches NameOfRow's parameters. The highest ID decides, not the date, so a
    // server clock set back cannot bring an older name into force.
    return "SELECT CAST(name AS BINARY),CAST(place AS BINARY) FROM " + NameTable(recordTable).toLatin1() +
           " ORDER BY ID DESC LIMIT 1";
}

QByteArray InsertName(const QString& recordTable, const ThermometerName& name,
                      const std::function<QByteArray(const QString&)>& quoted)
{
    // An empty place is stored as NULL, and NameOfRow makes an empty text of an empty value again.
    const QByteArray place = name.place.isEmpty() ? QByteArray("NULL") : "_utf8mb4 " + quoted(name.place);
    return "INSERT INTO " + NameTable(recordTable).toLatin1() +
           "(ID,date,time,name,place) VALUES (NULL,DATE(NOW()),TIME(NOW()),_utf8mb4 " + quoted(name.name) +
           ',' + place + ')';
}

ThermometerName NameOfRow(const QByteArray& name, const QByteArray& place)
{
    return {QString::fromUtf8(name), QString::fromUtf8(place)};
}
