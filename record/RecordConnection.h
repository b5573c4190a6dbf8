#pragma once

#include "AlarmTable.h"
#include "HistoryData.h"
#include "SealTail.h"
#include "ServerCancel.h"
#include "ServerConnection.h"
#include "ServerSession.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>

class ZoneClock;

// The readings of a period: from and to are instants, inclusive; left out,
// the period is open on that side. With afterId, only the rows stored after
// that one, whose instant afterInstant settles a wall time of theirs that
// occurs twice.
struct Period {
    std::optional<std::int64_t> from = std::nullopt;
    std::optional<std::int64_t> to = std::nullopt;
    std::int64_t afterId = 0;
    std::int64_t afterInstant = std::numeric_limits<std::int64_t>::min();
    // The table's highest ID read in the same statement (History's
    // highestId), to see a record emptied or restored below the last seen;
    // with its count of rows too (History's rows), to see rows deleted.
    bool withHighestId = false;
    bool withCount = false;
    // Every row of the record's thresholds table too, in the same statement,
    // where the table exists.
    bool withThresholds = true;
    // Where the server is MariaDB, whose counters are current: the next ID
    // of the record's alarms and names tables too (History's alarmsMark and
    // namesMark), so they are read only when rows were added.
    bool withSideMarks = false;
};

// One connection to the record's server and the reads made on it: a fetch
// opens one for its period, the web server keeps one for its followers.
class RecordConnection {
public:
    // cancel, when given, can cut the connection's calls from another thread.
    explicit RecordConnection(ServerCancel* cancel = nullptr);
    ~RecordConnection();
    RecordConnection(const RecordConnection&) = delete;
    RecordConnection& operator=(const RecordConnection&) = delete;

    // False on failure; Error() says why. With a list of servers, the
    // first that can serve reads: the one read last first, then in turn.
    [[nodiscard]] bool Open(const ConnectionParams& params);
    [[nodiscard]] bool IsOpen() const { return m_open; }
    void Close();
    // The library's text for the last failure, or "Cancelled".
    [[nodiscard]] QString Error() const;
    // The last failure was the server's refusal of a statement (a table it
    // cannot read), not the connection's.
    [[nodiscard]] bool LastErrorWasRefusal() const;
    [[nodiscard]] bool Cancelled() const;

    // Where the open connection went, however it was named (see
    // ServerSession): what the boxes would hold had they been typed.
    [[nodiscard]] ConnectionParams Reached() const;
    // The server's UTC offset (seconds east); nothing when it will not say.
    [[nodiscard]] std::optional<int> ServerOffset();
    // The database's tables with a record's columns and a name the programs
    // may use; nothing when the server will not say.
    [[nodiscard]] std::optional<QStringList> RecordTables();
    // Adds the period's rows of the table to history, row by row, in time
    // order; lastId, lastInstant and the unreadable rows follow them. False
    // when the server failed (history then holds part of the rows).
    [[nodiscard]] bool ReadRows(const Period& period, ZoneClock& clock, const QString& table,
                                History& history, const std::function<void(std::size_t)>& progress = {});

    // The thermometer's name as the record's name table holds it newest;
    // none where it has no such table, or this user may not read it. False
    // when the server failed.
    [[nodiscard]] bool ReadName(const QString& table, ThermometerName& name);
    // The table's open alarms (none where it has no alarm table, or this
    // account may not read it); false when the connection failed.
    [[nodiscard]] bool ReadAlarms(const QString& table, std::vector<OpenAlarm>& open);
    // When each alarm after those known was raised, added to raised, in
    // time order (left nothing where this account may not read them);
    // false when the connection failed.
    [[nodiscard]] bool ReadRaisedAlarms(const QString& table, std::int64_t& lastRow,
                                        std::optional<std::vector<std::int64_t>>& raised);

    // Every row of the table (ID, date, time, temperature) and of its seal
    // table, as the verifier reads them (see SealVerifier), or those after
    // a check's reach (see SealTail). False when the server failed; a
    // missing seal table is no seal yet.
    [[nodiscard]] bool ReadSealed(const QString& table, SealedRead& read, const SealReach* after = nullptr);

private:
    [[nodiscard]] bool ReadSnapshot(const QString& table, SealedRead& read, const SealReach* after);
    // The last statement failed for the record's thresholds table alone.
    [[nodiscard]] bool NoThresholdsTable(const QString& table) const;

    ServerSession m_session;
    ServerCancel* m_cancel;
    bool m_open = false;
    // Record tables found with no thresholds table, and when: asked again
    // a minute later, or when the tables are listed again, so one made
    // since (a logger's first) is read.
    std::map<QString, std::chrono::steady_clock::time_point> m_withoutThresholds;
    // Of a list: the server read last, and why none could serve.
    QString m_server;
    QString m_walkError;
};
