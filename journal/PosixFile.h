#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <optional>

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd);
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// errno's text, for a message.
[[nodiscard]] QString SystemError();

// The whole file; nothing when reading fails (errno says why).
[[nodiscard]] std::optional<QByteArray> ReadAll(int fd);

// Flushes a folder's list of names, so a file made or renamed in it
// survives a power cut.
void SyncFolder(const QString& folder);
