#pragma once

#include "SealChain.h"
#include "SealKey.h"
#include "SealRow.h"

#include <optional>
#include <span>
#include <vector>

// Where a writer's chain ends: its newest place and that place's hash.
struct ChainHead {
    std::int64_t place = 0;
    QByteArray hash = ChainStart();
};

// What takes the next place: a reading (its record row's ID, its text
// "date time temperature") or an event of the audit trail (its text).
struct ChainItem {
    bool reading = false;
    QByteArray detail;
    std::int64_t recordId = 0;
};

// The seal rows that give each item the next place after head, and one
// checkpoint, signed, at the last; head moves on to it. Nothing when there
// are no items or the key cannot sign.
[[nodiscard]] std::vector<SealRow> ExtendChain(ChainHead& head, const SealKey& key,
                                               std::span<const ChainItem> items);

// The checkpoint of head, signed; nothing if the key cannot sign.
[[nodiscard]] std::optional<SealRow> CheckpointOf(const ChainHead& head, const SealKey& key);

// A reading's place tied again to the row that holds it now (its ID),
// after a server lost the row it had.
[[nodiscard]] SealRow PlacementOf(const QByteArray& chain, std::int64_t place, std::int64_t recordId);
