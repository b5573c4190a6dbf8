/*
 * Words counts and durations in the French style of the window, PaceText handing whole minutes to
 * Duration.
 */
#include "HistoryTexts.h"

#include <QLocale>

const FormatSettings& Regional()
{
    static const FormatSettings settings = FormatSettings::FromSystem();
    return settings;
}

QString Count(std::int64_t n) { return QLocale(QLocale::French).toString(static_cast<qlonglong>(n)); }

QString Duration(std::int64_t seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    // 11100 gives 0 days, 3 hours and 5 minutes; seconds beyond the last whole minute are dropped.
    const std::int64_t days = seconds / 86400;
    const std::int64_t hours = seconds / 3600 % 24;
    const std::int64_t minutes = seconds / 60 % 60;
    if (days > 0)
        return QStringLiteral("%1 j %2 h %3 min").arg(days).arg(hours).arg(minutes);
    if (hours > 0)
        return QStringLiteral("%1 h %2 min").arg(hours).arg(minutes);
    return QStringLiteral("%1 min").arg(minutes);
}

QString PaceText(std::chrono::seconds pace)
{
    // 90 stays "90 s", where Duration would cut it to "1 min".
    return pace.count() % 60 != 0 ? QStringLiteral("%1 s").arg(pace.count()) : Duration(pace.count());
}
