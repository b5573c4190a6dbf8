#pragma once

#include "RequestExchange.h"

#include <QString>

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
