#pragma once

#include "RequestExchange.h"

#include <QString>

#include <optional>

// Why a typed threshold is refused: the message and its caption.
struct ThresholdRejection {
    QString text;
    QString caption;
};

// The editor's checks on a typed threshold, in its order: a number, within
// the device's range, in half degrees, TL below TH (with the other
// threshold as it stands). The value is handed back when it passes.
[[nodiscard]] std::optional<ThresholdRejection> CheckThreshold(bool upper, const QString& typed,
                                                               double other,
                                                               const FormatSettings& settings,
                                                               double* value = nullptr);

// Reading and writing the thermostat's upper (TH) and lower (TL) thresholds.
// Every entry point stops Timer1 and starts it again, so the next poll comes a
// full interval after the click.
class ThresholdEditor {
public:
    explicit ThresholdEditor(RequestExchange& exchange);

    // Send a read request if nothing is pending. A failed write is not
    // caught: it leaves the read flag set and Timer1 stopped.
    void RequestReadTH();
    void RequestReadTL();

    // Check the typed value and send it; every failure ends in a message box.
    void ButtonWriteTHClick();
    void ButtonWriteTLClick();

    struct Threshold;

private:
    void RequestRead(const Threshold& threshold);
    void Write(const Threshold& threshold);
    // False when a rejection handed over to the read request.
    bool CheckAndSend(const Threshold& threshold);

    RequestExchange& m_exchange;
};
