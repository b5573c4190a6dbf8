/*
 * Reads GTIDs and uses them to tell whether a given server already holds a given write. The GTID
 * comes from the session that wrote; the question then goes to another connection, whose binary
 * log state and replica position are searched.
 */
#include "ReplicationPosition.h"

#include "ServerProbe.h"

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

QByteArray TrackedGtid(MYSQL* DbHandle)
{
    // Name and value come as two entries, in turn.
    const char* data = nullptr;
    size_t length = 0;
    bool next = false;
    for (int found = mysql_session_track_get_first(DbHandle, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length);
         found == 0;
         found = mysql_session_track_get_next(DbHandle, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length)) {
        const QByteArray field(data, static_cast<qsizetype>(length));
        if (next)
            return ParseGtid(field) ? field : QByteArray();
        next = field == "last_gtid";
    }
    return {};
}

std::optional<bool> HoldsWrite(MYSQL* DbHandle, const QByteArray& gtid)
{
    const std::optional<Gtid> wanted = ParseGtid(gtid);
    const auto row = FirstRow(DbHandle, "SELECT @@GLOBAL.gtid_binlog_state, @@GLOBAL.gtid_slave_pos");
    // A failed query ends here too, so "unknown" stays apart from "not held".
    if (!wanted || !row || row->size() < 2)
        return std::nullopt;
    // Sequence numbers are compared only within the writes of one server:
    // a former primary that went on writing has higher ones of its own.
    for (const QByteArray& list : *row) {
        for (const QByteArray& text : list.split(',')) {
            // For 0-2-57, an entry 0-2-60 proves the write is held, while 0-1-90 says nothing. An
            // empty list yields one empty text, which does not parse.
            const std::optional<Gtid> known = ParseGtid(text);
            if (known && known->domain == wanted->domain && known->server == wanted->server &&
                known->sequence >= wanted->sequence)
                return true;
        }
    }
    return false;
}
