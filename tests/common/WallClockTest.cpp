/*
 * Checks the conversions between stored wall-clock text and a count of seconds from 1970-01-01
 * 00:00:00, then ISO times with an offset, and last the strict number parsers. Each conversion is
 * tried in both directions where both exist.
 */
#include "WallClock.h"
#include "NumberText.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace {

TEST(WallClock, TextAndBackAgree)
{
    const struct {
        std::int64_t wall;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00"},
        {-1, "1969-12-31 23:59:59"},
        {1772874307, "2026-03-07 09:05:07"},
        {951782400, "2000-02-29 00:00:00"},
        {253402300799, "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WallClockText(c.wall), QByteArray(c.text));
        EXPECT_EQ(ParseWallClock(c.text), c.wall);
        const auto [date, time] = DateAndTimeText(c.wall);
        EXPECT_EQ(date + ' ' + time, QByteArray(c.text));
        EXPECT_EQ(ToSeconds(ToDateTime(c.wall)), c.wall);
    }
}

TEST(WallClock, OnlyTheTablesFormIsRead)
{
    for (const char* text :
         {"2026-13-01 00:00:00", "2026-03-00 09:05:07", "2026-03-07T09:05:07", "2026-03-07 24:00:00",
          "2026-03-07 09:60:00", "2026-3-7 9:05:07", "", "0000-00-00 00:00:00", "2026-03-07 09:05:07 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseWallClock(text));
    }
    // The zero date gives the lowest 64-bit value, which no other day can sort below.
    EXPECT_EQ(StoredDay("0000-00-00"), std::numeric_limits<std::int64_t>::min());
}

TEST(WallClock, IsoTimeKeepsTheOffset)
{
    const QTimeZone paris("Europe/Paris");
    // The hour repeated in autumn, once in summer time and once in winter.
    EXPECT_EQ(IsoTimeWithOffset(QDateTime::fromSecsSinceEpoch(1792886700, paris)),
              "2026-10-25T02:05:00+02:00");
    EXPECT_EQ(IsoTimeWithOffset(QDateTime::fromSecsSinceEpoch(1792890300, paris)),
              "2026-10-25T02:05:00+01:00");
    EXPECT_EQ(IsoTimeWithOffset(QDateTime::fromSecsSinceEpoch(0, QTimeZone("America/St_Johns"))),
              "1969-12-31T20:30:00-03:30");
}

TEST(NumberText, StoredTemperatures)
{
    // Either separator is read, but a digit must follow it.
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"21,5", 21.5},           {"-0.5", -0.5},       {" 20 ", 20.0},
        {"21,", std::nullopt},    {"+3", std::nullopt}, {"1e3", std::nullopt},
        {"21,5,0", std::nullopt}, {"", std::nullopt},   {"-", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseStoredTemperature(c.text), c.value);
    }
    EXPECT_EQ(ParseNumber<int>("-42"), -42);
    // The whole text must be the number, so a trailing space is refused.
    EXPECT_FALSE(ParseNumber<int>("42 "));
    EXPECT_FALSE(ParseNumber<unsigned>("-1"));
}

} // namespace
