/*
 * Turns time-ordered readings into a summary, outages, thinned points for drawing, CSV and JSON.
 * The range cuts are binary searches and the thinning walks contiguous runs, so both rest on the
 * samples being in time order, which KeepInTimeOrder restores after rows are added. Stretches and
 * the chart functions take outages as FindOutages lists them for the same readings. The chart
 * functions cut a range with Between, share out the points with RoomFor, thin by equal stretches
 * of time and put the breaks in last. No state is held between calls, and the span from Between
 * points into the caller's samples.
 */
#include "HistoryData.h"

#include "JsonText.h"
#include "ZoneClock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

int FormatIso(std::int64_t instant, ZoneClock& clock, char* out)
{
    // Written digit by digit: a CSV of ten years calls this a million times,
    // and printf's machinery would take most of the export's time.
    const int offset = clock.OffsetAt(instant);
    // Wall seconds are the instant moved by the offset, so the digits show local time and the
    // suffix says how far it was moved.
    const std::int64_t wall = instant + offset;
    // The sign is written on its own, so the division works on the absolute value: an offset of
    // -12600 gives 210 minutes, written "-03:30".
    const unsigned minutes = static_cast<unsigned>(std::abs(offset)) / 60;
    char* at = WriteWallClock(out, wall, 'T');
    *at++ = offset < 0 ? '-' : '+';
    at = WriteTwoDigits(at, minutes / 60);
    *at++ = ':';
    at = WriteTwoDigits(at, minutes % 60);
    *at = '\0';
    // The count leaves out the terminating zero, so the buffer needs one char more than it.
    // WriteCsv writes its comma over that zero.
    return static_cast<int>(at - out);
}

namespace {

constexpr int kMostDecimals = 3;

// How many decimals a stored reading carried: "21,5" one, "21" none.
int DecimalsOf(double celsius)
{
    double scaled = celsius;
    // 21.5 fails at first, being 0.5 from a whole number, then passes as 215, so the answer is 1.
    // The tolerance is there because most decimal fractions have no exact binary form.
    for (int decimals = 0; decimals < kMostDecimals; ++decimals, scaled *= 10) {
        if (std::abs(scaled - std::round(scaled)) < 1e-6)
            return decimals;
    }
    // Finer readings count as three decimals, which also bounds the rounding in Summarise.
    return kMostDecimals;
}

// ΔH / R for the mean kinetic temperature: 83,144 kJ/mol over 8,3144 J/mol/K,
// the activation energy pharmacopoeias take for most medicines.
constexpr double kMktActivation = 83144.0 / 8.3144;
constexpr double kKelvinOffset = 273.15;

} // namespace

// One pass gathers the sums, the extremes and the finest number of decimals; the rounding waits
// until the end, as it needs the decimals of the whole set.
Summary Summarise(std::span<const Sample> samples, std::int64_t unreadable)
{
    Summary summary;
    summary.count = samples.size();
    summary.unreadable = unreadable;
    double sum = 0.0;
    double arrhenius = 0.0;
    int decimals = 0;
    for (const Sample& sample : samples) {
        sum += sample.celsius;
        // Each reading adds its Arrhenius rate at its temperature in kelvin. Warm readings weigh
        // more: 20 and 30 have a mean of 25, but a mean kinetic temperature of 26.3.
        arrhenius += std::exp(-kMktActivation / (sample.celsius + kKelvinOffset));
        // Once a reading has shown the most decimals counted, the others need no look.
        if (decimals < kMostDecimals)
            decimals = std::max(decimals, DecimalsOf(sample.celsius));
        // The strict comparison keeps the earliest of equal readings, here and for the highest.
        if (!summary.lowest || sample.celsius < summary.lowest->celsius)
            summary.lowest = Extreme{sample.celsius, sample.t};
        if (!summary.highest || sample.celsius > summary.highest->celsius)
            summary.highest = Extreme{sample.celsius, sample.t};
    }
    // Without readings there is nothing to divide by: the mean and mkt stay 0.0 and the extremes
    // empty, so callers must look at count first, as SummaryJson does.
    if (summary.count > 0) {
        // One digit more than the readings carry: 21.5, 21.4 and 21.5 have one decimal, so the
        // scale is 100 and their mean 21.4666... becomes 21.47.
        const double scale = std::pow(10.0, decimals + 1);
        summary.mean = std::round(sum / static_cast<double>(summary.count) * scale) / scale;
        // The average rate turned back into the one temperature that gives it, then from kelvin to
        // Celsius.
        const double mkt =
            kMktActivation / -std::log(arrhenius / static_cast<double>(summary.count)) - kKelvinOffset;
        summary.mkt = std::round(mkt * scale) / scale;
    }
    return summary;
}

