// The record and its seals as the verifier reads them: every row, in ID
// order, streamed, so ten years cost no more memory than their rows.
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

} // namespace

bool RecordConnection::ReadSealed(const QString& table, std::vector<SealedRecordRow>& rows,
                                  std::vector<SealRow>& seals)
{
    const bool recordRead =
        m_session.Stream(ForTable("SELECT ID,date,time,temperature FROM web_temperature1 ORDER BY ID", table),
                         [&](std::span<const FieldView> row) {
                             if (row.size() == 4)
                                 rows.push_back({Number(row[0]), Bytes(row[1]), Bytes(row[2]),
                                                 m_session.FromServer(Bytes(row[3]).constData()).toUtf8()});
                         });
    if (!recordRead)
        return false;
    const bool sealsRead = m_session.Stream(SealRowsQuery(table), [&](std::span<const FieldView> row) {
        if (row.size() == 7)
            seals.push_back({Bytes(row[0]), Number(row[1]), Bytes(row[2]), Number(row[3]), Bytes(row[4]),
                             Bytes(row[5]), Bytes(row[6])});
    });
    // No seal table: nothing sealed yet, which the report says.
    return sealsRead || NoSuchTable(m_session.ErrorNumber());
}
