#pragma once

#include <array>
#include <cstdint>
#include <utility>

// The thermometer's 9-bit two's-complement count of half degrees, spread over
// nine cells: cells 0..7 are the low byte's bits (cell 0 least significant),
// cell 8 is the sign. The decoder and the encoder share one buffer; each
// conversion overwrites all nine cells before reading them back.
using TempBits = std::array<std::int32_t, 9>;

// What the device can measure and hold as a threshold. A reply outside
// this range is noise on the line, not a temperature.
inline constexpr double kLowestCelsius = -55.0;
inline constexpr double kHighestCelsius = 125.0;

[[nodiscard]] constexpr bool WithinDeviceRange(double celsius)
{
    return celsius >= kLowestCelsius && celsius <= kHighestCelsius;
}

// Sign byte then low byte, as the word travels on the serial line.
using BytePair = std::pair<std::uint8_t, std::uint8_t>;

// Cell 8 takes the whole sign byte (any non-zero value means negative),
// cells 0..7 the bits of the low byte.
void FillFromReply(TempBits& bits, std::uint8_t r0, std::uint8_t r1);

// Degrees Celsius, always an exact multiple of 0.5; no clamping to the
// device's range, so 0x01,0x00 gives -128.0 and 0x00,0xFF gives 127.5.
[[nodiscard]] double BitsToCelsius(const TempBits& bits);

// Half degrees truncated toward zero; defined from -128.0 to +127.5.
void CelsiusToBits(TempBits& bits, double celsius);

// Sign byte = cell 8 as a byte, low byte = sum of cell_i * 2^i modulo 256.
[[nodiscard]] BytePair BytePairFromBits(const TempBits& bits);
