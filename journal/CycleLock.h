#pragma once

#include <QString>

#include <functional>
#include <optional>

// Held by a cycle while it sends a journal's readings, so two programs never
// send the same reading: an flock on a file beside the journal, released
// when this is destroyed.
class CycleLock {
public:
    CycleLock(const CycleLock&) = delete;
    CycleLock& operator=(const CycleLock&) = delete;
    CycleLock(CycleLock&& other) noexcept;
    CycleLock& operator=(CycleLock&& other) noexcept;
    ~CycleLock();

    // Waits for the lock on path, asking stillWanted every so often; nothing
    // when it answers no, or when the file cannot be made or locked (error
    // says why).
    [[nodiscard]] static std::optional<CycleLock>
    Take(const QString& path, const std::function<bool()>& stillWanted, QString& error);

private:
    explicit CycleLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd;
};
