#pragma once

#include <QDateTime>

// The thermostat's thresholds as the device gave them.
struct Thresholds {
    double th = 0.0;
    double tl = 0.0;
    // When the device was first seen with this pair; invalid for the first
    // pair learned, which the record dates by the cycle that stores it.
    QDateTime seen;

    [[nodiscard]] bool SameAs(const Thresholds& other) const { return th == other.th && tl == other.tl; }
};