// Builds a new History and leaves both inputs as they were. The samples are cut at from, while the
// unreadable counts and days are joined whole.
History Followed(const History& shown, const History& newer, std::int64_t from)
{
    History followed;
    // The first reading not before from, so one exactly at from is kept.
    const auto kept = std::lower_bound(shown.samples.begin(), shown.samples.end(), from,
                                       [](const Sample& s, std::int64_t t) { return s.t < t; });
    followed.samples.reserve(static_cast<std::size_t>(shown.samples.end() - kept) + newer.samples.size());
    followed.samples.assign(kept, shown.samples.end());
    // Taken before the newer rows go in: it is the index where they begin, which KeepInTimeOrder
    // needs.
    const std::size_t added = followed.samples.size();
    followed.samples.insert(followed.samples.end(), newer.samples.begin(), newer.samples.end());
    KeepInTimeOrder(followed.samples, added);
    followed.unreadable = shown.unreadable + newer.unreadable;
    followed.unreadableDays = shown.unreadableDays;
    followed.unreadableDays.insert(followed.unreadableDays.end(), newer.unreadableDays.begin(),
                                   newer.unreadableDays.end());
    // A newer read that found no rows has a lastId of 0, and the larger one keeps the next fetch
    // from starting over. The fields below likewise fall back to the shown value where the newer
    // read has none.
    followed.lastId = std::max(shown.lastId, newer.lastId);
    followed.lastInstant = newer.lastInstant ? newer.lastInstant : shown.lastInstant;
    followed.serverOffset = newer.serverOffset ? newer.serverOffset : shown.serverOffset;
    followed.tables = newer.tables.isEmpty() ? shown.tables : newer.tables;
    // Replaced, not joined, since a read brings the whole table; joining would double the steps.
    followed.thresholds = newer.thresholds;
    followed.alarmsRaised = newer.alarmsRaised ? newer.alarmsRaised : shown.alarmsRaised;
    return followed;
}

std::optional<std::int64_t> AlarmsWithin(const std::optional<std::vector<std::int64_t>>& raised,
                                         std::optional<std::int64_t> from, std::optional<std::int64_t> to)
{
    // Unknown alarms stay distinct from a count of zero.
    if (!raised)
        return std::nullopt;
    // A missing bound becomes the end of the integer range, so that side is open.
    const auto first = std::lower_bound(raised->begin(), raised->end(), from.value_or(INT64_MIN));
    const auto last = std::upper_bound(raised->begin(), raised->end(), to.value_or(INT64_MAX));
    // With from after to, first can lie past last: alarms at 10, 20, 30 asked from 25 to 15 give
    // indexes 2 and 1, which must count as 0, not -1.
    return first < last ? last - first : 0;
}

std::chrono::seconds Pace(std::span<const Sample> samples)
{
    if (samples.size() < 2)
        return kLoggingInterval;
    std::vector<std::int64_t> spacings;
    spacings.reserve(samples.size() - 1);
    for (std::size_t i = 1; i < samples.size(); ++i)
        spacings.push_back(samples[i].t - samples[i - 1].t);
    // For an even number of spacings this is the upper of the two middle ones. Spacings of 60,
    // 7200 and 60 give 60, so the long gap does not count.
    const auto middle = spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2);
    // Puts just the middle value in its sorted place, which is cheaper than a full sort.
    std::nth_element(spacings.begin(), middle, spacings.end());
    // Readings stored with the same second can make the median 0, hence the floor of one.
    return std::chrono::seconds(std::max<std::int64_t>(*middle, 1));
}

std::vector<Outage> FindOutages(std::span<const Sample> samples, std::chrono::seconds interval)
{
    std::vector<Outage> outages;
    const std::int64_t longest = 3 * interval.count();
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const std::int64_t gap = samples[i].t - samples[i - 1].t;
        // Strictly more than three intervals: at 300 seconds a gap of 900 is no outage, one of 901
        // is.
        if (gap > longest)
            outages.push_back({samples[i - 1].t, gap});
    }
    return outages;
}

