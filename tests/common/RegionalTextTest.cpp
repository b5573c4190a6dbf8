/*
 * Pins how numbers, times and dates are written, and how numbers are read, under explicit
 * FormatSettings. Comma() and FullStop() supply the two decimal separators, so most results don't
 * depend on the machine's locale. Reading is checked through a table of parameters, where an empty
 * optional means the text must be refused. The last test builds settings from named locales and
 * passes them to the same formatting functions.
 */
#include "RegionalText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Differs from the default settings in the decimal separator alone.
FormatSettings Comma()
{
    FormatSettings settings;
    settings.decimalSeparator = u',';
    return settings;
}

FormatSettings FullStop() { return FormatSettings{}; }

TEST(FloatToStr, GeneralFormat)
{
    // The cases sit on the edges of the format. At most 15 significant digits are written, so 1/3
    // ends after fifteen threes. 0.0001 is still plain while 0.00001 becomes 1E-5, and a 15-digit
    // whole number is plain while 1e15 becomes 1E15. The exponent has neither a plus sign nor
    // padding zeros.
    const struct {
        double value;
        const char* comma;
        const char* stop;
    } cases[] = {
        {15.0, "15", "15"},
        {-0.5, "-0,5", "-0.5"},
        {21.5, "21,5", "21.5"},
        {0.0, "0", "0"},
        {0.25, "0,25", "0.25"},
        {1.0 / 3, "0,333333333333333", "0.333333333333333"},
        {0.0001, "0,0001", "0.0001"},
        {0.00001, "1E-5", "1E-5"},
        {1e15, "1E15", "1E15"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {-1.5e-7, "-1,5E-7", "-1.5E-7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value, Comma()), QString::fromLatin1(c.comma)) << c.value;
        EXPECT_EQ(FloatToStr(c.value, FullStop()), QString::fromLatin1(c.stop)) << c.value;
    }
}

TEST(FloatToStrFixed1, OneDecimalInTheUsersSeparator)
{
    EXPECT_EQ(FloatToStrFixed1(21.5, Comma()), "21,5");
    EXPECT_EQ(FloatToStrFixed1(-10.5, Comma()), "-10,5");
    // The decimal stays even when it is zero, unlike in FloatToStr, which writes 15.0 as "15".
    EXPECT_EQ(FloatToStrFixed1(125.0, Comma()), "125,0");
    EXPECT_EQ(FloatToStrFixed1(0.0, FullStop()), "0.0");
}

struct Parse {
    const char* text;
    std::optional<double> value;
};

// GoogleTest finds this by argument type and uses it to print a parameter. Tabs are made visible
// and long texts shortened: the 409 characters of kLongAndSmaller show as eight ones, "...409..."
// and the last twelve characters, "111e-0000001".
void PrintTo(const Parse& parse, std::ostream* os)
{
    std::string text;
    for (const char* c = parse.text; *c != '\0'; ++c)
        text += *c == '\t' ? "\\t" : std::string(1, *c);
    if (text.size() > 40)
        text =
            text.substr(0, 8) + "..." + std::to_string(text.size()) + "..." + text.substr(text.size() - 12);
    *os << '"' << text << '"';
}

// The magnitude decides, however many digits the mantissa has and however
// many zeros pad the exponent.
const std::string kLongAndSmaller = std::string(400, '1') + "e-0000001";
// This is 1e-331 times 10, or 1e-330, still below the smallest double, so it reads as 0. The
// constant above is about 1.1e398, beyond the largest double, and is refused. Parse keeps only a
// pointer, so both strings must outlive the tests that use them.
const std::string kTinyAndLarger = "0," + std::string(330, '0') + "1e+0000001";

class StrToFloatComma : public ::testing::TestWithParam<Parse> {};

TEST_P(StrToFloatComma, AcceptsOnlyWellFormedNumbers)
{
    const auto& [text, value] = GetParam();
    const auto parsed = StrToFloat(QString::fromUtf8(text), Comma());
    // Must be an ASSERT: going on after a mismatch could dereference an empty optional below.
    ASSERT_EQ(parsed.has_value(), value.has_value()) << text;
    if (value) {
        EXPECT_EQ(*parsed, *value) << text;
    }
}

// Spaces around the number are accepted, but not tabs or inner spaces. Digits may be missing on
// one side of the separator (",5" and "5,") but not on both. A value too small for a double gives
// 0, one too large is refused, and digit grouping is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToFloatComma,
    ::testing::Values(Parse{"20", 20.0}, Parse{" 20 ", 20.0}, Parse{"10,5", 10.5}, Parse{"-0,5", -0.5},
                      Parse{"+7", 7.0}, Parse{"1,25E2", 125.0}, Parse{"1,25e+2", 125.0}, Parse{"5E-1", 0.5},
                      Parse{",5", 0.5}, Parse{"5,", 5.0}, Parse{"1E-400", 0.0}, Parse{"", std::nullopt},
                      Parse{"   ", std::nullopt}, Parse{"abc", std::nullopt}, Parse{"10.5", std::nullopt},
                      Parse{"1 000", std::nullopt}, Parse{"1.000,5", std::nullopt},
                      Parse{"\t20", std::nullopt}, Parse{"20\t", std::nullopt}, Parse{"1E400", std::nullopt},
                      Parse{"-1E400", std::nullopt}, Parse{"1E", std::nullopt}, Parse{"E5", std::nullopt},
                      Parse{",", std::nullopt}, Parse{"+", std::nullopt}, Parse{"1,2,3", std::nullopt},
                      Parse{"--1", std::nullopt}, Parse{"0x10", std::nullopt}, Parse{"INF", std::nullopt},
                      Parse{"2 0", std::nullopt}, Parse{kLongAndSmaller.c_str(), std::nullopt},
                      Parse{kTinyAndLarger.c_str(), 0.0}, Parse{"1e-00000000000000000000400", 0.0},
                      Parse{"1e+0000000000000000000400", std::nullopt}));

TEST(StrToFloat, FullStopSettingsRejectTheComma)
{
    EXPECT_EQ(StrToFloat("10.5", FullStop()), 10.5);
    EXPECT_FALSE(StrToFloat("10,5", FullStop()).has_value());
}

TEST(TimeToStr, ClockChoices)
{
    FormatSettings h24;
    EXPECT_EQ(TimeToStr(QTime(9, 5, 7), h24), "09:05:07");
    h24.timeLeadingZero = false;
    h24.timeSeparator = u'.';
    // Dropping the leading zero affects the hour alone; minutes and seconds keep two digits.
    EXPECT_EQ(TimeToStr(QTime(9, 5, 7), h24), "9.05.07");

    FormatSettings h12;
    h12.twelveHourClock = true;
    h12.timeLeadingZero = false;
    // On the twelve-hour clock the hour after midnight is written as 12, not 0.
    EXPECT_EQ(TimeToStr(QTime(0, 0, 1), h12), "12:00:01 AM");
    EXPECT_EQ(TimeToStr(QTime(13, 30, 0), h12), "1:30:00 PM");
    h12.ampmFirst = true;
    h12.pmText = QStringLiteral("pm");
    EXPECT_EQ(TimeToStr(QTime(23, 59, 59), h12), "pm 11:59:59");
}

TEST(DateToStr, ShortDatePattern)
{
    FormatSettings settings;
    // The default pattern puts the day first: 7 March gives 07/03.
    EXPECT_EQ(DateToStr(QDate(2026, 3, 7), settings), "07/03/2026");
    settings.shortDatePattern = QStringLiteral("yyyy-MM-dd");
    EXPECT_EQ(DateToStr(QDate(2026, 3, 7), settings), "2026-03-07");
    settings.shortDatePattern = QStringLiteral("M/d/yy");
    EXPECT_EQ(DateToStr(QDate(2026, 3, 7), settings), "3/7/26");
}

TEST(FormatSettings, ReadFromALocale)
{
    // The locales are named outright, so the user's own regional settings play no part here.
    const auto french = FormatSettings::FromLocale(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(french.decimalSeparator, u',');
    EXPECT_FALSE(french.twelveHourClock);
    EXPECT_EQ(DateToStr(QDate(2026, 3, 7), french), "07/03/2026");

    const auto american = FormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(american.decimalSeparator, u'.');
    EXPECT_TRUE(american.twelveHourClock);
    EXPECT_FALSE(american.ampmFirst);
    EXPECT_EQ(TimeToStr(QTime(15, 4, 5), american), "3:04:05 PM");

    // "HH 'h' mm": the quoted h and the spaces are no separator.
    const auto canadian = FormatSettings::FromLocale(QLocale(QLocale::French, QLocale::Canada));
    EXPECT_EQ(TimeToStr(QTime(15, 4, 5), canadian), "15:04:05");
    EXPECT_EQ(FormatSettings::FromLocale(QLocale(QLocale::Finnish, QLocale::Finland)).timeSeparator, u'.');

    // No LANG at all: a numeric date all the same.
    EXPECT_EQ(DateToStr(QDate(2026, 3, 7), FormatSettings::FromLocale(QLocale::c())), "2026-03-07");
}

} // namespace
