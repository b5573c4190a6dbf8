/*
 * Cuts a record's readings into calendar days of a time zone, sums up each day, and writes the
 * results as JSON or CSV. DaysOfPeriod settles the first and last day, with DaysOf filling open
 * ends, and EachDay does the cutting. Both writers take their values from Fields, whose positions
 * follow kNames, so a change to one must be matched in the other and in the positions DaysJson
 * quotes. Readings must come in time order, since the first and last are taken as the extremes in
 * time.
 */
#include "DailyFigures.h"

#include "JsonText.h"
#include "WallClock.h"
#include "ZoneClock.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::int64_t kDay = 86400;

// A day's figures by name, in order: the CSV's header and the JSON's keys.
constexpr std::array<const char*, 9> kNames{
    "day",        "count", "lowest",           "lowest_at",       "highest",
    "highest_at", "mean",  "above_th_seconds", "below_tl_seconds"};

std::string DayText(std::int64_t day)
{
    const CivilDate date = CivilFromDays(day);
    // A date such as 2026-10-25 needs 11 bytes with its ending zero; snprintf would cut off a text
    // too long for the buffer.
    char text[16];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month,
                  date.day);
    return text;
}

std::string Iso(std::int64_t instant, ZoneClock& clock)
{
    char iso[32];
    return std::string(iso, static_cast<std::size_t>(FormatIso(instant, clock, iso)));
}

// A day's nine figures as texts, none where there is none.
std::array<std::optional<std::string>, kNames.size()> Fields(const DayFigures& figures, ZoneClock& clock)
{
    const Summary& s = figures.summary;
    const auto number = [](double value) { return std::optional(JsonText::Number(value)); };
    // Positions not named here start out empty, and stay so unless a branch below fills them.
    std::array<std::optional<std::string>, kNames.size()> fields{DayText(figures.day),
                                                                 std::to_string(s.count)};
    // Without both extremes the mean is left out too, so positions 2 to 6 are filled together or
    // not at all.
    if (s.lowest && s.highest) {
        fields[2] = number(s.lowest->celsius);
        fields[3] = Iso(s.lowest->t, clock);
        fields[4] = number(s.highest->celsius);
        fields[5] = Iso(s.highest->t, clock);
        fields[6] = number(s.mean);
    }
    if (figures.past) {
        fields[7] = std::to_string(figures.past->aboveTh);
        fields[8] = std::to_string(figures.past->belowTl);
    }
    return fields;
}

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> DaysOf(std::span<const Sample> samples, ZoneClock& clock)
{
    if (samples.empty())
        return std::nullopt;
    // The day is the zone's, not UTC's: two hours ahead of UTC, a reading at 22:30 UTC on 24
    // October belongs to 25 October.
    return std::pair{WallDay(clock.Wall(samples.front().t)), WallDay(clock.Wall(samples.back().t))};
}

std::vector<DayFigures> EachDay(std::span<const Sample> samples, std::span<const ThresholdStep> steps,
                                std::chrono::seconds pace, std::int64_t firstDay, std::int64_t lastDay,
                                ZoneClock& clock)
{
    std::vector<DayFigures> days;
    // With lastDay before firstDay the difference can be negative, and cast to size_t it would ask
    // for a huge reserve. The loop then does not run and the result is empty.
    days.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, lastDay - firstDay + 1)));
    // Day numbers times kDay are wall-clock seconds; the clock turns them into instants. Adding
    // 86400 to an instant instead would miss midnight after a clock change, when a day lasts 82800
    // or 90000 seconds.
    std::int64_t start = clock.Instant(firstDay * kDay);
    for (std::int64_t day = firstDay; day <= lastDay; ++day) {
        // The next midnight, the first time it strikes.
        const std::int64_t end = clock.Instant((day + 1) * kDay);
        // Ending at end - 1 leaves a reading at midnight itself to the day it opens, so it is not
        // counted twice.
        const std::span<const Sample> inside = Between(samples, start, end - 1);
        DayFigures figures{day, Summarise(inside, 0), std::nullopt};
        // The day's last second decides: thresholds that first apply at noon still give that day
        // its times.
        if (InForceAt(steps, end - 1))
            figures.past = TimePast(inside, steps, pace, end);
        days.push_back(figures);
        start = end;
    }
    return days;
}

std::string DaysJson(std::span<const DayFigures> days, ZoneClock& clock)
{
    std::string json = "[";
    for (const DayFigures& day : days) {
        const auto fields = Fields(day, clock);
        // A size of 1 means only the opening bracket is there, so this is the first day and takes
        // no comma. No days at all give "[]".
        json += json.size() == 1 ? "{" : ", {";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // The day and the times are texts; the rest numbers.
            const bool text = i == 0 || i == 3 || i == 5;
            const std::string value = !fields[i] ? "null" : text ? '"' + *fields[i] + '"' : *fields[i];
            json += (i == 0 ? "\"" : ", \"") + std::string(kNames[i]) + "\": " + value;
        }
        json += '}';
    }
    return json + ']';
}

bool WriteDaysCsv(std::span<const DayFigures> days, ZoneClock& clock, std::FILE* out)
{
    std::string header;
    for (const char* name : kNames)
        header += (header.empty() ? "" : ",") + std::string(name);
    bool written = std::fprintf(out, "%s\n", header.c_str()) > 0;
    for (const DayFigures& day : days) {
        const auto fields = Fields(day, clock);
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i)
            line += (i == 0 ? "" : ",") + fields[i].value_or("");
        // A failed line does not end the loop, but &= keeps the failure for the result.
        written &= std::fprintf(out, "%s\n", line.c_str()) > 0;
    }
    // Output is buffered, so a full disk may show only at the flush. The stream stays open for the
    // caller.
    return written && std::fflush(out) == 0;
}

std::vector<DayFigures> DaysOfPeriod(const History& record, std::span<const Sample> samples,
                                     const Period& period, ZoneClock& clock,
                                     std::optional<std::chrono::seconds> pace)
{
    const auto own = DaysOf(samples, clock);
    // Readings are needed only to fill an open end. With both ends given, a period without
    // readings still lists its days.
    if (!own && (!period.from || !period.to))
        return {};
    const std::int64_t first = period.from ? WallDay(clock.Wall(*period.from)) : own->first;
    const std::int64_t last = period.to ? WallDay(clock.Wall(*period.to)) : own->second;
    // A period that starts after the last reading and has an open end would put last before first;
    // max makes it one day. For first 20000 and last 19990, only day 20000 is listed.
    return EachDay(samples, record.thresholds, pace.value_or(Pace(samples)), first, std::max(first, last),
                   clock);
}
