#pragma once

#include "Clock.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// Notices the wall clock being set (by hand, or by a time server that had
// been wrong): how far it moved against the time since boot, which does
// not move.
class ClockStep {
public:
    // Less than this is the clock's own drift being corrected: not a step.
    static constexpr std::chrono::seconds kLeast{5};

    explicit ClockStep(const Clock& clock = Clock::System());

    // How far the wall clock stepped since the last call (forward above
    // zero); nothing while it kept time. Called every few seconds.
    [[nodiscard]] std::optional<std::chrono::seconds> Moved();

private:
    [[nodiscard]] std::int64_t Offset() const;

    const Clock& m_clock;
    std::int64_t m_offset;
};

// "the system clock moved forward 1 day; readings keep the time they were
// taken"
[[nodiscard]] QString ClockStepText(std::chrono::seconds step);
