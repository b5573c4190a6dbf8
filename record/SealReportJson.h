#pragma once

#include "SealVerifier.h"

#include <QByteArray>

#include <optional>
#include <string>

// The report as one JSON object: intact, rows, sealed, unsealed_before, and
// the lists changed, removed, added (record IDs) and bad_seals (places),
// each finding with its date, time and reason; then reach, where the check
// got to: each chain's newest checkpoint that holds (a witness to note),
// and the marks a later check goes on from.
[[nodiscard]] std::string SealReportJson(const SealReport& report);
// The object read back, as a later check goes on from it; nothing when it
// is not one.
[[nodiscard]] std::optional<SealReport> SealReportFromJson(const QByteArray& json);
