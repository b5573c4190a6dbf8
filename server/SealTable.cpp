/*
 * Builds the SQL for a record table's seals: creating the table, adding rows, finding a chain's
 * newest checkpoint, and reading rows and totals for checking. Repeated inserts rely on the unique
 * key that CreateSealTable sets. SealRowsQuery and SealDigestQuery share one checksum expression,
 * so the checksums of single rows can be added up and compared with the digest's sum.
 */
#include "SealTable.h"

#include "RecordTable.h"

namespace {

// Hex digits and the kinds' names: the writer's own, never a person's.
QByteArray Plain(const QByteArray& text) { return '\'' + text + '\''; }

// The 0x1f between fields keeps their borders in the checksum: "ab","c" and "a","bc" would
// otherwise give the same text. Written is not covered.
const QByteArray kSealChecksum = "CRC32(CONCAT_WS(0x1f,Seq,Chain,Place,Kind,RecordID,Hash,Detail,Signature))";

} // namespace

QString SealTable(const QString& recordTable) { return BesideTable(recordTable, QStringLiteral("_seal")); }

QByteArray CreateSealTable(const QString& recordTable, bool replicated)
{
    // The key Sealed is what makes a repeated row a duplicate. RecordID is part of it, so one
    // place can hold a row of the same kind for each of several record rows.
    return CreateBesideTable(
        SealTable(recordTable),
        "Seq BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,Chain CHAR(16) NOT NULL,Place BIGINT NOT NULL,"
        "Kind VARCHAR(8) NOT NULL,RecordID BIGINT NOT NULL DEFAULT 0,Hash CHAR(64) NOT NULL DEFAULT '',"
        "Detail VARCHAR(1000) NOT NULL DEFAULT '',Signature CHAR(128) NOT NULL DEFAULT '',"
        "Written DATETIME NOT NULL,UNIQUE KEY Sealed (Chain,Place,Kind,RecordID)",
        replicated, "utf8mb4 COLLATE=utf8mb4_bin");
}

QByteArray InsertSealRows(const QString& recordTable, std::span<const SealRow> rows,
                          const std::function<QByteArray(const QString&)>& quote)
{
    // IGNORE passes over rows the key Sealed already holds and stores the others. rows must not be
    // empty, or nothing would follow VALUES.
    QByteArray statement = "INSERT IGNORE INTO " + SealTable(recordTable).toLatin1() +
                           " (Chain,Place,Kind,RecordID,Hash,Detail,Signature,Written) VALUES ";
    bool first = true;
    for (const SealRow& row : rows) {
        if (!std::exchange(first, false))
            statement += ',';
        // Only the detail goes through quote; Plain escapes nothing, so the other texts must hold
        // no quote or backslash.
        statement += '(' + Plain(row.chain) + ',' + QByteArray::number(row.place) + ',' + Plain(row.kind) +
                     ',' + QByteArray::number(row.recordId) + ',' + Plain(row.hash) + ',' +
                     quote(QString::fromUtf8(row.detail)) + ',' + Plain(row.signature) + ",NOW())";
    }
    return statement;
}

QByteArray NewestCheckpoint(const QString& recordTable, const QByteArray& chain)
{
    // Newest means the highest Place, not the row written last.
    return "SELECT Place,Hash FROM " + SealTable(recordTable).toLatin1() + " WHERE Chain=" + Plain(chain) +
           " AND Kind='check' ORDER BY Place DESC LIMIT 1";
}

QByteArray SealRowsQuery(const QString& recordTable, std::int64_t afterSeq)
{
    // Rows come by chain and place, so the last one need not have the highest Seq; a caller going
    // on from here must look for the maximum.
    return "SELECT Chain,Place,Kind,RecordID,Hash,Detail,Signature,Seq," + kSealChecksum + " FROM " +
           SealTable(recordTable).toLatin1() + " WHERE Seq>" + QByteArray::number(afterSeq) +
           " ORDER BY Chain,Place";
}

QByteArray SealDigestQuery(const QString& recordTable, std::int64_t upTo)
{
    // SUM over no rows is NULL, hence the 0. The bound is inclusive and SealRowsQuery's is not:
    // with 100 for both, the digest ends at Seq 100 and the rows begin after it.
    return "SELECT COUNT(*),COALESCE(SUM(" + kSealChecksum + "),0) FROM " +
           SealTable(recordTable).toLatin1() + " WHERE Seq<=" + QByteArray::number(upTo);
}
