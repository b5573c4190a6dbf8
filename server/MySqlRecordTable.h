#pragma once

#include "RecordTableClient.h"
#include "ServerSession.h"
#include "StatementRunner.h"

#include <QString>

// The record's table over a session to its server, in SQL: statements the
// operator sees go through the runner, which lists them; the rest are asked
// without listing.
class MySqlRecordTable final : public RecordTableClient {
public:
    // table must pass IsTableName.
    MySqlRecordTable(ServerSession& session, StatementRunner& runner, const QString& table);

    [[nodiscard]] const QString& Name() const override { return m_table; }
    bool LimitWrites() override { return m_runner.LimitWrites(); }
    bool StrictInserts() override;
    bool SeeCertifiedWrites() override;
    [[nodiscard]] std::optional<Bound> HighestId() override;
    [[nodiscard]] std::optional<std::int64_t> ServerClockMs() override;
    [[nodiscard]] std::optional<AtWork> ThreadsAtWork(std::span<const std::uint64_t> recent,
                                                      std::span<const std::uint64_t> past) override;
    [[nodiscard]] std::optional<std::vector<Row>> RowsAbove(std::uint64_t id) override;
    [[nodiscard]] std::optional<std::vector<Row>> RowsBelow(std::optional<std::uint64_t> id,
                                                            int count) override;
    bool InsertNow(const QString& temperature) override;
    bool Insert(std::span<const Values> readings) override;
    [[nodiscard]] std::uint64_t RowsStored() const override { return m_session.AffectedRows(); }
    [[nodiscard]] bool Warned() const override { return m_session.WarningCount() > 0; }
    [[nodiscard]] unsigned int ErrorNumber() const override { return m_session.ErrorNumber(); }
    [[nodiscard]] QString ErrorText() const override { return m_session.ErrorText(); }
    [[nodiscard]] std::uint64_t ThreadId() const override { return m_session.ThreadId(); }
    [[nodiscard]] QByteArray LastWriteGtid() const override { return m_session.TrackedGtid(); }
    [[nodiscard]] std::optional<bool> HoldsWrite(const QByteArray& gtid) override;

private:
    // The rows a query gives (date, time, temperature, and the ID where it
    // is the fourth column); nothing if the table cannot be read.
    [[nodiscard]] std::optional<std::vector<Row>> Rows(const QByteArray& query);

    ServerSession& m_session;
    StatementRunner& m_runner;
    QString m_table;
};
