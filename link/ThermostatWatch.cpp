/*
 * Listens to the exchange for as long as it lives and keeps the last TH and TL read from the
 * device or acknowledged by it. Both paths end in Learned, which checks the range and dates
 * changes.
 */
#include "ThermostatWatch.h"

#include "TempWord.h"

ThermostatWatch::ThermostatWatch(RequestExchange& exchange)
    : m_exchange(exchange)
{
    m_exchange.AddObserver(*this);
}

ThermostatWatch::~ThermostatWatch() { m_exchange.RemoveObserver(*this); }

std::optional<Thresholds> ThermostatWatch::Current() const
{
    if (!m_th || !m_tl)
        return std::nullopt;
    return Thresholds{*m_th, *m_tl, m_seen};
}

void ThermostatWatch::ThresholdKnown(Threshold which, double celsius)
{
    if (!m_exchange.ReplyIsNoise())
        Learned(which, celsius);
}

void ThermostatWatch::ThresholdWriteAnswered(Threshold which, bool acknowledged)
{
    // Acknowledged, the device holds the value sent.
    if (acknowledged)
        Learned(which, m_exchange.State().Value(which));
}

void ThermostatWatch::Learned(Threshold which, double celsius)
{
    // Noise on the line is no threshold.
    if (!WithinDeviceRange(celsius))
        return;
    std::optional<double>& value = which == Threshold::TH ? m_th : m_tl;
    // Taken before the assignment, so the value that first completes the pair sets no date: m_seen
    // stays invalid until a later value differs.
    const bool complete = m_th && m_tl;
    if (value == celsius)
        return;
    value = celsius;
    if (complete)
        m_seen = QDateTime::currentDateTime();
}
