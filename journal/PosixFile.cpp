/*
 * Closes descriptors with their owner, reads an open file to its end and flushes a folder's names.
 * A negative descriptor counts as none, so a failed open can be handed to Fd directly.
 */
#include "PosixFile.h"

#include "ErrorText.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Fd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

QString SystemError() { return ErrorText(errno); }

std::optional<QByteArray> ReadAll(int fd)
{
    QByteArray text;
    struct stat status {};
    if (::fstat(fd, &status) == 0)
        text.reserve(static_cast<qsizetype>(status.st_size));
    std::array<char, 65536> chunk{};
    // The size reserved above is only a hint; an interrupted read is tried again.
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got == 0)
            return text;
        if (got < 0 && errno != EINTR)
            return std::nullopt;
        if (got > 0)
            text.append(chunk.data(), got);
    }
}

void SyncFolder(const QString& folder)
{
    const Fd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}
