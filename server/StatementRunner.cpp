/*
 * Sends SQL over a session it does not own and writes each outcome to the activity list. The
 * session must be set before a statement is run, because the pointer is used unchecked.
 * LimitWrites then readies the write limit, and has to be called again after each SetConnection,
 * which clears the prefix.
 */
#include "StatementRunner.h"

#include "ServerSession.h"

StatementRunner::StatementRunner(IActivityList& list)
    : m_list(list)
{
}

QString StatementRunner::ErrorText() const
{
    return m_session != nullptr ? m_session->ErrorText() : QString();
}

bool StatementRunner::LimitWrites()
{
    const QByteArray seconds = QByteArray::number(static_cast<qint64>(kWriteTimeLimit.count()));
    if (m_session->IsMariaDb()) {
        // Its OK also tells the write's place in the replication stream
        // (MariaDB 10.2 and later), for a list of servers to know which of
        // them holds it.
        constexpr unsigned long kTracksVariables = 100200;
        // With a limit of 5 seconds and a server below 100200, a write W goes out as "SET
        // STATEMENT max_statement_time=5 FOR W".
        m_writePrefix =
            "SET STATEMENT max_statement_time=" + seconds +
            (m_session->ServerVersion() >= kTracksVariables ? ", session_track_system_variables='last_gtid'"
                                                            : "") +
            " FOR ";
        // Nothing has been sent yet, so true means only that the prefix is ready.
        return true;
    }
    // Set once for the session, so the prefix stays empty and later writes go out unchanged. This
    // bounds waits for locks, not a write's whole running time.
    const QByteArray session =
        "SET SESSION lock_wait_timeout=" + seconds + ", innodb_lock_wait_timeout=" + seconds;
    return m_session->Send(session);
}

QByteArray StatementRunner::Limited(const QByteArray& statement) const { return m_writePrefix + statement; }

bool StatementRunner::RunWrite(const QByteArray& statement) { return Run(statement, Limited(statement), {}); }

bool StatementRunner::LastFailureWasRefusal() const { return ServerRefused(m_session->ErrorNumber()); }

bool StatementRunner::LastFailureWasValueRefusal() const { return ValueRefused(m_session->ErrorNumber()); }

bool StatementRunner::LastFailureWasNoWrites() const { return NoWritesTaken(m_session->ErrorNumber()); }

bool StatementRunner::LastFailureWasTimeLimit() const { return EndedAtTimeLimit(m_session->ErrorNumber()); }

bool StatementRunner::RunStatement(const QByteArray& statement, const std::function<void()>& meanwhile)
{
    return Run(statement, statement, meanwhile);
}

bool StatementRunner::Run(const QByteArray& listed, const QByteArray& statement,
                          const std::function<void()>& meanwhile)
{
    if (!m_session->Send(statement, meanwhile)) {
        AppendHeading(m_list, ErrorText());
        return false;
    }
    AppendHeading(m_list, QString::fromUtf8(listed));
    // Two rows of three columns add six lines. With no rows, the heading's empty line and the
    // closing one stand together.
    for (const AnswerRow& row : m_session->Answer()) {
        for (const Field& field : row)
            m_list.Append(m_session->FromServer(field)); // NULL lists as ""
    }
    m_list.Append(QString());
    return true;
}

QByteArray StatementRunner::Quoted(const QString& text) const { return m_session->Quoted(text); }
