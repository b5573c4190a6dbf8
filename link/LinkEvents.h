#pragma once

#include "TempWord.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>

// The thermostat's two thresholds: TH, the upper one, and TL, the lower one.
enum class Threshold { TH, TL };

// A message for the operator: its text and the caption of its box.
struct LinkMessage {
    QString text;
    QString caption;
};

// A temperature decoded from the device's answer to a poll.
struct DecodedTemperature {
    double celsius = 0.0;
    std::chrono::steady_clock::time_point at;
    QDateTime wallClock; // in UTC
    // The reply's first byte: the device sends 0 or 1 there, nothing else.
    std::uint8_t signByte = 0;
    // Outside the device's range the answer is noise on the line.
    [[nodiscard]] bool Possible() const { return WithinDeviceRange(celsius); }
    // A sign byte other than 0 or 1 is noise too, whatever it decodes to.
    [[nodiscard]] bool WellFormed() const { return signByte <= 1; }
    [[nodiscard]] bool Believable() const { return WellFormed() && Possible(); }
};

// Why a request could not be completed.
enum class RequestFailure {
    ReplyUnreadable, // reading or handling a reply failed
    WriteTHNotSent,  // sending a new TH failed
    WriteTLNotSent,  // sending a new TL failed
};

// What happened on the link, reported as it happens, on the link's thread
// and inside the handling that caused it: an observer that opens a modal box
// holds the link where the operator's program would be held. Each front
// turns these into its own texts; link/Messages.h has the operator's.
class ILinkObserver {
public:
    virtual ~ILinkObserver() = default;
    virtual void TemperatureDecoded(const DecodedTemperature& /*reading*/) {}
    // What the program now holds for a threshold: read from the device, or
    // put back after a typed value was refused.
    virtual void ThresholdKnown(Threshold /*which*/, double /*celsius*/) {}
    // The device answered a write: 0x00, 0x00 acknowledges it.
    virtual void ThresholdWriteAnswered(Threshold /*which*/, bool /*acknowledged*/) {}
    // A typed value failed a check; nothing was sent for it.
    virtual void ValueRefused(Threshold /*which*/, const LinkMessage& /*why*/) {}
    virtual void RequestFailed(RequestFailure /*failure*/) {}
};