// Walks readings and outages side by side, so the outages must be in time order and match gaps
// between neighbouring readings. One that matches no gap holds back all after it, and no further
// cut is made.
std::vector<std::pair<std::size_t, std::size_t>> Stretches(std::span<const Sample> samples,
                                                           std::span<const Outage> outages, std::size_t most)
{
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    auto outage = outages.begin();
    std::size_t begin = 0;
    for (std::size_t i = 1; i < samples.size() && outage != outages.end(); ++i) {
        // Both start and length are compared because several readings may share a time: the gap of
        // 0 between two of them is not the outage that follows.
        if (samples[i - 1].t != outage->start || samples[i].t - samples[i - 1].t != outage->length)
            continue;
        ++outage;
        // One place is held for the last run. With three runs and most 2, the first cut is made,
        // the second is passed over, and the last range covers both later runs.
        if (stretches.size() + 1 < most) {
            stretches.emplace_back(begin, i);
            begin = i;
        }
    }
    // The last run reaches the end of the readings and is added even when most is 0.
    if (!samples.empty())
        stretches.emplace_back(begin, samples.size());
    return stretches;
}

std::span<const Sample> Between(std::span<const Sample> samples, std::int64_t from, std::int64_t to)
{
    const auto first = std::lower_bound(samples.begin(), samples.end(), from,
                                        [](const Sample& s, std::int64_t t) { return s.t < t; });
    // Searching from first on means that a to before from gives an empty span rather than a
    // reversed one. An empty span still marks its place in samples, which Decimate and RoomFor use
    // to find the neighbours.
    const auto last =
        std::upper_bound(first, samples.end(), to, [](std::int64_t t, const Sample& s) { return t < s.t; });
    return {first, last};
}

// The readings before index added must be in order already, as they are not sorted here. With 0,
// 300, 600 followed by 900, 450, the tail becomes 450, 900 and is merged in, as 450 comes before
// 600.
void KeepInTimeOrder(std::vector<Sample>& samples, std::size_t added)
{
    const auto earlier = [](const Sample& a, const Sample& b) { return a.t < b.t; };
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(std::min(added, samples.size()));
    // Stable, so readings with equal times stay in the order they were stored.
    std::stable_sort(middle, samples.end(), earlier);
    // Merged, not sorted again: ten years already in order cost nothing.
    if (middle != samples.begin() && middle != samples.end() && earlier(*middle, *(middle - 1)))
        std::inplace_merge(samples.begin(), middle, samples.end(), earlier);
}

std::vector<Sample> Decimate(std::span<const Sample> samples, std::int64_t from, std::int64_t to, int columns)
{
    const std::span<const Sample> inside = Between(samples, from, to);
    const auto first = inside.begin();
    const auto last = inside.end();
    std::vector<Sample> kept;
    if (columns <= 0)
        return kept;
    if (first != samples.begin())
        kept.push_back(*(first - 1));
    // At least 1, so a range of a single instant does not divide by zero.
    const double span = static_cast<double>(std::max<std::int64_t>(to - from, 1));
    const auto column = [&](const Sample& s) {
        // A reading exactly at to would fall in column number columns, one past the last, so it is
        // put in the last one.
        return std::min(columns - 1, static_cast<int>(static_cast<double>(s.t - from) / span * columns));
    };
    // Column numbers never fall as time goes on, so the readings of a column are neighbours and
    // one walk finds them all.
    for (auto begin = first; begin != last;) {
        const int c = column(*begin);
        auto end = begin;
        auto low = begin;
        auto high = begin;
        while (end != last && column(*end) == c) {
            if (end->celsius < low->celsius)
                low = end;
            if (end->celsius > high->celsius)
                high = end;
            ++end;
        }
        // In time order, each once.
        std::vector<decltype(begin)> picks{begin, low, high, end - 1};
        // The picks are iterators, so this sorts by place in the readings, not by temperature, and
        // brings equal ones together for unique. A column of one reading has four equal picks and
        // keeps one.
        std::sort(picks.begin(), picks.end());
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (const auto& pick : picks)
            kept.push_back(*pick);
        begin = end;
    }
    if (last != samples.end())
        kept.push_back(*last);
    return kept;
}

