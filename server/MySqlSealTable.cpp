/*
 * Runs the statements built in SealTable.cpp over a session for one record table's seals. The
 * session is only referenced and must outlive this object; its error number tells an empty or
 * missing table from a failed read.
 */
#include "MySqlSealTable.h"

#include "SealTable.h"
#include "ServerErrors.h"
#include "ServerSession.h"

#include <algorithm>

MySqlSealTable::MySqlSealTable(ServerSession& session, const QString& recordTable)
    : m_session(session)
    , m_recordTable(recordTable)
{
}

bool MySqlSealTable::Create(bool replicated)
{
    return m_session.Send(CreateSealTable(m_recordTable, replicated));
}

bool MySqlSealTable::Insert(std::span<const SealRow> rows)
{
    // A backlog's seals in statements of a bounded size, well inside the
    // server's largest packet.
    constexpr std::size_t kRowsPerStatement = 2000;
    // 4500 rows go out as 2000, 2000 and 500; no rows send nothing and succeed. A failure leaves
    // the earlier statements' rows stored, and sending the whole span again is harmless because
    // InsertSealRows skips rows already there.
    for (std::size_t at = 0; at < rows.size(); at += kRowsPerStatement) {
        const auto some = rows.subspan(at, std::min(kRowsPerStatement, rows.size() - at));
        if (!m_session.Send(InsertSealRows(m_recordTable, some,
                                           [this](const QString& text) { return m_session.Quoted(text); })))
            return false;
    }
    return true;
}

std::optional<std::optional<SealTableClient::Checkpoint>>
MySqlSealTable::NewestCheckpoint(const QByteArray& chain)
{
    // The two columns are Place and Hash, in that order. The outer optional is empty only when the
    // read failed, so a caller can tell that from a chain without a checkpoint.
    const auto row = m_session.FirstRow(::NewestCheckpoint(m_recordTable, chain));
    if (row && row->size() == 2)
        return std::optional(Checkpoint{row->at(0).toLongLong(), row->at(1)});
    // No row: none yet; no table: none yet either.
    if (m_session.ErrorNumber() == 0 || NoSuchTable(m_session.ErrorNumber()))
        return std::optional<Checkpoint>();
    return std::nullopt;
}

QString MySqlSealTable::ErrorText() const { return m_session.ErrorText(); }

unsigned int MySqlSealTable::ErrorNumber() const { return m_session.ErrorNumber(); }

QString MySqlSealTable::Name() const { return SealTable(m_recordTable); }
