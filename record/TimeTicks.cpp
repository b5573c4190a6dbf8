/*
 * Places the marks of a time axis on round wall-clock values. TimeTicks picks a step from kSteps
 * by the length of the period, RoundWalls walks that step's wall times in order, and the ZoneClock
 * turns each into an instant and back into the reading to show. TimeTickLabels formats the result.
 * Wall times and instants are both plain 64-bit seconds here, so mixing them up compiles without a
 * word.
 */
#include "TimeTicks.h"

#include "HistoryData.h"
#include "RegionalText.h"
#include "ZoneClock.h"

#include <algorithm>
#include <array>

namespace {

enum class Unit { Second, Day, Month, Year };

// For Unit::Second the count is itself in seconds; for the others it is in days, months or years.
struct Step {
    Unit unit;
    int count;
    double seconds; // about, to choose the step
};

// Must stay in rising order: the search in TimeTicks takes the first entry that fits, and falls
// back on the last.
constexpr std::array kSteps{
    Step{Unit::Second, 60, 60},
    Step{Unit::Second, 300, 300},
    Step{Unit::Second, 600, 600},
    Step{Unit::Second, 900, 900},
    Step{Unit::Second, 1800, 1800},
    Step{Unit::Second, 3600, 3600},
    Step{Unit::Second, 7200, 7200},
    Step{Unit::Second, 10800, 10800},
    Step{Unit::Second, 21600, 21600},
    Step{Unit::Second, 43200, 43200},
    Step{Unit::Day, 1, 86400},
    Step{Unit::Day, 2, 2 * 86400},
    Step{Unit::Day, 7, 7 * 86400},
    Step{Unit::Month, 1, 30.44 * 86400},
    Step{Unit::Month, 3, 91.3 * 86400},
    Step{Unit::Month, 6, 182.6 * 86400},
    Step{Unit::Year, 1, 365.25 * 86400},
    Step{Unit::Year, 2, 2 * 365.25 * 86400},
    Step{Unit::Year, 5, 5 * 365.25 * 86400},
    Step{Unit::Year, 10, 10 * 365.25 * 86400},
    Step{Unit::Year, 20, 20 * 365.25 * 86400},
    Step{Unit::Year, 50, 50 * 365.25 * 86400},
    Step{Unit::Year, 100, 100 * 365.25 * 86400},
};

// The round wall times of a step from the day of `first` on, in order.
template <typename Each> void RoundWalls(const Step& step, std::int64_t first, std::int64_t last, Each each)
{
    const QDate firstDay = ToDateTime(first).date();
    switch (step.unit) {
    // Rounds up to a multiple of the step: at 300, 1000 gives 1200. Integer division truncates
    // toward zero, so -1000 gives -900, already rounded up.
    case Unit::Second: {
        // Every step here divides a day, so midnight is always one of them.
        const std::int64_t start =
            first >= 0 ? (first + step.count - 1) / step.count * step.count : first / step.count * step.count;
        for (std::int64_t wall = start; wall <= last; wall += step.count)
            each(wall);
        return;
    }
    case Unit::Day:
        for (QDate day = firstDay; ToSeconds(QDateTime(day, QTime(0, 0))) <= last; day = day.addDays(1)) {
            // Weeks start on Monday; two days count from the epoch's.
            const bool round = step.count == 7 ? day.dayOfWeek() == Qt::Monday
                                               : QDate(1970, 1, 1).daysTo(day) % step.count == 0;
            if (round)
                each(ToSeconds(QDateTime(day, QTime(0, 0))));
        }
        return;
    case Unit::Month:
        // Starts on the first of the month, which can lie before `first`; the caller drops what
        // falls outside its period.
        for (QDate day(firstDay.year(), firstDay.month(), 1); ToSeconds(QDateTime(day, QTime(0, 0))) <= last;
             day = day.addMonths(1)) {
            // Counted from January: 3 keeps months 1, 4, 7 and 10, and 6 keeps 1 and 7.
            if ((day.month() - 1) % step.count == 0)
                each(ToSeconds(QDateTime(day, QTime(0, 0))));
        }
        return;
    case Unit::Year:
        for (QDate day(firstDay.year(), 1, 1); ToSeconds(QDateTime(day, QTime(0, 0))) <= last;
             day = day.addYears(1)) {
            if (day.year() % step.count == 0)
                each(ToSeconds(QDateTime(day, QTime(0, 0))));
        }
        return;
    }
}

} // namespace

std::vector<TimeTick> TimeTicks(std::int64_t from, std::int64_t to, int most, ZoneClock& clock)
{
    std::vector<TimeTick> ticks;
    if (to <= from || most < 1)
        return ticks;
    const auto span = static_cast<double>(to - from);
    // The search stops one short of the end, so that finding nothing yields the last step and
    // *step stays valid. For a week and most = 10, 43200 s gives 14 and is passed over, 86400 s
    // gives 7 and is taken.
    const auto step = std::find_if(kSteps.begin(), kSteps.end() - 1,
                                   [&](const Step& s) { return span / s.seconds <= most; });
    const std::int64_t first = clock.Wall(from);
    const std::int64_t last = clock.Wall(to);
    RoundWalls(*step, first, last, [&](std::int64_t wall) {
        // A wall time skipped when clocks go forward lands on the next
        // round one; one repeated when they go back is marked once.
        const std::int64_t t = clock.Instant(wall);
        if (t < from || t > to || (!ticks.empty() && t <= ticks.back().t))
            return;
        // Read back from the instant, not copied from `wall`: where clocks jump from 02:00 to
        // 03:00, wall 02:00 becomes the instant of the change and shows 03:00. The round 03:00
        // then gives the same instant and is dropped above.
        const QDateTime shown = ToDateTime(clock.Wall(t));
        const bool midnight = shown.time() == QTime(0, 0);
        const bool timeOfDay = step->unit == Unit::Second;
        // A first tick at 06:00 shows date and time, the next ones the time, and midnight the date
        // alone.
        ticks.push_back({t, shown, !timeOfDay || midnight || ticks.empty(), timeOfDay && !midnight});
    });
    return ticks;
}

std::vector<std::pair<QString, std::int64_t>> TimeTickLabels(std::int64_t from, std::int64_t to, int most,
                                                             ZoneClock& clock, const FormatSettings& settings)
{
    std::vector<std::pair<QString, std::int64_t>> labels;
    for (const TimeTick& tick : TimeTicks(from, to, most, clock)) {
        QString label;
        if (tick.showDate)
            label = DateToStr(tick.wall.date(), settings);
        if (tick.showTime)
            label += (label.isEmpty() ? QString() : QStringLiteral(" ")) +
                     tick.wall.time().toString(QStringLiteral("HH:mm"));
        labels.emplace_back(label, tick.t);
    }
    return labels;
}