namespace {

// Cuts the readings [begin, end) into runs by the equal stretch of time each
// falls in (stretches of them between start and start + span), and hands
// each run to each(first, past).
template <typename Each>
void EachStretch(std::span<const Sample>::iterator begin, std::span<const Sample>::iterator end,
                 std::int64_t start, std::int64_t span, std::size_t stretches, Each each)
{
    const double length = static_cast<double>(std::max<std::int64_t>(span, 1));
    const auto stretch = [&](const Sample& s) {
        // stretches must be at least 1, or the subtraction wraps round; both callers see to that.
        // The minimum puts a reading at the very end of the span in the last stretch.
        return std::min(stretches - 1, static_cast<std::size_t>(static_cast<double>(s.t - start) / length *
                                                                static_cast<double>(stretches)));
    };
    while (begin != end) {
        const std::size_t which = stretch(*begin);
        auto past = begin;
        while (past != end && stretch(*past) == which)
            ++past;
        each(begin, past);
        begin = past;
    }
}

// With this order minmax_element returns the first of equal lowest readings and the last of equal
// highest ones, so a flat run is kept by both its ends.
const auto kByValue = [](const Sample& a, const Sample& b) { return a.celsius < b.celsius; };

// The readings inside a chart's range thinned to at most `most`: all of them
// when they fit; otherwise the first, the last, and the lowest and highest of
// each of as many equal stretches of their time as the room allows, in time
// order, each once. With room for fewer than four, the lowest and highest.
std::vector<Sample> Thinned(std::span<const Sample> inside, std::size_t most)
{
    if (inside.size() <= most)
        return {inside.begin(), inside.end()};
    if (most < 4) {
        const auto [low, high] = std::minmax_element(inside.begin(), inside.end(), kByValue);
        return low < high ? std::vector<Sample>{*low, *high} : std::vector<Sample>{*high, *low};
    }
    std::vector<Sample> kept{inside.front()};
    // The first and last readings take two places and each stretch up to two: most 10 gives (10 -
    // 2) / 2 = 4 stretches and at most 10 points.
    EachStretch(inside.begin() + 1, inside.end() - 1, inside.front().t, inside.back().t - inside.front().t,
                (most - 2) / 2, [&kept](auto first, auto past) {
                    const auto [low, high] = std::minmax_element(first, past, kByValue);
                    kept.push_back(*std::min(low, high));
                    if (low != high)
                        kept.push_back(*std::max(low, high));
                });
    kept.push_back(inside.back());
    return kept;
}

// How many readings inside the range a chart of `most` points keeps room
// for, and whether the nearest one outside each edge is drawn too.
struct Room {
    std::size_t inside = 0;
    bool before = false;
    bool after = false;
};

// inside must be a view into samples, since its place is found from the two data pointers.
Room RoomFor(std::span<const Sample> samples, std::span<const Sample> inside, std::size_t most)
{
    most = std::max<std::size_t>(most, 2);
    const auto at = static_cast<std::size_t>(inside.data() - samples.data());
    const bool before = at > 0;
    const bool after = at + inside.size() < samples.size();
    const std::size_t edges = (before ? 1 : 0) + (after ? 1 : 0);
    // The edges are drawn if everything fits with them, or if four places remain for thinning.
    // With two edges and 100 readings inside, most 6 leaves 4 inside, while most 5 drops the edges
    // and gives all 5 to the inside.
    const bool withEdges = inside.size() + edges <= most || most >= edges + 4;
    return {withEdges ? most - edges : most, withEdges && before, withEdges && after};
}

// The points in time order with a break (a point of no value at its
// middle) wherever one of the outages lies between two of them.
template <typename Point>
std::vector<Point> WithBreaks(std::vector<Point> points, std::span<const Outage> outages)
{
    std::vector<Point> broken;
    broken.reserve(points.size() + 16);
    auto outage = outages.begin();
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            // An outage that began before the previous point is already behind it.
            while (outage != outages.end() && outage->start < points[i - 1].t)
                ++outage;
            // Tested by lying between the points, not by equality, since thinning may have dropped
            // the readings either side of the outage. An outage from 600 lasting 4400 puts a break
            // at 2800 between points at 600 and 5000.
            if (outage != outages.end() && outage->start + outage->length <= points[i].t) {
                Point gap;
                gap.t = outage->start + outage->length / 2;
                broken.push_back(gap);
            }
        }
        broken.push_back(std::move(points[i]));
    }
    return broken;
}

} // namespace

// The limit most covers readings, edges included; the breaks come on top of it.
std::vector<ChartPoint> ChartLine(std::span<const Sample> samples, std::span<const Outage> outages,
                                  std::int64_t from, std::int64_t to, std::size_t most)
{
    const std::span<const Sample> inside = Between(samples, from, to);
    const Room room = RoomFor(samples, inside, most);
    const auto at = static_cast<std::size_t>(inside.data() - samples.data());
    std::vector<ChartPoint> line;
    line.reserve(room.inside + 2);
    // room.before is set only when at is above 0, so at - 1 is a valid index.
    if (room.before)
        line.push_back({samples[at - 1].t, samples[at - 1].celsius});
    for (const Sample& kept : Thinned(inside, room.inside))
        line.push_back({kept.t, kept.celsius});
    if (room.after)
        line.push_back({samples[at + inside.size()].t, samples[at + inside.size()].celsius});
    return WithBreaks(std::move(line), outages);
}

