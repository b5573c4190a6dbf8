#pragma once

#include "LoggerOptions.h"

#include <QString>

// What the journal of the logger's destination holds, one line per
// reading, for the operator (--journal-dump); the exit code beside it: 1
// when there is no journal to show.
struct JournalDumpText {
    QString text;
    int code = 0;
};
[[nodiscard]] JournalDumpText DumpJournal(const LoggerOptions& options);
