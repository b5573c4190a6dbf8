/*
 * Turns a batch of readings and events into the rows that extend a signed hash chain. ExtendChain
 * hashes each item onto the one before and has CheckpointOf sign the last place, so one signature
 * covers the batch.
 */
#include "ChainWriter.h"

std::vector<SealRow> ExtendChain(ChainHead& head, const SealKey& key, std::span<const ChainItem> items)
{
    if (items.empty())
        return {};
    const QByteArray chain = key.Chain();
    std::vector<SealRow> rows;
    // Works on a copy: if signing fails, the caller's head has not moved and the places are not
    // used up.
    ChainHead next = head;
    for (const ChainItem& item : items) {
        ++next.place;
        next.hash = NextHash(next.hash, item.reading ? ReadingText(item.detail) : EventText(item.detail));
        rows.push_back(
            {chain, next.place, item.reading ? "reading" : "event", 0, next.hash, item.detail, {}});
        // With two readings and an event after place 7, places 8 to 10 get five rows, then the
        // checkpoint.
        if (item.reading)
            rows.push_back(PlacementOf(chain, next.place, item.recordId));
    }
    std::optional<SealRow> checkpoint = CheckpointOf(next, key);
    if (!checkpoint)
        return {};
    rows.push_back(std::move(*checkpoint));
    head = next;
    return rows;
}

std::optional<SealRow> CheckpointOf(const ChainHead& head, const SealKey& key)
{
    const QByteArray chain = key.Chain();
    QByteArray signature = key.Sign(CheckpointMessage(chain, head.place, head.hash));
    if (signature.isEmpty())
        return std::nullopt;
    return SealRow{chain, head.place, "check", 0, head.hash, {}, std::move(signature)};
}

SealRow PlacementOf(const QByteArray& chain, std::int64_t place, std::int64_t recordId)
{
    return {chain, place, "place", recordId, {}, {}, {}};
}