std::vector<BandPoint> ChartBand(std::span<const Sample> samples, std::span<const Outage> outages,
                                 std::int64_t from, std::int64_t to, std::size_t most)
{
    const std::span<const Sample> inside = Between(samples, from, to);
    const Room room = RoomFor(samples, inside, most);
    // The same test as in Thinned, so the band is empty just when the line keeps all the readings
    // inside. It also catches an empty range before front() is called.
    if (inside.size() <= room.inside)
        return {};
    std::vector<BandPoint> band;
    EachStretch(inside.begin(), inside.end(), inside.front().t, inside.back().t - inside.front().t,
                std::max<std::size_t>(room.inside / 2, 1), [&band](auto first, auto past) {
                    const auto [low, high] = std::minmax_element(first, past, kByValue);
                    // A run handed over is never empty, so past - 1 exists. The point sits halfway
                    // between the run's first and last readings.
                    band.push_back({first->t + ((past - 1)->t - first->t) / 2, low->celsius, high->celsius});
                });
    return WithBreaks(std::move(band), outages);
}

// Lines are gathered in memory and written in blocks of about a mebibyte. After a false return,
// part of the text may already be in the file; closing it is left to the caller.
bool WriteCsv(std::span<const Sample> samples, ZoneClock& clock, std::FILE* out)
{
    std::string text = "time,temperature\n";
    text.reserve(1 << 20);
    char line[64];
    for (const Sample& sample : samples) {
        // 2026-10-25T02:05:00+01:00,21.5
        int n = FormatIso(sample.t, clock, line);
        line[n++] = ',';
        // Gives the shortest digits that read back as the same double, whatever the locale. The
        // last char of line is held back for the newline.
        const auto [end, error] = std::to_chars(line + n, line + sizeof line - 1, sample.celsius);
        if (error != std::errc())
            return false;
        *end = '\n';
        text.append(line, static_cast<std::size_t>(end + 1 - line));
        // A line takes at most 64 chars, so writing out at this mark keeps the text within its
        // reserved size.
        if (text.size() > (1 << 20) - 64) {
            if (std::fwrite(text.data(), 1, text.size(), out) != text.size())
                return false;
            text.clear();
        }
    }
    // Writes what is left, which is just the heading when there are no readings. The flush brings
    // out errors that buffered writes have not yet shown.
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

std::string SummaryJson(const Summary& summary, std::optional<std::chrono::seconds> pace,
                        std::span<const Outage> outages, ZoneClock& clock)
{
    const auto time = [&clock](std::int64_t instant) {
        char iso[32];
        return '"' + std::string(iso, static_cast<std::size_t>(FormatIso(instant, clock, iso))) + '"';
    };
    const auto extreme = [&](const std::optional<Extreme>& e) {
        if (!e)
            return std::string("null");
        std::string text = "{\"celsius\": ";
        text += JsonText::Number(e->celsius);
        return text + ", \"time\": " + time(e->t) + '}';
    };
    std::string json = "{\"count\": " + std::to_string(summary.count) +
                       ", \"unreadable\": " + std::to_string(summary.unreadable) +
                       ", \"lowest\": " + extreme(summary.lowest) +
                       ", \"highest\": " + extreme(summary.highest) + ", \"mean\": ";
    // A mean of 0.0 without readings would pass for a measured 0 °C, so null is written.
    json += summary.count > 0 ? JsonText::Number(summary.mean) : std::string("null");
    json += ", \"mkt_celsius\": ";
    json += summary.count > 0 ? JsonText::Number(summary.mkt) : std::string("null");
    json += ", \"pace_seconds\": " + (pace ? std::to_string(pace->count()) : std::string("null")) +
            ", \"outages\": [";
    for (std::size_t i = 0; i < outages.size(); ++i) {
        json += i == 0 ? "" : ", ";
        // start + length is the instant of the first reading after the gap.
        json += "{\"from\": " + time(outages[i].start) +
                ", \"to\": " + time(outages[i].start + outages[i].length) + '}';
    }
    return json + "]}";
}
