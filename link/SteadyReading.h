#pragma once

#include "LinkEvents.h"

#include <chrono>
#include <optional>

// Which answers to the poll may stand as the temperature where it is
// stored, published or alarmed on. A loose connector on an RS232 line
// makes words that decode to plausible temperatures, so an answer counts
// only when it is well formed (sign byte 0 or 1, within the device's
// range) and agrees, within kAgreeWithin, with the answer just before it.
// The display keeps showing every decoded answer; this is the record's view.
class SteadyReading : public ILinkObserver {
public:
    static constexpr double kAgreeWithin = 1.0;

    // One answer to a poll, in the order they came; whether it is now the
    // newest steady one.
    bool Answered(const DecodedTemperature& reading);
    void TemperatureDecoded(const DecodedTemperature& reading) override { Answered(reading); }
    // The line was reopened or the device went away: the next answer has
    // no neighbour to agree with.
    void Forget();

    // The last answer of any kind.
    [[nodiscard]] const std::optional<DecodedTemperature>& Last() const { return m_last; }
    // The newest answer that agreed with the one before it, however old.
    [[nodiscard]] const std::optional<DecodedTemperature>& Newest() const { return m_newest; }
    // The newest such answer if it is at most maxAge old at now.
    [[nodiscard]] std::optional<DecodedTemperature>
    NewestWithin(std::chrono::steady_clock::duration maxAge, std::chrono::steady_clock::time_point now) const;

private:
    std::optional<DecodedTemperature> m_last;
    // The last answer, while it was believable.
    std::optional<DecodedTemperature> m_previous;
    std::optional<DecodedTemperature> m_newest;
};
