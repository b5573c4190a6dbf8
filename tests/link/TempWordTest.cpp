/*
 * Checks the conversion between Celsius and the device's two-byte form, a sign byte followed by a
 * low byte that counts half degrees in two's complement. A temperature passes through TempBits in
 * both directions: CelsiusToBits and BytePairFromBits encode it, FillFromReply and BitsToCelsius
 * decode it.
 */
#include "TempWord.h"

#include <gtest/gtest.h>

namespace {

struct WorkedPair {
    double celsius;
    std::uint8_t sign;
    std::uint8_t low;
};

void PrintTo(const WorkedPair& pair, std::ostream* os) { *os << pair.celsius << " C"; }

class WorkedPairs : public ::testing::TestWithParam<WorkedPair> {};

// For -10.5 the count is -21, so the low byte is 256 - 21 = 235, or 0xEB, with sign 0x01. Halves
// are exact in a double, so plain equality is enough.
TEST_P(WorkedPairs, EncodeAndDecode)
{
    const auto [celsius, sign, low] = GetParam();
    TempBits bits{};
    CelsiusToBits(bits, celsius);
    EXPECT_EQ(BytePairFromBits(bits), BytePair(sign, low));
    FillFromReply(bits, sign, low);
    EXPECT_EQ(BitsToCelsius(bits), celsius);
}

INSTANTIATE_TEST_SUITE_P(Device, WorkedPairs,
                         ::testing::Values(WorkedPair{0.0, 0x00, 0x00}, WorkedPair{10.0, 0x00, 0x14},
                                           WorkedPair{15.0, 0x00, 0x1E}, WorkedPair{25.0, 0x00, 0x32},
                                           WorkedPair{125.0, 0x00, 0xFA}, WorkedPair{-0.5, 0x01, 0xFF},
                                           WorkedPair{-10.5, 0x01, 0xEB}, WorkedPair{-55.0, 0x01, 0x92}));

// The loop covers the full nine-bit range, from -128.0 to 127.5.
TEST(TempWord, EveryHalfDegreeSurvivesARoundTrip)
{
    TempBits bits{};
    for (int halves = -256; halves <= 255; ++halves) {
        const double celsius = halves * 0.5;
        CelsiusToBits(bits, celsius);
        const auto [sign, low] = BytePairFromBits(bits);
        FillFromReply(bits, sign, low);
        ASSERT_EQ(BitsToCelsius(bits), celsius) << halves;
    }
}

TEST(TempWord, DecoderDoesNotClampAndTakesAnyNonZeroSignAsNegative)
{
    TempBits bits{};
    FillFromReply(bits, 0x01, 0x00);
    EXPECT_EQ(BitsToCelsius(bits), -128.0);
    FillFromReply(bits, 0x00, 0xFF);
    EXPECT_EQ(BitsToCelsius(bits), 127.5);
    for (const std::uint8_t sign : {0x80, 0xFF, 0x02}) {
        FillFromReply(bits, sign, 0xEB);
        // The sign byte is stored as received, not reduced to 1.
        EXPECT_EQ(bits[8], sign);
        EXPECT_EQ(BitsToCelsius(bits), -10.5);
    }
}

// 12.7 is 25.4 half degrees and becomes 25; -12.7 becomes -25, where rounding down would give -26.
TEST(TempWord, EncoderTruncatesTowardZeroInHalfDegrees)
{
    TempBits bits{};
    CelsiusToBits(bits, 12.7);
    EXPECT_EQ(BytePairFromBits(bits), BytePair(0x00, 25));
    CelsiusToBits(bits, -12.7);
    EXPECT_EQ(BytePairFromBits(bits), BytePair(0x01, static_cast<std::uint8_t>(256 - 25)));
}

} // namespace
