/*
 * Checks and derives table names and adapts statements to them. Names go into SQL unquoted, so
 * everything here relies on IsTableName's narrow set of characters, which also makes toLatin1
 * lossless.
 */
#include "RecordTable.h"

#include <QCryptographicHash>

#include <algorithm>

bool IsTableName(const QString& name)
{
    const auto allowed = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    };
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // "t42" passes but "42" does not, as an unquoted identifier may not be digits alone.
    return !name.isEmpty() && name.size() <= kLongestTableName &&
           std::all_of(name.begin(), name.end(), allowed) && !std::all_of(name.begin(), name.end(), digit);
}

QByteArray ForTable(const QByteArray& statement, const QString& table)
{
    if (table == kRecordTable)
        return statement;
    Q_ASSERT(IsTableName(table));
    QByteArray copy = statement;
    // Replaces every occurrence, even inside a string literal, so values must be appended after
    // this call, not before.
    return copy.replace(kRecordTable.toLatin1(), table.toLatin1());
}

QByteArray CreateBesideTable(const QString& table, const QByteArray& columns, bool replicated,
                             const QByteArray& charset)
{
    return "CREATE TABLE IF NOT EXISTS " + table.toLatin1() + " (" + columns +
           ") ENGINE = " + (replicated ? "InnoDB" : "MYISAM") + " DEFAULT CHARSET=" + charset;
}

QString BesideTable(const QString& recordTable, const QString& suffix)
{
    if (recordTable.size() + suffix.size() <= kLongestTableName)
        return recordTable + suffix;
    // Taken over the whole name, so names that differ only in the part cut off still get different
    // hashes.
    const QByteArray hash =
        QCryptographicHash::hash(recordTable.toLatin1(), QCryptographicHash::Sha256).toHex().left(8);
    // For "_names" this keeps 64 - 6 - 1 - 8 = 49 characters; with '_', the hash and the suffix
    // the result is 64 again.
    const qsizetype kept = kLongestTableName - suffix.size() - 1 - hash.size();
    return recordTable.left(kept) + u'_' + QString::fromLatin1(hash) + suffix;
}
