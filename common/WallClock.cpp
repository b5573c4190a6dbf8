/*
 * Converts between calendar dates, clock times and one signed count of seconds, and reads and
 * writes their fixed-width text. Parsing turns a date into a day number and adds the time; writing
 * splits the count again. The split starts with WallDay, which rounds down, so the second left
 * over lies in 0..86399 before 1970 too. The char* writers fill a buffer their caller has sized
 * and add no terminator.
 */
#include "WallClock.h"

#include "NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace {

char* TwoDigits(char* at, unsigned value) { return WriteTwoDigits(at, value); }

// yyyy-MM-dd at out; ten characters.
char* DateDigits(char* out, std::int64_t days)
{
    const CivilDate date = CivilFromDays(days);
    // Years outside 0..9999 cannot be stored by the server's DATE.
    const auto year = static_cast<unsigned>(std::clamp<std::int64_t>(date.year, 0, 9999));
    char* at = TwoDigits(TwoDigits(out, year / 100), year % 100);
    *at++ = '-';
    at = TwoDigits(at, date.month);
    *at++ = '-';
    return TwoDigits(at, date.day);
}

// HH:mm:ss at out; eight characters.
char* TimeDigits(char* out, unsigned second)
{
    char* at = TwoDigits(out, second / 3600);
    *at++ = ':';
    at = TwoDigits(at, second / 60 % 60);
    *at++ = ':';
    return TwoDigits(at, second % 60);
}

} // namespace

// The year is taken to start in March, which puts the leap day last, so month lengths need no
// leap-year case. 2000-03-01 gives era 5 and doe 0, hence 5 * 146097 - 719468 = 11017.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Rounds down for negative years as well, which keeps yoe within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before the nth month after March: 0, 31, 61 and so
    // on.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate CivilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term keeps the final day of a
    // 400-year era in year 399: for 2000-02-29 doe is 146096 and 145999 / 365 gives 399, where
    // 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2), month, day};
}

std::int64_t WallDay(std::int64_t wall)
{
    // Plain division rounds toward zero and would put second -1 on day 0; (-1 - 86400 + 1) / 86400
    // gives -1, the day before.
    return wall >= 0 ? wall / kSecondsPerDay : (wall - kSecondsPerDay + 1) / kSecondsPerDay;
}

std::optional<std::int64_t> ParseStoredDateTime(std::string_view date, std::string_view time)
{
    // The lengths are tested first, so the indexing here and the substr calls below stay inside
    // the text.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || time.size() != 8 || time[2] != ':' ||
        time[5] != ':')
        return std::nullopt;
    const auto year = ParseNumber<int>(date.substr(0, 4));
    const auto month = ParseNumber<unsigned>(date.substr(5, 2));
    const auto day = ParseNumber<unsigned>(date.substr(8, 2));
    const auto hours = ParseNumber<unsigned>(time.substr(0, 2));
    const auto minutes = ParseNumber<unsigned>(time.substr(3, 2));
    const auto seconds = ParseNumber<unsigned>(time.substr(6, 2));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    // TIME may run past 24 hours in MySQL; a reading's time never does.
    if (!hours || !minutes || !seconds || *hours > 23 || *minutes > 59 || *seconds > 59)
        return std::nullopt;
    return DaysFromCivil(*year, *month, *day) * kSecondsPerDay + std::int64_t{*hours} * 3600 +
           std::int64_t{*minutes} * 60 + *seconds;
}

std::optional<std::int64_t> ParseWallClock(std::string_view text)
{
    if (text.size() != 19 || text[10] != ' ')
        return std::nullopt;
    return ParseStoredDateTime(text.substr(0, 10), text.substr(11));
}

std::int64_t StoredDay(std::string_view date)
{
    // Midnight is a filler, so the date alone decides. The value for no date is for comparing:
    // subtracting from it would overflow.
    const auto wall = ParseStoredDateTime(date, "00:00:00");
    return wall ? WallDay(*wall) : std::numeric_limits<std::int64_t>::min();
}

char* WriteTwoDigits(char* at, unsigned value)
{
    at[0] = static_cast<char>('0' + value / 10 % 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

char* WriteWallClock(char* out, std::int64_t wall, char separator)
{
    const std::int64_t days = WallDay(wall);
    char* at = DateDigits(out, days);
    *at++ = separator;
    return TimeDigits(at, static_cast<unsigned>(wall - days * kSecondsPerDay));
}

std::pair<QByteArray, QByteArray> DateAndTimeText(std::int64_t wall)
{
    const std::int64_t days = WallDay(wall);
    QByteArray date(10, '\0');
    QByteArray time(8, '\0');
    DateDigits(date.data(), days);
    TimeDigits(time.data(), static_cast<unsigned>(wall - days * kSecondsPerDay));
    return {date, time};
}

QByteArray WallClockText(std::int64_t wall)
{
    QByteArray text(19, '\0');
    WriteWallClock(text.data(), wall, ' ');
    return text;
}

QString DateTimeText(const QDateTime& when) { return QString::fromLatin1(WallClockText(ToSeconds(when))); }

QString IsoTimeWithOffset(const QDateTime& when)
{
    const int offset = when.offsetFromUtc();
    // The sign is written apart from the digits: -12600 seconds become 210 minutes, then "-03:30".
    const auto minutes = static_cast<unsigned>(std::abs(offset)) / 60;
    // Nineteen characters of date and time and six of offset fill it, with no terminator, so the
    // length is passed at the end.
    std::array<char, 25> text{};
    char* at = WriteWallClock(text.data(), ToSeconds(when), 'T');
    *at++ = offset < 0 ? '-' : '+';
    at = WriteTwoDigits(at, minutes / 60);
    *at++ = ':';
    at = WriteTwoDigits(at, minutes % 60);
    return QString::fromLatin1(text.data(), at - text.data());
}

std::int64_t ToSeconds(const QDateTime& wallClock)
{
    // Reads the date and time the value shows, not its instant, so its offset plays no part;
    // milliseconds are dropped.
    const QDate date = wallClock.date();
    const QTime time = wallClock.time();
    return DaysFromCivil(date.year(), static_cast<unsigned>(date.month()),
                         static_cast<unsigned>(date.day())) *
               kSecondsPerDay +
           time.msecsSinceStartOfDay() / 1000;
}

QDateTime ToDateTime(std::int64_t wall)
{
    const std::int64_t days = WallDay(wall);
    const auto second = static_cast<int>(wall - days * kSecondsPerDay);
    return QDateTime(QDate(1970, 1, 1).addDays(days), QTime(0, 0).addSecs(second));
}
