#pragma once

#include "RequestExchange.h"

#include <QString>

#include <optional>

// Why a typed threshold is refused: the message and its caption.
using ThresholdRejection = LinkMessage;

// The editor's checks on a typed threshold, in its order: a number, within
// the device's range, in half degrees, TL below TH (with the other
// threshold as it stands). The value is handed back when it passes.
[[nodiscard]] std::optional<ThresholdRejection> CheckThreshold(Threshold which, const QString& typed,
                                                               double other, const FormatSettings& settings,
                                                               double* value = nullptr);

// Reading and writing the thermostat's upper (TH) and lower (TL) thresholds.
// Every entry point stops Timer1 and starts it again, so the next poll comes a
// full interval after the request.
class ThresholdEditor {
public:
    explicit ThresholdEditor(RequestExchange& exchange);

    // Send a read request if nothing is pending. A failed write is not
    // caught: it leaves the read flag set and Timer1 stopped.
    void RequestReadTH();
    void RequestReadTL();
    void RequestRead(Threshold which);

    // Check the typed value and send it, if nothing is pending. A refused
    // value is reported, put back to the value before, and the device asked
    // for its own; a failure to send is reported. Nothing is thrown.
    void WriteThreshold(Threshold which, const QString& typed);

private:
    // False when a refusal handed over to the read request.
    bool CheckAndSend(Threshold which, const QString& typed);

    RequestExchange& m_exchange;
};
