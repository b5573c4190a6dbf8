/*
 * Slows repeated failed sign-ins by counting them in two books, one by address and one by name,
 * under one mutex. The caller asks for the wait, then reports how the attempt went; the longer of
 * the two waits holds, and a success clears both counts.
 */
#include "SignInThrottle.h"

#include <algorithm>

using std::chrono::seconds;
using std::chrono::steady_clock;

SignInThrottle::SignInThrottle(Clock clock)
    : m_clock(std::move(clock))
{
}

seconds SignInThrottle::WaitAfter(int failures)
{
    if (failures < kFreeFailures)
        return seconds(0);
    // The exponent stops at 5, so the waits run 1, 2, 4, 8, 16, 32 seconds, each held to
    // kLongestWait.
    const int doublings = std::min(failures - kFreeFailures, 5);
    return std::min(seconds(1 << doublings), kLongestWait);
}

seconds SignInThrottle::Wait(const QString& address, const QString& name)
{
    const auto now = m_clock();
    const std::lock_guard lock(m_mutex);
    return std::max(WaitIn(m_byAddress, address, now), WaitIn(m_byName, name, now));
}

void SignInThrottle::Failed(const QString& address, const QString& name)
{
    const auto now = m_clock();
    const std::lock_guard lock(m_mutex);
    Count(m_byAddress, address, now);
    Count(m_byName, name, now);
}

void SignInThrottle::Succeeded(const QString& address, const QString& name)
{
    const std::lock_guard lock(m_mutex);
    m_byAddress.erase(address);
    m_byName.erase(name);
}

seconds SignInThrottle::WaitIn(Book& book, const QString& key, steady_clock::time_point now) const
{
    const auto found = book.find(key);
    if (found == book.end())
        return seconds(0);
    const auto since = now - found->second.last;
    if (since >= kForgetAfter) {
        book.erase(found);
        return seconds(0);
    }
    const auto left = WaitAfter(found->second.count) - since;
    // Rounded up, so 0.2 seconds left is told as 1 and not as no wait.
    return left > seconds(0) ? std::chrono::ceil<seconds>(left) : seconds(0);
}

void SignInThrottle::Count(Book& book, const QString& key, steady_clock::time_point now)
{
    // Only a new key can grow the book. When it is full, forgotten entries go first, then the one
    // whose last failure is oldest.
    if (!book.contains(key) && book.size() >= kMost) {
        std::erase_if(book, [now](const auto& entry) { return now - entry.second.last >= kForgetAfter; });
        if (book.size() >= kMost)
            book.erase(std::min_element(book.begin(), book.end(), [](const auto& a, const auto& b) {
                return a.second.last < b.second.last;
            }));
    }
    Failures& failures = book[key];
    // A stale entry may still be here, so its count starts over at 1.
    if (failures.count > 0 && now - failures.last >= kForgetAfter)
        failures.count = 0;
    ++failures.count;
    failures.last = now;
}
