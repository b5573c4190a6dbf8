/*
 * Brackets one use of a journal: constructing the guard gives the Journal its shared
 * JournalFileState and the change count read from the lock file, and destroying it unlocks the
 * file and takes the state away again. Held() has to be tested before the journal is touched,
 * since a failure on the way leaves the guard empty.
 */
#pragma once

#include "Journal.h"
#include "JournalFileState.h"
#include "PosixFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>

// The process's mutex and the inter-process lock on the lock file, held for
// one read or write of the journal.
class Journal::FileGuard {
public:
    explicit FileGuard(Journal& journal)
        : m_lock(JournalFilesLock())
    {
        if (!journal.EnsureDirectory())
            return;
        // The states are shared by the whole process, so they are looked up only with m_lock
        // taken; holding it also keeps another thread from evicting this one while the guard
        // lives.
        JournalFileState& state = JournalFileState::Of(journal.m_path);
        const QByteArray path = QFile::encodeName(journal.m_path + QStringLiteral(".lock"));
        if (!Open(state, path) || !Lock(state)) {
            journal.m_error =
                QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), SystemError());
            return;
        }
        std::uint64_t generation = 0;
        // A lock file just created is empty: the read comes back short and the count starts at 0.
        if (::pread(state.lock.get(), &generation, sizeof generation, 0) != sizeof generation)
            generation = 0;
        journal.m_state = &state;
        journal.m_generation = generation;
        journal.m_changing = false;
        m_journal = &journal;
    }
    // The flock is released here and the mutex only after this body, when m_lock is destroyed, so
    // no other thread meets the shared descriptor still locked.
    ~FileGuard()
    {
        if (m_journal == nullptr)
            return;
        ::flock(m_journal->m_state->lock.get(), LOCK_UN);
        m_journal->m_state = nullptr;
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    [[nodiscard]] bool Held() const { return m_journal != nullptr; }

private:
    // The lock file held open is still the one at its path: a lock on one
    // removed or replaced would exclude nobody, and its count would be
    // another's.
    static bool Open(JournalFileState& state, const QByteArray& path)
    {
        struct stat atPath {};
        if (state.lock.valid() && ::lstat(path.constData(), &atPath) == 0 && atPath.st_dev == state.device &&
            atPath.st_ino == state.inode)
            return true;
        state.cache.reset();
        state.lock.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        struct stat opened {};
        if (!state.lock.valid() || ::fstat(state.lock.get(), &opened) != 0) {
            state.lock.reset(-1);
            return false;
        }
        state.device = opened.st_dev;
        state.inode = opened.st_ino;
        return true;
    }
    static bool Lock(JournalFileState& state)
    {
        while (::flock(state.lock.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                // Without a descriptor the next guard opens the file afresh and drops the cached
                // readings.
                state.lock.reset(-1);
                return false;
            }
        }
        return true;
    }

    std::lock_guard<std::mutex> m_lock;
    Journal* m_journal = nullptr;
};
