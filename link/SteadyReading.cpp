#include "SteadyReading.h"

#include <cmath>

void SteadyReading::Answered(const DecodedTemperature& reading)
{
    m_last = reading;
    if (!reading.Believable()) {
        m_previous.reset();
        return;
    }
    if (m_previous && std::abs(reading.celsius - m_previous->celsius) <= kAgreeWithin)
        m_newest = reading;
    m_previous = reading;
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
