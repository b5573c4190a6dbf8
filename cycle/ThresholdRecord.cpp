/*
 * Compares the newest stored pair with the one given and adds a row only on a difference, so the
 * table grows with changes, not with calls.
 */
#include "ThresholdRecord.h"

#include "ServerErrors.h"
#include "ServerSession.h"
#include "ThresholdTable.h"

bool RecordThresholds(ServerSession& session, IActivityList& list, const QString& recordTable,
                      const Thresholds& thresholds, bool replicated, bool* inserted)
{
    const auto failed = [&] {
        AppendHeading(list, QStringLiteral("Thresholds not recorded in %1: %2")
                                .arg(ThresholdTable(recordTable), session.ErrorText()));
        return false;
    };
    // No row yet reads as no answer; a missing table as its error.
    const auto newest = session.FirstRow(NewestThresholds(recordTable));
    // Compared as numbers, so a stored 30.0 equals 30.
    if (newest && newest->size() == 2 && newest->at(0).toDouble() == thresholds.th &&
        newest->at(1).toDouble() == thresholds.tl)
        return true;
    if (!newest && session.ErrorNumber() != 0) {
        // Only a missing table is mended here; any other error is reported as it stands.
        if (!NoSuchTable(session.ErrorNumber()) ||
            !session.Send(CreateThresholdTable(recordTable, replicated)))
            return failed();
    }
    // Seconds since the pair was seen. A clock set back meanwhile could give -30, which counts as
    // 0, as does a pair with no valid time.
    const qint64 age = thresholds.seen.isValid()
                           ? std::max<qint64>(0, thresholds.seen.secsTo(QDateTime::currentDateTime()))
                           : 0;
    if (!session.Send(InsertThresholds(recordTable, thresholds.th, thresholds.tl, age)))
        return failed();
    // Left untouched on the other paths, so the caller sets it to false beforehand.
    if (inserted != nullptr)
        *inserted = true;
    AppendHeading(list, QStringLiteral("Thresholds recorded in %1: TH %2 °C, TL %3 °C")
                            .arg(ThresholdTable(recordTable), QString::number(thresholds.th),
                                 QString::number(thresholds.tl)));
    return true;
}
