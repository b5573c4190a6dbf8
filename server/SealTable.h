#pragma once

#include "SealRow.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

// The seals of a record table, kept beside it in a table of their own
// ("<table>_seal", cut short as the thresholds' table is): rows only ever
// inserted, one per chain place, placement and checkpoint (see SealRow),
// each kind at most once for its chain and place (a placement once per
// record row), so a cycle that sends them again stores nothing twice.
//   Seq, Chain, Place, Kind, RecordID, Hash, Detail, Signature, Written
[[nodiscard]] QString SealTable(const QString& recordTable);

// The statements for the seal table of a record table; the replicated one
// makes it InnoDB, as a Galera node needs.
[[nodiscard]] QByteArray CreateSealTable(const QString& recordTable, bool replicated);
// The rows in one statement that skips those already there; quote makes a
// text a literal of the server's (the details carry what people typed).
[[nodiscard]] QByteArray InsertSealRows(const QString& recordTable, std::span<const SealRow> rows,
                                        const std::function<QByteArray(const QString&)>& quote);
// A chain's newest checkpoint: Place, Hash.
[[nodiscard]] QByteArray NewestCheckpoint(const QString& recordTable, const QByteArray& chain);
// The rows after Seq afterSeq (0: every row), as the verifier reads them:
// Chain, Place, Kind, RecordID, Hash, Detail, Signature, Seq and the row's
// checksum, in chain and place order.
[[nodiscard]] QByteArray SealRowsQuery(const QString& recordTable, std::int64_t afterSeq = 0);
// The count of the rows up to Seq upTo and the sum of their checksums.
[[nodiscard]] QByteArray SealDigestQuery(const QString& recordTable, std::int64_t upTo);
