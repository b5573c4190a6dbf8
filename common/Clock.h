#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The time rules read: the wall clock, which readings and marks are dated
// by; the steady one, which measures how long a step took; and the time
// since boot, which a reading's age is counted on. The
// system's in the programs; a test's own, which it moves, in the tests.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual std::chrono::system_clock::time_point Wall() const = 0;
    [[nodiscard]] virtual std::chrono::steady_clock::time_point Steady() const = 0;
    // The clock that never jumps and counts a suspend too: milliseconds
    // since the boot it belongs to, named by the system's id for that boot
    // (empty where the system gives none). Ages, within one boot, are
    // counted on it, whatever is done to the wall clock.
    struct BootInstant {
        std::string boot;
        std::int64_t ms = 0;
    };
    [[nodiscard]] virtual BootInstant SinceBoot() const = 0;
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
