/*
 * Works out which thresholds were in force when, and how long the readings stayed at or past them.
 * The steps and samples must be in time order, as the search and the single walk rely on it.
 * PeriodSummaryJson adds these results to the summary that SummaryJson writes.
 */
#include "ThermostatTime.h"

#include "JsonText.h"

#include <algorithm>

std::optional<ThresholdStep> InForceAt(std::span<const ThresholdStep> steps, std::int64_t t)
{
    // Finds the first step later than t, so the one before it is in force. With steps at 10 and
    // 20, t = 15 gives the first, t = 20 the second and t = 5 none.
    const auto after = std::upper_bound(steps.begin(), steps.end(), t,
                                        [](std::int64_t at, const ThresholdStep& s) { return at < s.t; });
    if (after == steps.begin())
        return std::nullopt;
    return *(after - 1);
}

std::vector<ThresholdStep> StepsOver(std::span<const ThresholdStep> steps, std::int64_t from, std::int64_t to)
{
    std::vector<ThresholdStep> over;
    if (auto first = InForceAt(steps, from)) {
        first->t = from;
        over.push_back(*first);
    }
    for (const ThresholdStep& step : steps) {
        // A step exactly at from is already in as the one in force, hence the strict comparison.
        if (step.t > from && step.t <= to)
            over.push_back(step);
    }
    return over;
}

ThresholdTime TimePast(std::span<const Sample> samples, std::span<const ThresholdStep> steps,
                       std::chrono::seconds pace, std::int64_t end)
{
    ThresholdTime time;
    // Both in time order: one walk through the steps for a decade of readings.
    auto next = steps.begin();
    std::optional<ThresholdStep> inForce;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& sample = samples[i];
        while (next != steps.end() && next->t <= sample.t)
            inForce = *next++;
        if (!inForce)
            continue;
        // The max keeps the last reading from counting negative time when end lies before it.
        const std::int64_t until = i + 1 < samples.size() ? samples[i + 1].t : std::max(end, sample.t);
        // With a pace of 60, a gap of 45 counts 45 and a gap of 200 counts 60, so an outage adds
        // no more than one pace.
        const std::int64_t counted = std::min<std::int64_t>(until - sample.t, pace.count());
        if (sample.celsius >= inForce->th)
            time.aboveTh += counted;
        if (sample.celsius <= inForce->tl)
            time.belowTl += counted;
    }
    return time;
}

std::string PeriodSummaryJson(std::span<const Sample> samples, std::int64_t unreadable,
                              std::span<const ThresholdStep> steps, std::int64_t end, ZoneClock& clock,
                              std::optional<std::int64_t> alarms,
                              std::optional<std::chrono::seconds> givenPace)
{
    const std::chrono::seconds pace = givenPace.value_or(Pace(samples));
    // One reading has no interval to measure, so the pace is then given as null.
    const bool paceKnown = givenPace || samples.size() >= 2;
    std::string json =
        SummaryJson(Summarise(samples, unreadable), paceKnown ? std::optional(pace) : std::nullopt,
                    FindOutages(samples, pace), clock);
    const std::optional<ThresholdStep> inForce = InForceAt(steps, end);
    const auto number = [&inForce](double ThresholdStep::*field) {
        return inForce ? JsonText::Number(*inForce.*field) : std::string("null");
    };
    const ThresholdTime past = TimePast(samples, steps, pace, end);
    // Null means no thresholds were known; 0 means they were, but no time was spent past them.
    const auto seconds = [&inForce](std::int64_t value) {
        return inForce || value > 0 ? std::to_string(value) : std::string("null");
    };
    // Reopens the finished object so that more fields can follow; it relies on the brace being the
    // last character.
    json.pop_back(); // the closing brace
    return json + ", \"th\": " + number(&ThresholdStep::th) + ", \"tl\": " + number(&ThresholdStep::tl) +
           ", \"above_th_seconds\": " + seconds(past.aboveTh) +
           ", \"below_tl_seconds\": " + seconds(past.belowTl) +
           ", \"alarms\": " + (alarms ? std::to_string(*alarms) : std::string("null")) + '}';
}
