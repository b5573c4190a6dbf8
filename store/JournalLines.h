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
    // The instant it was taken, as seconds since the epoch (UTC); none for a
    // reading kept before instants were written.
    std::optional<std::int64_t> takenUtc;
};

struct JournalContents {
    std::vector<JournalEntry> pending; // oldest first
    int damagedLines = 0;              // skipped: garbage, or a torn last line
    std::int64_t lastNumber = 0;
};

// The journal's lines, one event each:
//   R <n> <date> <time> <temperature> <utc>   a reading was taken
//   S <n> <id>                                its INSERT is about to go out
//   F <n>                                     the server refused it: not stored
//   X <n>                                     set aside: the server will never take it
//   D <n>                                     the server has it
// Lines starting with # are comments; the first one names the destination.
namespace JournalLines {

// Text as one field: no space, no line feed.
[[nodiscard]] QByteArray Encode(const QString& text);
[[nodiscard]] QString Decode(const QByteArray& field);

[[nodiscard]] QByteArray ReadingLine(const JournalEntry& entry);
[[nodiscard]] QByteArray SendingLine(std::int64_t number, std::uint64_t afterId);
// A reading and, if it is in doubt, its S mark.
[[nodiscard]] QByteArray EntryLines(const JournalEntry& entry);

// The readings by number, as the lines so far leave them.
using Entries = std::map<std::int64_t, JournalEntry>;

// Applies one line (no line feed, not a comment) to the readings, giving the
// number it names; false for a damaged line.
bool Apply(QByteArrayView line, Entries& entries, std::int64_t& number);

// What a whole file's text leaves waiting.
struct Parsed {
    Entries entries;
    std::int64_t lastNumber = 0;
    int damagedLines = 0;
};
[[nodiscard]] Parsed Parse(const QByteArray& text);

} // namespace JournalLines
