/*
 * Keeps signed-in sessions in memory, in one map under one mutex, keyed by a digest of the id.
 * Opening a session clears out ended ones and makes room if needed; finding one tests both time
 * limits and renews its idle time. The id itself goes only to the caller and is not stored.
 */
#include "Sessions.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace {

QByteArray Digest(const QByteArray& id)
{
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(id.constData()),
                       static_cast<unsigned long long>(id.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char*>(digest.data()), digest.size());
}

} // namespace

QByteArray RandomToken()
{
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    std::array<unsigned char, 32> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size())
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool SameToken(const QByteArray& a, const QByteArray& b)
{
    // The sizes are compared first because sodium_memcmp reads the same number of bytes from both.
    // Two empty tokens do not match, so a missing one cannot equal another missing one.
    return a.size() == b.size() && !a.isEmpty() && sodium_memcmp(a.constData(), b.constData(), a.size()) == 0;
}

Sessions::Sessions(Clock clock)
    : m_clock(std::move(clock))
{
}

Sessions::Opened Sessions::Open(const QString& name)
{
    Opened opened{RandomToken(), {name, RandomToken()}};
    const auto now = m_clock();
    const std::lock_guard lock(m_mutex);
    DropEnded(now);
    // Ended sessions are already gone here, so a live one is pushed out only when kMost of them
    // remain.
    if (m_sessions.size() >= kMost) {
        const auto oldest =
            std::min_element(m_sessions.begin(), m_sessions.end(),
                             [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        m_sessions.erase(oldest);
    }
    m_sessions[Digest(opened.id)] = {opened.session, now, now};
    return opened;
}

std::optional<Sessions::Session> Sessions::Find(const QByteArray& id)
{
    const auto now = m_clock();
    const std::lock_guard lock(m_mutex);
    const auto found = m_sessions.find(Digest(id));
    if (found == m_sessions.end())
        return std::nullopt;
    Kept& kept = found->second;
    // Tested here as well because DropEnded runs only when a session is opened. Use does not move
    // the longer limit: a session last used 11 hours 50 minutes after sign-in still ends at 12
    // hours.
    if (now - kept.opened >= kLongest || now - kept.used >= kIdle) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    kept.used = now;
    return kept.session;
}

void Sessions::Close(const QByteArray& id)
{
    const std::lock_guard lock(m_mutex);
    m_sessions.erase(Digest(id));
}

void Sessions::DropEnded(std::chrono::steady_clock::time_point now)
{
    std::erase_if(m_sessions, [now](const auto& entry) {
        return now - entry.second.opened >= kLongest || now - entry.second.used >= kIdle;
    });
}
