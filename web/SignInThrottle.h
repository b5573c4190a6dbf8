#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

// Failed sign-ins slow the next ones, per address and per name, so
// guessing passwords takes years, while nobody is ever locked out: after
// the third failure in a row, the next attempt waits 1 s, then 2, 4, 8 and
// 16 s, then 30 s at most. A success, or a quarter of an hour without a
// failure, starts the count again. Attempts while waiting are not checked
// and not counted.
class SignInThrottle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit SignInThrottle(Clock clock = &std::chrono::steady_clock::now);

    // How long an attempt from address for name has still to wait; zero:
    // it may go on.
    [[nodiscard]] std::chrono::seconds Wait(const QString& address, const QString& name);
    void Failed(const QString& address, const QString& name);
    void Succeeded(const QString& address, const QString& name);

    static constexpr int kFreeFailures = 3;
    static constexpr std::chrono::seconds kLongestWait{30};
    static constexpr std::chrono::minutes kForgetAfter{15};
    // Past this many addresses or names at once, the oldest is forgotten.
    static constexpr std::size_t kMost = 10000;

    // The wait after this many failures in a row.
    [[nodiscard]] static std::chrono::seconds WaitAfter(int failures);

private:
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point last;
    };
    using Book = std::map<QString, Failures>;
    [[nodiscard]] std::chrono::seconds WaitIn(Book& book, const QString& key,
                                              std::chrono::steady_clock::time_point now) const;
    void Count(Book& book, const QString& key, std::chrono::steady_clock::time_point now);

    Clock m_clock;
    std::mutex m_mutex;
    Book m_byAddress;
    Book m_byName;
};
