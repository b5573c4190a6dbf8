#include "JournalEntry.h"

Reading Reading::TakenNow(const Clock& clock, const QString& temperature)
{
    const std::int64_t wallMs = clock.WallMilliseconds();
    const Clock::BootInstant since = clock.SinceBoot();
    Reading reading{QDateTime::fromMSecsSinceEpoch(wallMs), temperature};
    if (!since.boot.empty()) {
        reading.boot = QByteArray::fromStdString(since.boot);
        const std::int64_t intoSecond = (wallMs % 1000 + 1000) % 1000;
        reading.bootMs = since.ms + 500 - intoSecond;
    }
    return reading;
}
