#pragma once

#include "ActivityList.h"
#include "RecordTableClient.h"
#include "ServerErrors.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

class ServerSession;

// Runs one statement on an open connection and lists the outcome: the
// statement (or the server's error), a rule, an empty line, then every
// column of every returned row on a line of its own, then an empty line.
class StatementRunner {
public:
    explicit StatementRunner(IActivityList& list);

    // The connection the statements of the current cycle go to.
    void SetConnection(ServerSession* session)
    {
        m_session = session;
        m_writePrefix.clear();
    }

    // True when the server carried the statement out. meanwhile, if given,
    // runs once the statement has gone out, while the server works on it.
    bool RunStatement(const QByteArray& statement, const std::function<void()>& meanwhile = {});

    // Puts this connection's writes under kWriteTimeLimit: each under
    // MariaDB's SET STATEMENT max_statement_time; on a MySQL server, which
    // has no such limit for writes, the session's lock wait time-outs.
    // False when the server refused.
    bool LimitWrites();
    // The write as it goes to the server.
    [[nodiscard]] QByteArray Limited(const QByteArray& statement) const;
    // RunStatement for a write, under the limit; listed as written.
    bool RunWrite(const QByteArray& statement);
    // The server ended the last statement at a time limit (or a lock wait
    // time-out): it did not run to its end, and runs no more.
    [[nodiscard]] bool LastFailureWasTimeLimit() const;

    // The last failure was the server refusing the statement, so it was
    // certainly not carried out; any other failure (the connection lost on
    // the way) leaves that open.
    [[nodiscard]] bool LastFailureWasRefusal() const;
    // The server refused the last statement for a value it holds (too long,
    // out of range, not of the column's kind): sent again, it would be
    // refused again.
    [[nodiscard]] bool LastFailureWasValueRefusal() const;
    // The server refused the last statement because it takes no writes now:
    // turned read-only, or a Galera node not ready for them. Another server
    // may take what this one refused.
    [[nodiscard]] bool LastFailureWasNoWrites() const;

    // Text as a quoted SQL string for the connection's character set.
    [[nodiscard]] QByteArray Quoted(const QString& text) const;
    [[nodiscard]] QString ErrorText() const;

private:
    bool Run(const QByteArray& listed, const QByteArray& sent, const std::function<void()>& meanwhile);

    IActivityList& m_list;
    ServerSession* m_session = nullptr;
    // Put before each write: MariaDB's limit for it.
    QByteArray m_writePrefix;
};
