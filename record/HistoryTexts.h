#pragma once

#include "RegionalText.h"

#include <QString>

#include <chrono>
#include <cstdint>

// The texts the viewer writes: dates, times and numbers as the operator
// window does, from the system's regional settings, read once.
[[nodiscard]] const FormatSettings& Regional();
// A count as the window's French writes it, whatever the system's
// language: "1 051 199 relevés".
[[nodiscard]] QString Count(std::int64_t n);
// "45 s", "12 min", "3 h 5 min", "2 j 4 h 0 min".
[[nodiscard]] QString Duration(std::int64_t seconds);
// A pace as a logger's interval would be given: "10 s", "5 min", "1 h 0 min".
[[nodiscard]] QString PaceText(std::chrono::seconds pace);
