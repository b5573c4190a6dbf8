#pragma once

#include <QByteArray>
#include <QString>

// The thermostat's thresholds in force, kept beside a record table in a
// table of their own: one row per change, only ever inserted, the newest
// (highest ID) in force from its date and time on.
//   ID, date, time (the server's clock), th, tl (°C, halves)

// The thresholds table of a record table: "<table>_thresholds", or, where
// that would pass 64 characters, the table's name cut short with a hash of
// the whole, so two long names never share one.
[[nodiscard]] QString ThresholdTable(const QString& recordTable);

// The statements for the thresholds table of a record table; the replicated
// one makes it InnoDB, as a Galera node needs.
[[nodiscard]] QByteArray CreateThresholdTable(const QString& recordTable, bool replicated);
[[nodiscard]] QByteArray NewestThresholds(const QString& recordTable);
// A row dated by the server's clock ageSeconds ago (0: when it runs).
[[nodiscard]] QByteArray InsertThresholds(const QString& recordTable, double th, double tl,
                                          qint64 ageSeconds);
// The rows, oldest last by ID, as a record's read adds them: ID -(ID + 1)
// (below the record's own), date, time, and "th tl" as text.
[[nodiscard]] QByteArray ThresholdRowsForUnion(const QString& recordTable);
