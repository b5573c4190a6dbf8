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

bool RecordConnection::ReadSealed(const QString& table, std::vector<SealedRecordRow>& rows,
                                  std::vector<SealRow>& seals)
{
    QByteArray date;
    QByteArray temperature;
    const bool recordRead = m_session.Stream(
        ForTable("SELECT ID,date,time,temperature FROM web_temperature1 ORDER BY ID", table),
        [&](std::span<const FieldView> row) {
            if (row.size() == 4)
                rows.push_back({Number(row[0]), Shared(row[1], date), Bytes(row[2]),
                                m_session.FromServer(Shared(row[3], temperature).constData()).toUtf8()});
        });
    if (!recordRead)
        return false;
    QByteArray chain;
    const bool sealsRead = m_session.Stream(SealRowsQuery(table), [&](std::span<const FieldView> row) {
        if (row.size() == 7)
            seals.push_back({Shared(row[0], chain), Number(row[1]), KindOf(row[2]), Number(row[3]),
                             Bytes(row[4]), Bytes(row[5]), Bytes(row[6])});
    });
    // No seal table: nothing sealed yet, which the report says.
    return sealsRead || NoSuchTable(m_session.ErrorNumber());
}
