#include "ReplicationPosition.h"

#include "ServerSession.h"

#include <QByteArrayList>

std::optional<Gtid> ParseGtid(const QByteArray& text)
{
    const QByteArrayList parts = text.trimmed().split('-');
    if (parts.size() != 3)
        return std::nullopt;
    Gtid gtid;
    bool ok[3] = {};
    gtid.domain = parts[0].toULongLong(&ok[0]);
    gtid.server = parts[1].toULongLong(&ok[1]);
    gtid.sequence = parts[2].toULongLong(&ok[2]);
    // "0-2-57" gives 0, 2 and 57; one part that is no number, as in "0-x-57", rejects the whole.
    return ok[0] && ok[1] && ok[2] ? std::optional(gtid) : std::nullopt;
}

std::optional<bool> HoldsWrite(ServerSession& session, const QByteArray& gtid)
{
    const std::optional<Gtid> wanted = ParseGtid(gtid);
    const auto row = session.FirstRow("SELECT @@GLOBAL.gtid_binlog_state, @@GLOBAL.gtid_slave_pos");
    if (!wanted || !row || row->size() < 2)
        return std::nullopt;
    // Sequence numbers are compared only within the writes of one server:
    // a former primary that went on writing has higher ones of its own.
    for (const QByteArray& list : *row) {
        for (const QByteArray& text : list.split(',')) {
            const std::optional<Gtid> known = ParseGtid(text);
            if (known && known->domain == wanted->domain && known->server == wanted->server &&
                known->sequence >= wanted->sequence)
                return true;
        }
    }
    return false;
}
