#pragma once

#include "SealRow.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// The record's seal table as the sealing speaks to it (see SealTable.h).
// The real one (MySqlSealTable) writes the SQL; a test may script it.
class SealTableClient {
public:
    struct Checkpoint {
        std::int64_t place = 0;
        QByteArray hash;
    };

    virtual ~SealTableClient() = default;

    // The table's name, as operators are told it.
    [[nodiscard]] virtual QString Name() const = 0;

    // Makes the table where it is missing (InnoDB where replicated).
    virtual bool Create(bool replicated) = 0;
    // The rows in one statement; those already there are left as they are.
    virtual bool Insert(std::span<const SealRow> rows) = 0;
    // A chain's newest checkpoint on this server; an empty optional inside
    // where it has none. Nothing when it cannot be read.
    [[nodiscard]] virtual std::optional<std::optional<Checkpoint>>
    NewestCheckpoint(const QByteArray& chain) = 0;
    // Why the last call failed: the server's error number, 0 when it did
    // not, and its text.
    [[nodiscard]] virtual unsigned int ErrorNumber() const = 0;
    [[nodiscard]] virtual QString ErrorText() const = 0;
};
