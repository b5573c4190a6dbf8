/*
 * Fixes the earlier span once, on construction; Onto then undoes the same shift, in wall time or
 * in plain seconds.
 */
#include "PreviousPeriod.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr std::int64_t kDay = 86400;
// The most a change of the clocks adds to a day or takes from it.
constexpr std::int64_t kChange = 3600;

} // namespace

PreviousPeriod::PreviousPeriod(std::int64_t from, std::int64_t to, ZoneClock& clock)
    : m_clock(clock)
    , m_length(to - from)
{
    const auto days = static_cast<std::int64_t>(std::llround(static_cast<double>(m_length) / kDay));
    // A 23-hour day (82800 s) rounds to 1 and is 3600 off, so it passes; 36 hours round to 2,
    // 43200 off, and do not.
    if (days >= 1 && std::llabs(m_length - days * kDay) <= kChange) {
        m_days = days;
        m_from = m_clock.Instant(m_clock.Wall(from) - days * kDay);
        m_to = m_clock.Instant(m_clock.Wall(to) - days * kDay, m_from);
    } else {
        m_from = from - m_length;
        m_to = from;
    }
}

std::int64_t PreviousPeriod::Onto(std::int64_t instant)
{
    if (m_days == 0)
        return instant + m_length;
    // The previous result is handed back to settle a wall time that occurs twice.
    m_lastOnto = m_clock.Instant(m_clock.Wall(instant) + m_days * kDay, m_lastOnto);
    return m_lastOnto;
}
