#pragma once

#include "Journal.h"
#include "JournalDestination.h"
#include "LoggerOptions.h"

#include <QString>

#include <optional>

// What the journal of the logger's destination holds, one line per
// reading, for the operator (--journal-dump); the exit code beside it: 1
// when there is no journal to show.
struct JournalAnswer {
    QString text;
    int code = 0;
};
[[nodiscard]] JournalAnswer DumpJournal(const LoggerOptions& options);

// The record was emptied or made anew on purpose (--forget-held): under the
// cycle lock, so no running logger's cycle is half way through, every held
// reading of the journal for exactly these options goes, none to be stored
// again, and the audit trail says so. 1 when there is no such journal or
// it cannot be changed now.
[[nodiscard]] JournalAnswer ForgetHeld(const LoggerOptions& options);

// The journal of the record these options name, read as it is: its file,
// or else the folder's only journal for the table (a service's option file
// lies in a folder only the service sees, so its journal's name cannot be
// made again from a shell), with a line that says so; or why there is none
// or it cannot be read (exit 1).
struct FoundJournal {
    QString path;
    QString preface;
    std::optional<Journal::Everything> contents;
    std::optional<JournalAnswer> none;
};
[[nodiscard]] FoundJournal FindJournal(const LoggerOptions& options);
