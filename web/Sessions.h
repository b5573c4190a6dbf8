#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// The operators signed in to the page: each session a random 256-bit id
// kept in the browser's cookie, with a token of its own against requests
// forged by other sites. A session ends 12 hours after sign-in, or after
// 30 minutes unused, whichever comes first; on the steady clock, so a
// step of the wall clock neither ends nor lengthens one.
class Sessions {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit Sessions(Clock clock = &std::chrono::steady_clock::now);

    struct Session {
        QString name;
        QByteArray csrf;
    };
    struct Opened {
        QByteArray id;
        Session session;
    };
    // A new session for NAME, never an old one's id.
    [[nodiscard]] Opened Open(const QString& name);
    // The session of this id, still valid: its use counted as now.
    [[nodiscard]] std::optional<Session> Find(const QByteArray& id);
    void Close(const QByteArray& id);

    static constexpr std::chrono::hours kLongest{12};
    static constexpr std::chrono::minutes kIdle{30};
    // Past this many at once, the least recently used ends first.
    static constexpr std::size_t kMost = 1000;

private:
    struct Kept {
        Session session;
        std::chrono::steady_clock::time_point opened;
        std::chrono::steady_clock::time_point used;
    };
    void DropEnded(std::chrono::steady_clock::time_point now);

    Clock m_clock;
    std::mutex m_mutex;
    // By a hash of the id, so looking one up takes no time that depends on
    // how much of a guessed id is right.
    std::map<QByteArray, Kept> m_sessions;
};

// A random token of 256 bits, as URL-safe base64 (43 characters).
[[nodiscard]] QByteArray RandomToken();
// Whether two tokens are equal, in a time that does not tell how much of
// them is.
[[nodiscard]] bool SameToken(const QByteArray& a, const QByteArray& b);
