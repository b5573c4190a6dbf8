#pragma once

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// Wall-clock seconds: a date and time with no time zone, counted from
// 1970-01-01 00:00:00 as if every day had 24 hours. The record's date and
// time columns hold them, the server's clock gives them, and a zone's rules
// (ZoneClock) turn them into instants. Plain arithmetic: a year's backlog or
// ten years' export calls these a million times.
inline constexpr std::int64_t kSecondsPerDay = 86400;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar), and
// back.
[[nodiscard]] std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
[[nodiscard]] CivilDate CivilFromDays(std::int64_t days);
// The day a wall-clock second falls on, counted from 1970-01-01.
[[nodiscard]] std::int64_t WallDay(std::int64_t wall);

// The table's date and time columns ("2026-03-07", "09:05:00"); nothing
// for anything else.
[[nodiscard]] std::optional<std::int64_t> ParseStoredDateTime(std::string_view date, std::string_view time);
// The same written as one ("2026-03-07 09:05:00").
[[nodiscard]] std::optional<std::int64_t> ParseWallClock(std::string_view text);
// The day of the table's date column ("2026-03-07"); the lowest day there
// is when it is no date ("0000-00-00"), which the server sorts first too.
[[nodiscard]] std::int64_t StoredDay(std::string_view date);

// "2026-03-07" and "09:05:00", as the table's columns take them.
[[nodiscard]] std::pair<QByteArray, QByteArray> DateAndTimeText(std::int64_t wall);
// "2026-03-07 09:05:00".
[[nodiscard]] QByteArray WallClockText(std::int64_t wall);
// The same at out, with separator between date and time (' ' or 'T'):
// nineteen characters, no terminator; returns their end.
char* WriteWallClock(char* out, std::int64_t wall, char separator);
// Two decimal digits of a value below 100 at out; returns their end.
char* WriteTwoDigits(char* out, unsigned value);

// A date and time as the programs write it for people and the journal,
// as its own clock reads it (local time, for the client's clock):
// "2026-03-07 09:05:07".
[[nodiscard]] QString DateTimeText(const QDateTime& when);
// The same with its UTC offset, so the hour repeated in autumn stays two
// hours: "2026-10-25T02:05:00+02:00".
[[nodiscard]] QString IsoTimeWithOffset(const QDateTime& when);

// The same seconds as a QDateTime of no time zone, and back.
[[nodiscard]] std::int64_t ToSeconds(const QDateTime& wallClock);
[[nodiscard]] QDateTime ToDateTime(std::int64_t wall);
