#pragma once

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <limits>

// The record keeps wall-clock dates and times, as the server's clock read
// them. This turns them into instants (Unix seconds) in a time zone and
// back. It remembers the offset between two of the zone's changes, so ten
// years of readings cost a few dozen lookups, not one per row. Not shared
// between threads: each thread makes its own.
class ZoneClock {
public:
    // An IANA name; empty, the system's zone.
    explicit ZoneClock(const QByteArray& zoneId);
    explicit ZoneClock(const QTimeZone& zone = QTimeZone::systemTimeZone());

    [[nodiscard]] const QTimeZone& Zone() const { return m_zone; }

    // The instant of a wall time. One that occurs twice (the hour repeated
    // when clocks go back) gives its first occurrence, or the second when
    // the first is not after `previous`: a reading is not older than the one
    // stored before it. One that never occurs (skipped when clocks go
    // forward) is read with the offset before the change.
    [[nodiscard]] std::int64_t Instant(std::int64_t wall,
                                       std::int64_t previous = std::numeric_limits<std::int64_t>::min());
    // Seconds east of UTC at an instant.
    [[nodiscard]] int OffsetAt(std::int64_t instant) { return SpanAt(instant).offset; }
    [[nodiscard]] std::int64_t Wall(std::int64_t instant) { return instant + OffsetAt(instant); }

private:
    // Instants [from, to) of one offset, with the offsets on either side.
    struct Span {
        std::int64_t from = 0;
        std::int64_t to = 0;
        int offset = 0;
        int before = 0;
        int after = 0;
    };
    const Span& SpanAt(std::int64_t instant);

    QTimeZone m_zone;
    Span m_span;
};

// "UTC+02:00", "UTC-03:30", "UTC".
[[nodiscard]] QString OffsetText(int seconds);
