/*
 * Compares each poll answer with the one just before it and keeps the newest that agreed.
 */
#include "SteadyReading.h"

#include <cmath>

bool SteadyReading::Answered(const DecodedTemperature& reading)
{
    m_last = reading;
    // Noise breaks the chain: it takes two believable answers in a row to be steady again.
    if (!reading.Believable()) {
        m_previous.reset();
        return false;
    }
    const bool steady = m_previous && std::abs(reading.celsius - m_previous->celsius) <= kAgreeWithin;
    if (steady)
        m_newest = reading;
    // Replaced even when not steady: after 20.0, 21.0 and 22.5, m_newest stays 21.0 but the next
    // answer is compared with 22.5.
    m_previous = reading;
    return steady;
}

void SteadyReading::Forget()
{
    m_last.reset();
    m_previous.reset();
    m_newest.reset();
}

std::optional<DecodedTemperature> SteadyReading::NewestWithin(std::chrono::steady_clock::duration maxAge,
                                                              std::chrono::steady_clock::time_point now) const
{
    if (m_newest && now - m_newest->at <= maxAge)
        return m_newest;
    return std::nullopt;
}
