/*
 * Takes an exclusive flock by polling, and ties it to one descriptor whose closing, by destruction
 * or by move assignment, gives the lock up.
 */
#include "CycleLock.h"

#include "PosixFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

// The source is left at -1, so its destructor closes nothing and the lock has one owner.
CycleLock::CycleLock(CycleLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

CycleLock& CycleLock::operator=(CycleLock&& other) noexcept
{
    if (this != &other) {
        // A lock already held here is released before the other's is taken over.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

CycleLock::~CycleLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<CycleLock> CycleLock::Take(const QString& path, const std::function<bool()>& stillWanted,
                                         QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    // Owned from here on, so each early return below closes the descriptor.
    CycleLock lock(::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.m_fd < 0) {
        error = QStringLiteral("cannot lock %1: %2").arg(path, SystemError());
        return std::nullopt;
    }
    // Another program's cycle may hold it while it waits on its server;
    // this one's cancel must still end the wait.
    while (::flock(lock.m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error = QStringLiteral("cannot lock %1: %2").arg(path, SystemError());
            return std::nullopt;
        }
        // Asked only after a failed try, so a free lock is taken without asking; a no leaves error
        // untouched.
        if (!stillWanted())
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lock;
}
