#pragma once

#include "SealVerifier.h"

#include <set>

// A read of the record and its seal table, in one snapshot: every row, or
// those after a check's reach.
struct SealedRead {
    std::vector<SealedRecordRow> rows;
    std::vector<SealRow> seals;
    std::int64_t lastId = 0;  // the highest ID read
    std::int64_t lastSeq = 0; // the highest Seq read
    SealDigest rowsDigest;    // of the rows read
    SealDigest sealsDigest;   // of the seal rows read
    // After a reach: the rows and seal rows up to its marks, as they are now.
    SealDigest rowsBefore;
    SealDigest sealsBefore;
};

// The report's reach with the read's marks.
void MarkRead(const SealedRead& read, SealReach& reach);

// What the rows after a verified record showed.
struct TailCheck {
    // A verified row or seal row is not what it was, or the newer ones do
    // not go on from the verified chains, or they show a fault: only the
    // whole record, verified again, says what.
    bool whole = false;
    // The verified report with the newer rows; its reach goes on past them
    // unless some are still waiting for their seal.
    SealReport report;
    // Rows stored but not sealed yet: a cycle between its INSERT and its
    // seal's, or one that failed and leaves them to the next. Seen waiting
    // twice, they are no longer given the benefit of the doubt.
    std::set<std::int64_t> waiting;
};
[[nodiscard]] TailCheck CheckTail(const SealReport& verified, const SealedRead& tail,
                                  const TrustedKeys& trusted, const std::set<std::int64_t>& waitedBefore);
