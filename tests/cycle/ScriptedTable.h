#pragma once

#include "Clock.h"
#include "RecordTableClient.h"

#include <deque>
#include <vector>

// A clock the test moves. Each read of the steady clock may move it on by
// a step, as if every call took that long.
class TestClock final : public Clock {
public:
    [[nodiscard]] std::chrono::system_clock::time_point Wall() const override { return m_wall; }
    [[nodiscard]] std::chrono::steady_clock::time_point Steady() const override
    {
        m_steady += m_stepPerRead;
        return m_steady;
    }
    [[nodiscard]] BootInstant SinceBoot() const override
    {
        return {m_boot,
                std::chrono::duration_cast<std::chrono::milliseconds>(m_steady.time_since_epoch()).count()};
    }
    void Advance(std::chrono::seconds by)
    {
        m_wall += by;
        m_steady += by;
    }
    // The wall clock set, as an operator or a bad time server would.
    void Step(std::chrono::seconds by) { m_wall += by; }
    // A new boot: the time since it starts again.
    void Reboot(std::chrono::seconds later)
    {
        m_wall += later;
        m_steady = {};
        m_boot += "+";
    }
    void SetStepPerRead(std::chrono::milliseconds step) { m_stepPerRead = step; }

private:
    std::chrono::system_clock::time_point m_wall{std::chrono::seconds(1772870400)}; // 2026-03-07 08:00 UTC
    mutable std::chrono::steady_clock::time_point m_steady{std::chrono::hours(1)};
    std::chrono::milliseconds m_stepPerRead{0};
    std::string m_boot = "test-boot";
};

// The record's table held in memory, answering as a MariaDB server would,
// with its clock the test's (UTC as the server's wall clock) and failures
// the test scripts for the INSERTs to come.
class ScriptedTable final : public RecordTableClient {
public:
    enum class Next {
        Store,
        // Stored, and the answer lost on the way back.
        StoreAndLoseAnswer,
        // Lost on the way there: nothing stored, no answer.
        LoseAnswer,
        // The table held by a lock until the statement's limit.
        TimeLimit,
        // A MyISAM table whose counter a full disk left behind its rows.
        DuplicateKey,
    };

    explicit ScriptedTable(const TestClock& clock)
        : m_clock(clock)
    {
    }

    void Script(Next next) { m_script.push_back(next); }
    // The server started again: it has a new start, and loses rows after keep.
    void Restart(std::size_t keep);
    // A row another program stored, dated by the server's clock plus offset.
    void AddOthersRow(const QString& temperature, std::chrono::seconds offset = {});

    std::vector<Row> rows;
    std::int64_t serverStart = 1772800000;
    AtWork atWork;
    bool atWorkAsked = false;
    std::optional<bool> holdsWrite;
    QByteArray nextGtid;
    int inserts = 0;
    // The server's clock against the test's.
    std::chrono::seconds serverClockOffset{0};

    [[nodiscard]] const QString& Name() const override { return m_name; }
    bool LimitWrites() override { return true; }
    bool StrictInserts() override { return true; }
    bool SeeCertifiedWrites() override { return true; }
    [[nodiscard]] std::optional<Bound> HighestId() override;
    [[nodiscard]] std::optional<std::int64_t> ServerClockMs() override
    {
        return m_clock.WallMilliseconds() +
               std::chrono::duration_cast<std::chrono::milliseconds>(serverClockOffset).count();
    }
    [[nodiscard]] std::optional<AtWork> ThreadsAtWork(std::span<const std::uint64_t> recent,
                                                      std::span<const std::uint64_t> past) override;
    [[nodiscard]] std::optional<std::vector<Row>> RowsAbove(std::uint64_t id) override;
    [[nodiscard]] std::optional<std::vector<Row>> RowsBelow(std::optional<std::uint64_t> id,
                                                            int count) override;
    bool InsertNow(const QString& temperature) override;
    bool Insert(std::span<const Values> readings) override;
    [[nodiscard]] std::uint64_t RowsStored() const override { return m_stored; }
    [[nodiscard]] bool Warned() const override { return false; }
    [[nodiscard]] unsigned int ErrorNumber() const override { return m_error; }
    [[nodiscard]] QString ErrorText() const override { return m_errorText; }
    [[nodiscard]] std::uint64_t ThreadId() const override { return 7; }
    [[nodiscard]] QByteArray LastWriteGtid() const override { return m_gtid; }
    [[nodiscard]] std::optional<bool> HoldsWrite(const QByteArray&) override { return holdsWrite; }

    // The temperatures of the rows, in ID order.
    [[nodiscard]] QStringList Temperatures() const;

private:
    [[nodiscard]] QByteArray Now() const;
    bool Take(const std::vector<Row>& incoming);
    void Fail(unsigned int error, const QString& text);

    const TestClock& m_clock;
    QString m_name = QStringLiteral("web_temperature1");
    std::deque<Next> m_script;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_stored = 0;
    unsigned int m_error = 0;
    QString m_errorText;
    QByteArray m_gtid;
};
