/*
 * Compares first and writes only on a difference, so repeated calls with an unchanged pair add no
 * rows. Control runs from the read, through creating a missing table, to the insert.
 */
#include "ThresholdRecord.h"

#include "ServerProbe.h"
#include "ThresholdTable.h"

#include <mysqld_error.h>

bool RecordThresholds(MYSQL* DbHandle, IActivityList& list, const QString& recordTable,
                      const Thresholds& thresholds, bool replicated)
{
    const auto failed = [&] {
        AppendHeading(list, QStringLiteral("Thresholds not recorded in %1: %2")
                                .arg(ThresholdTable(recordTable), QString::fromUtf8(mysql_error(DbHandle))));
        return false;
    };
    // No row yet reads as no answer; a missing table as its error.
    const auto newest = FirstRow(DbHandle, NewestThresholds(recordTable));
    // The comparison is exact and needs both columns.
    if (newest && newest->size() == 2 && newest->at(0).toDouble() == thresholds.th &&
        newest->at(1).toDouble() == thresholds.tl)
        return true;
    // With no row and no error the table exists but is empty, and the insert below follows
    // directly. Only a missing table is created; another error ends the call.
    if (!newest && mysql_errno(DbHandle) != 0) {
        if (mysql_errno(DbHandle) != ER_NO_SUCH_TABLE ||
            !Query(DbHandle, CreateThresholdTable(recordTable, replicated)))
            return failed();
    }
    // A time of sighting ahead of this clock would give a negative age, so it counts as 0, as does
    // an invalid one.
    const qint64 age = thresholds.seen.isValid()
                           ? std::max<qint64>(0, thresholds.seen.secsTo(QDateTime::currentDateTime()))
                           : 0;
    if (!Query(DbHandle, InsertThresholds(recordTable, thresholds.th, thresholds.tl, age)))
        return failed();
    AppendHeading(list, QStringLiteral("Thresholds recorded in %1: TH %2 °C, TL %3 °C")
                            .arg(ThresholdTable(recordTable), QString::number(thresholds.th),
                                 QString::number(thresholds.tl)));
    return true;
}
