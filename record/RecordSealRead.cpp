// The record and its seals as the verifier reads them: every row, in ID
// order, streamed, so ten years cost no more memory than their rows; or
// only those after a check's reach, with what the rows it read are now.
#include "RecordConnection.h"

#include "RecordTable.h"
#include "SealTable.h"
#include "ServerErrors.h"

namespace {

QByteArray Bytes(const FieldView& field)
{
    return field ? QByteArray(field->data(), qsizetype(field->size())) : QByteArray();
}

std::int64_t Number(const FieldView& field) { return Bytes(field).toLongLong(); }

// The same text as the row before shares its bytes: a chain's name on
// every seal row, a day's date on 288 readings. Ten years of seals hold a
// few hundred MB less.
QByteArray Shared(const FieldView& field, QByteArray& last)
{
    if (!field || std::string_view(last.constData(), std::size_t(last.size())) != *field)
        last = Bytes(field);
    return last;
}

// A seal row's kind, one of four, shared by every row of that kind.
QByteArray KindOf(const FieldView& field)
{
    static const QByteArray kKinds[] = {"reading", "place", "check", "event"};
    for (const QByteArray& kind : kKinds)
        if (field && std::string_view(kind.constData(), std::size_t(kind.size())) == *field)
            return kind;
    return Bytes(field);
}

} // namespace

namespace {

const QByteArray kRowChecksum = "CRC32(CONCAT_WS(0x1f,ID,date,time,temperature))";

std::uint64_t Checksum(const FieldView& field) { return Bytes(field).toULongLong(); }

} // namespace

bool RecordConnection::ReadSealed(const QString& table, SealedRead& read, const SealReach* after)
{
    // One snapshot: a cycle that stores and seals while ten years are read
    // is seen whole or not at all.
    if (!m_session.Send("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ") ||
        !m_session.Send("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"))
        return false;
    // On a failure the transaction ends with the next or with the
    // connection, and the failure's text stays Error()'s.
    return ReadSnapshot(table, read, after) && m_session.Send("COMMIT");
}

bool RecordConnection::ReadSnapshot(const QString& table, SealedRead& read, const SealReach* after)
{
    const std::int64_t afterId = after != nullptr ? after->lastId : 0;
    const std::int64_t afterSeq = after != nullptr ? after->lastSeq : 0;
    const auto digest = [this](const QByteArray& query, SealDigest& into) {
        return m_session.Stream(query, [&](std::span<const FieldView> row) {
            if (row.size() == 2)
                into = {Number(row[0]), Checksum(row[1])};
        });
    };
    if (after != nullptr &&
        !digest(ForTable("SELECT COUNT(*),COALESCE(SUM(" + kRowChecksum +
                             "),0) FROM web_temperature1 WHERE ID<=" + QByteArray::number(afterId),
                         table),
                read.rowsBefore))
        return false;
    QByteArray date;
    QByteArray temperature;
    const bool recordRead = m_session.Stream(
        ForTable("SELECT ID,date,time,temperature," + kRowChecksum + " FROM web_temperature1 WHERE ID>" +
                     QByteArray::number(afterId) + " ORDER BY ID",
                 table),
        [&](std::span<const FieldView> row) {
            if (row.size() != 5)
                return;
            read.rows.push_back({Number(row[0]), Shared(row[1], date), Bytes(row[2]),
                                 m_session.FromServer(Shared(row[3], temperature).constData()).toUtf8()});
            read.lastId = std::max(read.lastId, read.rows.back().id);
            read.rowsDigest += {1, Checksum(row[4])};
        });
    if (!recordRead)
        return false;
    if (after != nullptr && !digest(SealDigestQuery(table, afterSeq), read.sealsBefore))
        return NoSuchTable(m_session.ErrorNumber());
    QByteArray chain;
    const bool sealsRead =
        m_session.Stream(SealRowsQuery(table, afterSeq), [&](std::span<const FieldView> row) {
            if (row.size() != 9)
                return;
            read.seals.push_back({Shared(row[0], chain), Number(row[1]), KindOf(row[2]), Number(row[3]),
                                  Bytes(row[4]), Bytes(row[5]), Bytes(row[6])});
            read.lastSeq = std::max(read.lastSeq, Number(row[7]));
            read.sealsDigest += {1, Checksum(row[8])};
        });
    // No seal table: nothing sealed yet, which the report says.
    return sealsRead || NoSuchTable(m_session.ErrorNumber());
}
