/*
 * Converts between degrees Celsius and the nine cells, and between the cells and the two bytes on
 * the line. Decoding runs FillFromReply then BitsToCelsius, encoding CelsiusToBits then
 * BytePairFromBits, each pair through the same caller-owned buffer.
 */
#include "TempWord.h"

namespace {

constexpr int kSignCell = 8;

void FillLowBits(TempBits& bits, unsigned value)
{
    for (int i = 0; i < 8; ++i) {
        bits[i] = static_cast<std::int32_t>(value % 2);
        value /= 2;
    }
}

} // namespace

void FillFromReply(TempBits& bits, std::uint8_t r0, std::uint8_t r1)
{
    bits[kSignCell] = r0;
    FillLowBits(bits, r1);
}

double BitsToCelsius(const TempBits& bits)
{
    std::int32_t sum = 0;
    if (bits[kSignCell] == 0) {
        for (int i = 0; i < 8; ++i)
            sum += bits[i] << i;
        return static_cast<double>(sum) * 0.5;
    }
    // Two's complement: invert the low bits, add one, negate.
    for (int i = 0; i < 8; ++i)
        sum += (1 - bits[i]) << i;
    // For 0x01, 0xEB the inverted low byte is 20, so the result is -(20 + 1) * 0.5 = -10.5.
    return -((static_cast<double>(sum) + 1.0) * 0.5);
}

void CelsiusToBits(TempBits& bits, double celsius)
{
    const auto halfDegrees = static_cast<std::int32_t>(celsius * 2.0);
    if (halfDegrees >= 0) {
        bits[kSignCell] = 0;
        FillLowBits(bits, static_cast<unsigned>(halfDegrees));
    } else {
        bits[kSignCell] = 1;
        // Adding 256 gives the low byte of the two's complement: -10.5 is -21 half degrees, stored
        // as 235 (0xEB).
        FillLowBits(bits, static_cast<unsigned>(256 + halfDegrees));
    }
}

BytePair BytePairFromBits(const TempBits& bits)
{
    unsigned low = 0;
    for (int i = 0; i < 8; ++i)
        low += static_cast<unsigned>(bits[i]) << i;
    return {static_cast<std::uint8_t>(bits[kSignCell]), static_cast<std::uint8_t>(low % 256)};
}
