#include "ZoneClock.h"

#include <QDateTime>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr auto kEarliest = std::numeric_limits<std::int64_t>::min();
constexpr auto kLatest = std::numeric_limits<std::int64_t>::max();

QDateTime Utc(std::int64_t instant) { return QDateTime::fromSecsSinceEpoch(instant, QTimeZone::utc()); }

} // namespace

ZoneClock::ZoneClock(const QByteArray& zoneId)
    : ZoneClock(zoneId.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(zoneId))
{
}

ZoneClock::ZoneClock(const QTimeZone& zone)
    : m_zone(zone.isValid() ? zone : QTimeZone::utc())
{
    // Empty: the first lookup fills it.
    m_span.from = kLatest;
    m_span.to = kEarliest;
}

const ZoneClock::Span& ZoneClock::SpanAt(std::int64_t instant)
{
    if (instant >= m_span.from && instant < m_span.to)
        return m_span;
    const QDateTime at = Utc(instant);
    Span span{kEarliest, kLatest, m_zone.offsetFromUtc(at), 0, 0};
    span.before = span.after = span.offset;
    if (m_zone.hasTransitions()) {
        // A change at this very second starts the span.
        const QTimeZone::OffsetData previous = m_zone.previousTransition(at.addSecs(1));
        if (previous.atUtc.isValid()) {
            span.from = previous.atUtc.toSecsSinceEpoch();
            span.before = m_zone.offsetFromUtc(previous.atUtc.addSecs(-1));
        }
        QTimeZone::OffsetData next = m_zone.nextTransition(at);
        // Qt 6.4 finds nothing after the zone file's last listed change
        // when asked at that very second, though its rule goes on: a
        // second later it answers.
        if (!next.atUtc.isValid())
            next = m_zone.nextTransition(at.addSecs(1));
        if (next.atUtc.isValid()) {
            span.to = next.atUtc.toSecsSinceEpoch();
            span.after = next.offsetFromUtc;
        }
    }
    m_span = span;
    return m_span;
}

std::int64_t ZoneClock::Instant(std::int64_t wall, std::int64_t previous)
{
    // Where the last offset puts it; the span there tells whether the wall
    // time also belongs to a neighbouring span (offsets change a few times
    // a year at most, by less than a day).
    const Span span = SpanAt(wall - m_span.offset);
    std::int64_t candidates[3];
    int count = 0;
    if (span.from != kEarliest && wall - span.before < span.from)
        candidates[count++] = wall - span.before;
    if (wall - span.offset >= span.from && wall - span.offset < span.to)
        candidates[count++] = wall - span.offset;
    if (span.to != kLatest && wall - span.after >= span.to)
        candidates[count++] = wall - span.after;
    if (count == 0) {
        // Skipped by a change forward, at the start of this span or the end.
        return wall - span.offset < span.from ? wall - span.before : wall - span.offset;
    }
    std::sort(candidates, candidates + count);
    for (int i = 0; i < count; ++i) {
        if (candidates[i] > previous)
            return candidates[i];
    }
    return candidates[count - 1];
}

QString OffsetText(int seconds)
{
    if (seconds == 0)
        return QStringLiteral("UTC");
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("UTC%1%2:%3")
        .arg(seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
