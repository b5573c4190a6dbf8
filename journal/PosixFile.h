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

// All of it, through short writes and signals.
[[nodiscard]] bool WriteAll(int fd, const QByteArray& bytes);

// The whole file; nothing when reading fails (errno says why).
[[nodiscard]] std::optional<QByteArray> ReadAll(int fd);

// The length of the file's comment first line, with its line feed; 0 when
// it has none; nothing when it cannot be read.
[[nodiscard]] std::optional<off_t> FirstLineLength(int fd);

// Flushes a folder's list of names, so a file made or renamed in it
// survives a power cut.
void SyncFolder(const QString& folder);
