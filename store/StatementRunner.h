#pragma once

#include "ActivityList.h"
#include "MySqlHandles.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Runs one statement on an open connection and lists the outcome: the
// statement (or the server's error), a rule, an empty line, then every
// column of every returned row on a line of its own, then an empty line.
class StatementRunner {
public:
    explicit StatementRunner(IActivityList& list);

    // The connection the statements of the current cycle go to.
    void SetConnection(MYSQL* DbHandle) { m_DbHandle = DbHandle; }

    // True when the server carried the statement out. meanwhile, if given,
    // runs once the statement has gone out, while the server works on it.
    bool RunStatement(const QByteArray& statement, const std::function<void()>& meanwhile = {});

    // The last failure was the server refusing the statement, so it was
    // certainly not carried out; any other failure (the connection lost on
    // the way) leaves that open.
    [[nodiscard]] bool LastFailureWasRefusal() const;
    // The server refused the last statement for a value it holds (too long,
    // out of range, not of the column's kind): sent again, it would be
    // refused again.
    [[nodiscard]] bool LastFailureWasValueRefusal() const;

    // Text as a quoted SQL string for the connection's character set.
    [[nodiscard]] QByteArray Quoted(const QString& text) const;
    // Text from the server, read in the connection's character set.
    [[nodiscard]] QString FromServer(const char* text) const;
    [[nodiscard]] QString ErrorText() const;

private:
    IActivityList& m_list;
    MYSQL* m_DbHandle = nullptr;
};
