/*
 * Dates a reading by the clock, then turns it into an entry that waits for the servers given.
 */
#include "JournalEntry.h"

#include "WallClock.h"

Reading Reading::TakenNow(const Clock& clock, const QString& temperature)
{
    const std::int64_t wallMs = clock.WallMilliseconds();
    const Clock::BootInstant since = clock.SinceBoot();
    Reading reading{QDateTime::fromMSecsSinceEpoch(wallMs), temperature};
    if (!since.boot.empty()) {
        reading.boot = QByteArray::fromStdString(since.boot);
        // Adding 1000 before the second remainder keeps this within 0 to 999 for an instant before
        // 1970 too.
        const std::int64_t intoSecond = (wallMs % 1000 + 1000) % 1000;
        // At 730 ms into the second and 10000 ms since boot: 10000 + 500 - 730 = 9770.
        reading.bootMs = since.ms + 500 - intoSecond;
    }
    return reading;
}

JournalEntry JournalEntry::Waiting(const Reading& reading, const QString& servers)
{
    JournalEntry entry;
    // One conversion to the local clock, not two.
    const QString taken = DateTimeText(reading.taken);
    // Cut by position: ten characters of date, one separator, then the time.
    entry.date = taken.left(10);
    entry.time = taken.mid(11);
    entry.takenUtc = reading.taken.toSecsSinceEpoch();
    entry.takenBoot = reading.boot;
    if (!reading.boot.isEmpty())
        entry.takenBootMs = reading.bootMs;
    entry.temperature = reading.temperature;
    entry.servers = servers;
    return entry;
}
