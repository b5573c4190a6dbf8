#pragma once

#include "RecordConnection.h"
#include "SealVerifier.h"

#include <QString>

// What --verify was asked: the record's connection, the file of trusted
// keys, a witness and the days to report on.
struct RecordCheck {
    ConnectionParams params;
    QString trustedKeys;
    std::optional<SealWitness> witness;
    SealDays days;
    bool json = false;
};

// Reads the record and its seals and reports what the check finds, on
// standard output: 0 intact, 3 anything changed, removed, added or badly
// sealed, 1 when it cannot check (said on standard error).
[[nodiscard]] int CheckRecord(const RecordCheck& check);
