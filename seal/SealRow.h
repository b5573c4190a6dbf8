#pragma once

#include <QByteArray>

#include <cstdint>

// A row of a record's seal table, as the writer inserts it and the
// verifier reads it. Kinds:
//   reading  a reading's place: hash, and detail "date time temperature"
//   event    an event of the audit trail: hash, and detail its text
//   place    a reading's place tied to the record row that holds it (the
//            row's ID); a reading stored again gets another
//   check    a checkpoint: the place, its hash, and the signature over them
struct SealRow {
    QByteArray chain;
    std::int64_t place = 0;
    QByteArray kind;
    std::int64_t recordId = 0;
    QByteArray hash;
    QByteArray detail;
    QByteArray signature;
};
