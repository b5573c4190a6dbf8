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

// A statement written for web_temperature1, for another table (which must
// pass IsTableName); for web_temperature1 itself, byte for byte the same.
[[nodiscard]] QByteArray ForTable(const QByteArray& statement, const QString& table);
