/*
 * Steps shared by the outputs made without a window: a history is fetched with its warnings said
 * on standard error, and the text of an interval becomes a pace. Standard output is left alone
 * here, so it can carry the CSV or the PDF itself.
 */
#include "PeriodExport.h"

#include "HistoryReader.h"
#include "ServerConnection.h"

#include <cstdio>
#include <utility>
#include <variant>

int Said(const QString& text, int exitCode)
{
    std::fprintf(stderr, "vorlane-history: %s\n", text.toUtf8().constData());
    return exitCode;
}

std::optional<History> Fetch(Export& job)
{
    PrepareClientLibrary();
    FetchOutcome outcome = FetchHistory(job.params, job.period, job.clock.Zone().id());
    if (const auto* why = std::get_if<FetchFailure>(&outcome)) {
        Said(why->text, 1);
        return std::nullopt;
    }
    History& history = std::get<History>(outcome);
    // A warning only: the status Said gives back is dropped and the history is still returned.
    if (const auto offset = ZoneOffsetUnlikeServers(history, job.clock))
        Said(QStringLiteral(
                 "warning: the server's clock is at %1, %2 at %3; the record's times are read in %2")
                 .arg(OffsetText(*history.serverOffset), QString::fromLatin1(job.clock.Zone().id()),
                      OffsetText(*offset)),
             0);
    if (history.unreadable > 0)
        Said(QStringLiteral("%1 row(s) could not be read and were left out").arg(history.unreadable), 0);
    return std::move(history);
}

std::variant<std::optional<std::chrono::seconds>, QString> PaceGiven(const std::optional<QString>& interval)
{
    if (!interval)
        return std::nullopt;
    bool whole = false;
    const qlonglong seconds = interval->toLongLong(&whole);
    // Words and fractions leave whole false; 0 and 86401 do parse, and are refused by the range.
    if (!whole || seconds < 1 || seconds > 86400)
        return QStringLiteral("--interval takes whole seconds from 1 to 86400, not \"%1\"").arg(*interval);
    return std::chrono::seconds(seconds);
}
