#pragma once

#include "JournalLines.h"
#include "PosixFile.h"

#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>

// Which file is at a path and how long it is; a size of -1 for none. A file
// changed by hand (an editor writes a new one) is told apart by it.
struct FileMark {
    ino_t inode = 0;
    off_t size = -1;

    static FileMark Of(const struct stat& status) { return {status.st_ino, status.st_size}; }
    static FileMark At(const QString& path);
    bool operator==(const FileMark&) const = default;
};

// The readings of a journal as last read or written, at a change count.
struct ReadingsCache {
    std::uint64_t generation = 0;
    FileMark file;
    JournalLines::Entries entries;
    std::int64_t lastNumber = 0;
    int damagedLines = 0;
    WriteHistory history;
};

// A backlog past this is read again by each cycle rather than held between
// them: some two weeks of readings.
inline constexpr std::size_t kKeptReadings = 4096;

// What the process knows of one journal file, kept between the Journal
// objects made for it: its lock file, held open, and its readings.
struct JournalFileState {
    Fd lock{-1};
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<ReadingsCache> cache;
    // A journal of the older naming was looked for: only an older version
    // of the program writes one.
    bool olderLookedFor = false;
    std::uint64_t lastUse = 0;

    // The state of the file at this path; a few are kept, and an older
    // one is let go of, lock and all, when another is opened. Under
    // JournalFilesLock() only.
    static JournalFileState& Of(const QString& path);
};

// Every journal file of the process is read and written under this lock, as
// well as the inter-process one: two threads' flocks on two descriptors
// would exclude each other too, but not cheaply.
[[nodiscard]] std::mutex& JournalFilesLock();
