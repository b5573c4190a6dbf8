/*
 * Gathers the figures of one period from the history. The end is cut at `now` before anything
 * else, and the readings, the expected count and the threshold figures all work on the cut period.
 */
#include "ReportFigures.h"

#include <algorithm>

ReportFigures FigureReport(const History& history, std::int64_t from, std::int64_t to, std::int64_t now,
                           std::optional<std::chrono::seconds> pace)
{
    ReportFigures figures;
    figures.from = from;
    // A period still to come shrinks to its own start: from 100, to 200, now 50 gives 100.
    figures.to = std::max(from, std::min(to, now));
    const std::span<const Sample> samples = Between(history.samples, figures.from, figures.to);
    figures.summary = Summarise(samples, history.unreadable);
    figures.paceGiven = pace.has_value();
    figures.paceMeasured = samples.size() >= 2;
    figures.pace = pace.value_or(Pace(samples));
    // A reading at the first second and one every pace after it.
    figures.expected = (figures.to - figures.from) / figures.pace.count() + 1;
    figures.outages = FindOutages(samples, figures.pace);
    figures.past = TimePast(samples, history.thresholds, figures.pace, figures.to);
    const std::vector<ThresholdStep> steps = StepsOver(history.thresholds, figures.from, figures.to);
    const bool inForceAtStart = !steps.empty() && InForceAt(history.thresholds, figures.from).has_value();
    if (inForceAtStart)
        figures.atStart = steps.front();
    // The step already in force at the start goes to atStart and is not repeated as a change.
    figures.changes.assign(steps.begin() + (inForceAtStart ? 1 : 0), steps.end());
    return figures;
}
