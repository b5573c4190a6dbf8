#pragma once

#include "ThermometerName.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The thermometer's name and place, kept beside a record table in a table
// of their own: one row per change, only ever inserted, the newest (highest
// ID) in force.
//   ID, date, time (the server's clock), name, place (utf8mb4; no place is
//   NULL)

// "<table>_names", cut short with a hash as the thresholds table's is.
[[nodiscard]] QString NameTable(const QString& recordTable);

// The statements for the name table of a record table; the replicated one
// makes it InnoDB, as a Galera node needs.
[[nodiscard]] QByteArray CreateNameTable(const QString& recordTable, bool replicated);
// The newest row's name and place, as their UTF-8 bytes whatever the
// connection's character set.
[[nodiscard]] QByteArray NewestName(const QString& recordTable);
// A row dated by the server's clock. quoted makes a text an SQL string of
// the connection's escapes; the text is sent as UTF-8 and said to be.
[[nodiscard]] QByteArray InsertName(const QString& recordTable, const ThermometerName& name,
                                    const std::function<QByteArray(const QString&)>& quoted);
// The name a NewestName row holds.
[[nodiscard]] ThermometerName NameOfRow(const QByteArray& name, const QByteArray& place);
