#pragma once

#include "JournalEntry.h"

#include <QByteArray>

#include <cstdint>
#include <map>

// The text journal of the version before the database (format 5), read
// once to be taken in. One event per line, after a first line naming the
// format ("# journal 5: readings waiting for …"):
//   R <n> <date> <time> <temperature> <utc> [<servers>]   a reading was taken
//   S <n> <id> <utc> <thread> [<date> <time> | <server clock>] [@<start>]
//                                                         its INSERT went out
//   F <n>   refused; X <n> set aside; D <n> stored, or no longer held
//   H <n> <server> @<start> <date> <time> | <server clock>  stored and held
//   T <server> @<start>    every held reading of that server's lists is on it
//   W <n> <date> <time>    a held reading the server lost waits again
//   G <server> <utc> <gtid | ->   readings were stored there
//   L <server> <utc>              the record left that server
namespace TextJournal {

inline constexpr int kFormat = 5;

using Entries = std::map<std::int64_t, JournalEntry>;

struct Parsed {
    Entries entries; // by number: waiting, or held
    WriteHistory history;
    int damagedLines = 0; // skipped: garbage, or a torn last line
    int format = 1;
};
[[nodiscard]] Parsed Parse(const QByteArray& text);

} // namespace TextJournal
