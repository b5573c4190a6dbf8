#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// A temperature taken for the record: the client's clock when it was taken
// and the text exactly as it goes into the table.
struct Reading {
    QDateTime taken;
    QString temperature;
};

// A reading the server has not confirmed yet.
struct JournalEntry {
    std::int64_t number = 0;
    QString date; // yyyy-MM-dd, the client's date when taken
    QString time; // HH:mm:ss
    QString temperature;
    // An INSERT for it went out and its answer never came back: the row may
    // be in the table, and if so its ID is above this one. Once set, only a
    // statement that cannot store it twice may settle it.
    std::optional<std::uint64_t> sentAfterId;
    // When that INSERT went out (seconds since the epoch) and the server's
    // number for the connection it went on; none in an older journal.
    std::optional<std::int64_t> sentUtc;
    std::optional<std::uint64_t> sentOnThread;
    // The date and time it went out with, fixed when it was first marked for
    // sending: a resend and a settlement see the same values. Empty where
    // the server's clock chose them (CURDATE(), CURTIME()) or an older
    // journal did not keep them.
    QByteArray sentDate;
    QByteArray sentTime;
    // Where the server's clock chose them: that clock as the bound was read
    // just before the mark (yyyy-MM-dd HH:mm:ss). The statement's CURDATE()
    // and CURTIME() lie a moment after it, so only a row dated near it can
    // be this reading's.
    QByteArray sentServerClock;
    // When the server it went to had started (its clock less its uptime, in
    // seconds since the epoch): the same server, not started again since,
    // still knows the connection's number. None in an older journal.
    std::optional<std::int64_t> sentServerStart;
    // The instant it was taken, as seconds since the epoch (UTC); none for a
    // reading kept before instants were written.
    std::optional<std::int64_t> takenUtc;
    // The servers of the list it was taken for ("a:3306,b:3306", in order):
    // it is stored on one of them only. Empty for a reading kept before
    // readings named their servers, which any list may store.
    QString servers;
    // Stored, and held for a while after the server's answer (see
    // Journal::SetHold), in case that server loses it or is replaced: the
    // server that holds it (as its list names it) and when that server had
    // started (0: it could not say). Its values as stored are sentDate and
    // sentTime, or sentServerClock where the server's clock chose them.
    // Empty while the reading waits.
    QString heldOn;
    std::int64_t heldServerStart = 0;

    [[nodiscard]] bool Held() const { return !heldOn.isEmpty(); }
};

// Where the record's writes went, for a list of servers: the server the
// last reading was stored on, when, and the position the server gave that
// write in its replication stream (a GTID, "0-2-57"; empty when it gave
// none); and the servers the record left for another, each with when.
// A server left holds the record again only once it holds that write.
struct WriteHistory {
    QString lastServer;
    std::int64_t lastUtc = 0;
    QByteArray lastGtid;
    std::map<QString, std::int64_t> left;

    [[nodiscard]] bool Empty() const { return lastServer.isEmpty() && left.empty(); }
};

struct JournalContents {
    std::vector<JournalEntry> pending; // oldest first
    std::vector<JournalEntry> held;    // stored, within the hold; oldest first
    int damagedLines = 0;              // skipped: garbage, or a torn last line
    std::int64_t lastNumber = 0;
    WriteHistory history;
};

// The journal's lines, one event each:
//   R <n> <date> <time> <temperature> <utc> [<servers>]
//                                                  a reading was taken
//   S <n> <id> <utc> <thread> [<date> <time> | <server clock>] [@<server start>]
//                                                  its INSERT is about to go out
//   F <n>                                          the server refused it: not stored
//   X <n>                                          set aside: the server will never take it
//   D <n>                                          the server has it, or it is
//                                                  no longer held
//   H <n> <server> @<start> <date> <time> | <server clock>
//                                                  the server has it; held
//   T <server> @<start>                            every held reading taken for
//                                                  that server's list is on it
//   W <n> <date> <time>                            a held reading the server
//                                                  lost waits again, to go out
//                                                  with these values
//   G <server> <utc> <gtid | ->                    readings were stored there,
//                                                  the last with that position
//   L <server> <utc>                               the record left that server
// Lines starting with # are comments; the first one names the format and
// the destination. Format 1 (no number in the first line) wrote S <n> <id>;
// format 2 no server clock (yyyy-MM-ddTHH:mm:ss) in S and no servers in R;
// format 3 no server start in S; format 4 no H, T, W, G or L.
namespace JournalLines {

// The format this program writes, and the newest it reads.
inline constexpr int kFormat = 5;

// The first line of a journal of this format.
[[nodiscard]] QByteArray HeaderLine(const QByteArray& destination);
// The format a file's text is in.
[[nodiscard]] int FormatOf(QByteArrayView text);

// Text as one field: no space, no line feed.
[[nodiscard]] QByteArray Encode(const QString& text);
[[nodiscard]] QString Decode(const QByteArray& field);

[[nodiscard]] QByteArray ReadingLine(const JournalEntry& entry);
// Whether two lists of servers as a reading keeps them share one; a reading
// that names none shares every list.
[[nodiscard]] bool SharesAServer(const QString& servers, const QString& others);
// The S mark of a reading whose sentAfterId and sentUtc are set.
[[nodiscard]] QByteArray SendingLine(const JournalEntry& entry);
// The H mark of a reading stored on heldOn.
[[nodiscard]] QByteArray HeldLine(const JournalEntry& entry);
// The T mark tying every held reading of the server's lists to it.
[[nodiscard]] QByteArray TieLine(const QString& server, std::int64_t start);
// The W mark of a held reading that waits again with its values as stored.
[[nodiscard]] QByteArray WaitAgainLine(const JournalEntry& entry);
// A reading and its marks: in doubt, held, or waiting again.
[[nodiscard]] QByteArray EntryLines(const JournalEntry& entry);
// The G mark of a write, and the lines that give a whole history again.
[[nodiscard]] QByteArray WriteLine(const QString& server, std::int64_t utc, const QByteArray& gtid);
[[nodiscard]] QByteArray HistoryLines(const WriteHistory& history);

// The readings by number, as the lines so far leave them.
using Entries = std::map<std::int64_t, JournalEntry>;

// Applies one line (no line feed, not a comment) to the readings and the
// history of writes, giving the number it names; false for a damaged line.
bool Apply(QByteArrayView line, Entries& entries, std::int64_t& number, WriteHistory* history = nullptr);

// What a whole file's text leaves waiting.
struct Parsed {
    Entries entries;
    WriteHistory history;
    std::int64_t lastNumber = 0;
    int damagedLines = 0;
    int format = 1;
};
[[nodiscard]] Parsed Parse(const QByteArray& text);

} // namespace JournalLines
