#pragma once

#include <chrono>
#include <cstdint>

// The time rules read: the wall clock, which readings and marks are dated
// by, and the steady one, which measures how long a step took. The
// system's in the programs; a test's own, which it moves, in the tests.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::chrono::system_clock::time_point Wall() const = 0;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point Steady() const = 0;
    // Seconds since the epoch by the wall clock.
    [[nodiscard]] std::int64_t WallSeconds() const
    {
        return std::chrono::duration_cast<std::chrono::seconds>(Wall().time_since_epoch()).count();
    }
    [[nodiscard]] std::int64_t WallMilliseconds() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Wall().time_since_epoch()).count();
    }

    // The system's clocks.
    [[nodiscard]] static const Clock& System();
};
