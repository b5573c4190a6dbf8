#pragma once

#include "HistoryData.h"
#include "RecordConnection.h"
#include "ZoneClock.h"

#include <QString>

#include <chrono>
#include <optional>
#include <variant>

// What --csv, --summary and --report share: the connection, the zone and
// the period.
struct Export {
    ConnectionParams params;
    ZoneClock clock;
    Period period;
};

// Says a line on standard error as "vorlane-history: …" and gives back the
// exit status.
int Said(const QString& text, int exitCode);

// The period's history, with what the operator should know of it on
// standard error; nothing when the fetch failed (said too).
[[nodiscard]] std::optional<History> Fetch(Export& job);

// The pace an --interval of SECONDS gives, none when not given, or a usage
// message.
[[nodiscard]] std::variant<std::optional<std::chrono::seconds>, QString>
PaceGiven(const std::optional<QString>& interval);
