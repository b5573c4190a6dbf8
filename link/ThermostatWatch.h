#pragma once

#include "LinkEvents.h"
#include "RequestExchange.h"
#include "Thresholds.h"

#include <QDateTime>

#include <optional>

// The thermostat's thresholds as the link last learned them: read from the
// device, or written and acknowledged. Knows when the pair changed, so a
// record can date the change.
class ThermostatWatch : private ILinkObserver {
public:
    explicit ThermostatWatch(RequestExchange& exchange);
    ~ThermostatWatch() override;
    ThermostatWatch(const ThermostatWatch&) = delete;
    ThermostatWatch& operator=(const ThermostatWatch&) = delete;

    // Nothing until both are known.
    [[nodiscard]] std::optional<Thresholds> Current() const;

private:
    void ThresholdKnown(Threshold which, double celsius) override;
    void ThresholdWriteAnswered(Threshold which, bool acknowledged) override;
    void Learned(Threshold which, double celsius);

    RequestExchange& m_exchange;
    std::optional<double> m_th;
    std::optional<double> m_tl;
    QDateTime m_seen;
};
