/*
 * Builds the SQL text for a table of threshold changes; sending it is left to the caller. Each
 * statement takes its table name from ThresholdTable, so they all agree on it.
 */
#include "ThresholdTable.h"

#include "RecordTable.h"

namespace {

const QString kSuffix = QStringLiteral("_thresholds");

// One decimal, as the DECIMAL(4,1) columns hold: 21 becomes "21.0".
QByteArray Celsius(double value) { return QByteArray::number(value, 'f', 1); }

} // namespace

QString ThresholdTable(const QString& recordTable) { return BesideTable(recordTable, kSuffix); }

QByteArray CreateThresholdTable(const QString& recordTable, bool replicated)
{
    return CreateBesideTable(
        ThresholdTable(recordTable),
        "ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY,date DATE NOT NULL,time TIME NOT NULL,"
        "th DECIMAL(4,1) NOT NULL,tl DECIMAL(4,1) NOT NULL",
        replicated, "latin1 COLLATE=latin1_general_ci");
}

QByteArray NewestThresholds(const QString& recordTable)
{
    return "SELECT th,tl FROM " + ThresholdTable(recordTable).toLatin1() + " ORDER BY ID DESC LIMIT 1";
}

QByteArray InsertThresholds(const QString& recordTable, double th, double tl, qint64 ageSeconds)
{
    // An age of 90 gives "NOW() - INTERVAL 90 SECOND"; zero or less gives plain NOW(). NOW() keeps
    // one value throughout a statement, so DATE and TIME agree even at midnight.
    const QByteArray at =
        ageSeconds > 0 ? "NOW() - INTERVAL " + QByteArray::number(ageSeconds) + " SECOND" : "NOW()";
    return "INSERT INTO " + ThresholdTable(recordTable).toLatin1() +
           "(ID,date,time,th,tl) VALUES (NULL,DATE(" + at + "),TIME(" + at + ")," + Celsius(th) + ',' +
           Celsius(tl) + ')';
}

QByteArray ThresholdRowsForUnion(const QString& recordTable)
{
    // ID 1 becomes -2 and ID 7 becomes -8.
    return "SELECT -(ID + 1),date,time,CONCAT(th,' ',tl) FROM " + ThresholdTable(recordTable).toLatin1();
}
