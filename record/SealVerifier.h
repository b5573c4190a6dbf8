#pragma once

#include "SealRow.h"
#include "TrustedKeys.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the verifier reads: the record's rows and its seal table's, as the
// server gives them.
struct SealedRecordRow {
    std::int64_t id = 0;
    QByteArray date; // yyyy-MM-dd
    QByteArray time; // HH:mm:ss
    QByteArray temperature;
};
// A chain's place and hash noted outside the database (the logger prints
// them): a chain that ends before it lost its newest places.
struct SealWitness {
    std::int64_t place = 0;
    QByteArray hash;
};
// "PLACE:HASH", or nothing.
[[nodiscard]] std::optional<SealWitness> ParseWitness(const QString& text);

struct SealFinding {
    std::int64_t id = 0;    // the record row's ID; 0 where none is left
    std::int64_t place = 0; // its chain place; 0 where it has none
    QByteArray date;
    QByteArray time;
    QString why;
};
// What the record's rows or its seal rows up to a mark were, by the
// server's own sum of their checksums: a row changed, removed or stored
// late below the mark changes it.
struct SealDigest {
    std::int64_t count = 0;
    std::uint64_t sum = 0;
    bool operator==(const SealDigest&) const = default;
    SealDigest& operator+=(const SealDigest& more)
    {
        count += more.count;
        sum += more.sum;
        return *this;
    }
};
// A chain's newest checkpoint that holds.
struct SealHead {
    std::int64_t place = 0;
    QByteArray hash;
};
// Where a check reached, for a later one to go on from: each chain's head,
// the first row a seal places, and the rows and seal rows read, up to the
// highest ID and Seq, with their digests.
struct SealReach {
    std::map<QByteArray, SealHead> heads; // by chain
    std::int64_t firstSealed = 0;
    std::int64_t lastId = 0;
    std::int64_t lastSeq = 0;
    SealDigest rows;
    SealDigest seals;
};

struct SealReport {
    std::int64_t rows = 0;
    std::int64_t sealed = 0;
    std::int64_t unsealedBefore = 0;
    std::vector<SealFinding> changed;
    std::vector<SealFinding> removed;
    std::vector<SealFinding> added;
    std::vector<SealFinding> badSeals;
    SealReach reach;

    [[nodiscard]] bool Intact() const
    {
        return changed.empty() && removed.empty() && added.empty() && badSeals.empty();
    }
};

// Checks the record against its seals, trusting only the keys given: each
// row changed since it was sealed, each sealed row gone (or a place missing
// in a chain), each row no trusted seal covers (but those older than the
// first seal), and each checkpoint whose signature fails or whose key is
// not trusted. A seal row altered to fit a changed row breaks its
// checkpoint's signed hash; the rows that checkpoint covers are reported.
// The days a report covers (yyyy-MM-dd, both included; empty: no bound):
// the whole chain is checked, and what is found and counted outside them
// is left out (a finding with no date is never left out).
struct SealDays {
    QByteArray from;
    QByteArray to;
    [[nodiscard]] bool Holds(const QByteArray& date) const
    {
        return date.isEmpty() || ((from.isEmpty() || date >= from) && (to.isEmpty() || date <= to));
    }
};
// With from, the rows and seals are those after a check that reached it:
// each chain goes on from its head there. The report's reach has the
// chains' heads and the first sealed row; the read's marks are the
// reader's to add.
[[nodiscard]] SealReport VerifySeals(std::span<const SealedRecordRow> rows, std::span<const SealRow> seals,
                                     const TrustedKeys& trusted, const std::optional<SealWitness>& witness,
                                     const SealDays& days = {}, const SealReach* from = nullptr);

// The report in lines, for a person.
[[nodiscard]] QString SealReportText(const SealReport& report);
