#include "ClockStep.h"

#include <cstdlib>
#include <utility>

ClockStep::ClockStep(const Clock& clock)
    : m_clock(clock)
    , m_offset(Offset())
{
}

std::int64_t ClockStep::Offset() const
{
    // Without the time since boot, the steady clock: it does not move
    // either, only stops while the machine sleeps.
    const Clock::BootInstant since = m_clock.SinceBoot();
    const std::int64_t steady =
        since.boot.empty()
            ? std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.Steady().time_since_epoch())
                  .count()
            : since.ms;
    return m_clock.WallMilliseconds() - steady;
}

std::optional<std::chrono::seconds> ClockStep::Moved()
{
    // Against the last call, not the first: a time server's slow
    // corrections never add up to a step.
    const std::int64_t offset = Offset();
    const std::int64_t moved = offset - std::exchange(m_offset, offset);
    if (std::llabs(moved) < std::chrono::milliseconds(kLeast).count())
        return std::nullopt;
    return std::chrono::seconds((moved + (moved < 0 ? -500 : 500)) / 1000);
}

QString ClockStepText(std::chrono::seconds step)
{
    const std::int64_t seconds = std::llabs(step.count());
    const struct {
        std::int64_t length;
        const char* one;
        const char* many;
    } units[] = {
        {86400, "day", "days"}, {3600, "hour", "hours"}, {60, "minute", "minutes"}, {1, "second", "seconds"}};
    QString amount;
    for (const auto& unit : units) {
        if (seconds >= unit.length || unit.length == 1) {
            // Rounded to the unit: an operator wants the size of it.
            const std::int64_t count = (seconds + unit.length / 2) / unit.length;
            amount = QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit.one : unit.many));
            break;
        }
    }
    return QStringLiteral("the system clock moved %1 %2; readings keep the time they were taken")
        .arg(step.count() > 0 ? QStringLiteral("forward") : QStringLiteral("back"), amount);
}
