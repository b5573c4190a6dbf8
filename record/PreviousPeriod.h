#pragma once

#include "ZoneClock.h"

#include <cstdint>
#include <limits>

// The span a chart is compared with: one period before the one shown, by
// the calendar of the record's zone. A span of whole days (within the hour
// a change of the clocks adds or takes) is compared with as many days
// earlier at the same local times, 23 or 25 hours across a change; any
// other span with the span of the same length just before it.
class PreviousPeriod {
public:
    PreviousPeriod(std::int64_t from, std::int64_t to, ZoneClock& clock);

    [[nodiscard]] std::int64_t From() const { return m_from; }
    [[nodiscard]] std::int64_t To() const { return m_to; }
    // An instant of the earlier span, moved onto the one shown; in time
    // order when called in time order, the hour repeated in autumn too.
    [[nodiscard]] std::int64_t Onto(std::int64_t instant);

private:
    ZoneClock& m_clock;
    std::int64_t m_days = 0; // 0: shifted by the span's length instead
    std::int64_t m_length = 0;
    std::int64_t m_from = 0;
    std::int64_t m_to = 0;
    std::int64_t m_lastOnto = std::numeric_limits<std::int64_t>::min();
};
