#pragma once

#include "SealTableClient.h"

class ServerSession;

// The seal table of a record table on a server, through a session, its
// statements unlisted (as the thresholds' are).
class MySqlSealTable final : public SealTableClient {
public:
    MySqlSealTable(ServerSession& session, const QString& recordTable);

    [[nodiscard]] QString Name() const override;
    bool Create(bool replicated) override;
    bool Insert(std::span<const SealRow> rows) override;
    [[nodiscard]] std::optional<std::optional<Checkpoint>> NewestCheckpoint(const QByteArray& chain) override;
    [[nodiscard]] unsigned int ErrorNumber() const override;
    [[nodiscard]] QString ErrorText() const override;

private:
    ServerSession& m_session;
    QString m_recordTable;
};
