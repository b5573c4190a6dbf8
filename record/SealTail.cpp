#include "SealTail.h"

#include <algorithm>

void MarkRead(const SealedRead& read, SealReach& reach)
{
    reach.lastId = read.lastId;
    reach.lastSeq = read.lastSeq;
    reach.rows = read.rowsDigest;
    reach.seals = read.sealsDigest;
}

namespace {

std::int64_t HeadPlace(const SealReach& reach, const QByteArray& chain)
{
    const auto head = reach.heads.find(chain);
    return head != reach.heads.end() ? head->second.place : 0;
}

// The newer seal rows go on from the verified chains: none at or before a
// head, and no placement of a row already verified (a reading stored again
// after a server lost it, whose place only the whole chain holds).
bool GoesOn(const SealReach& reach, std::span<const SealRow> seals)
{
    return std::ranges::all_of(seals, [&](const SealRow& seal) {
        return seal.place > HeadPlace(reach, seal.chain) &&
               (seal.kind != "place" || seal.recordId > reach.lastId);
    });
}

// Every newer place is under a checkpoint that holds: a writer's seal rows
// go in one statement that ends with one, so a snapshot never sees less.
bool Covered(const SealReach& reach, std::span<const SealRow> seals)
{
    return std::ranges::all_of(
        seals, [&](const SealRow& seal) { return seal.place <= HeadPlace(reach, seal.chain); });
}

} // namespace

TailCheck CheckTail(const SealReport& verified, const SealedRead& tail, const TrustedKeys& trusted,
                    const std::set<std::int64_t>& waitedBefore)
{
    TailCheck check;
    const SealReach& reach = verified.reach;
    check.whole =
        tail.rowsBefore != reach.rows || tail.sealsBefore != reach.seals || !GoesOn(reach, tail.seals);
    if (check.whole)
        return check;
    const SealReport found = VerifySeals(tail.rows, tail.seals, trusted, std::nullopt, {}, &reach);
    for (const SealFinding& added : found.added)
        check.waiting.insert(added.id);
    const bool waitedEnough =
        std::ranges::any_of(check.waiting, [&](std::int64_t id) { return waitedBefore.contains(id); });
    check.whole = waitedEnough || !found.changed.empty() || !found.removed.empty() ||
                  !found.badSeals.empty() || !Covered(found.reach, tail.seals);
    if (check.whole)
        return check;
    check.report = verified;
    check.report.rows += found.rows - static_cast<std::int64_t>(check.waiting.size());
    check.report.sealed += found.sealed;
    check.report.unsealedBefore += found.unsealedBefore;
    if (!check.waiting.empty())
        return check; // read again from the same reach next time
    SealReach& next = check.report.reach;
    next.heads = found.reach.heads;
    next.firstSealed = found.reach.firstSealed;
    next.lastId = std::max(reach.lastId, tail.lastId);
    next.lastSeq = std::max(reach.lastSeq, tail.lastSeq);
    next.rows += tail.rowsDigest;
    next.seals += tail.sealsDigest;
    return check;
}
