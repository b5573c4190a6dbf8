#include "StatementRunner.h"

#include <mysqld_error.h>

#include <QStringDecoder>

StatementRunner::StatementRunner(IActivityList& list)
    : m_list(list)
{
}

QString StatementRunner::FromServer(const char* text) const
{
    if (text == nullptr)
        return {};
    const char* charset = m_DbHandle != nullptr ? mysql_character_set_name(m_DbHandle) : nullptr;
    const QByteArray name = charset != nullptr ? QByteArray(charset) : QByteArray("utf8mb4");
    if (name.startsWith("utf8"))
        return QString::fromUtf8(text);
    // The server's latin1 is the Windows-1252 code page.
    QStringDecoder decoder(name == "latin1" ? "windows-1252" : name.constData());
    return decoder.isValid() ? decoder.decode(QByteArrayView(text)) : QString::fromLatin1(text);
}

QString StatementRunner::ErrorText() const { return FromServer(mysql_error(m_DbHandle)); }

bool ServerRefused(unsigned int error)
{
    // Client-side errors are numbered 2000-2999 and 5000 up; the server's
    // own errors lie below and between.
    return (error >= 1000 && error < 2000) || (error >= 3000 && error < 5000);
}

bool StatementRunner::LastFailureWasRefusal() const { return ServerRefused(mysql_errno(m_DbHandle)); }

bool StatementRunner::LastFailureWasValueRefusal() const
{
    switch (mysql_errno(m_DbHandle)) {
    case ER_BAD_NULL_ERROR:
    case ER_WARN_DATA_OUT_OF_RANGE:
    case ER_TRUNCATED_WRONG_VALUE:
    case ER_TRUNCATED_WRONG_VALUE_FOR_FIELD:
    case ER_DATA_TOO_LONG:
    case ER_DATETIME_FUNCTION_OVERFLOW: return true;
    default: return false;
    }
}

bool StatementRunner::LastFailureWasNoWrites() const
{
    switch (mysql_errno(m_DbHandle)) {
    case ER_OPTION_PREVENTS_STATEMENT: // --read-only
    case ER_READ_ONLY_MODE:
    case ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION:
    case ER_UNKNOWN_COM_ERROR: // "WSREP has not yet prepared node for application use"
        return true;
    default: return false;
    }
}

bool StatementRunner::LimitWrites()
{
    const QByteArray seconds = QByteArray::number(static_cast<qint64>(kWriteTimeLimit.count()));
    if (QByteArray(mysql_get_server_info(m_DbHandle)).contains("MariaDB")) {
        // Its OK also tells the write's place in the replication stream
        // (MariaDB 10.2 and later), for a list of servers to know which of
        // them holds it.
        constexpr unsigned long kTracksVariables = 100200;
        m_writePrefix = "SET STATEMENT max_statement_time=" + seconds +
                        (mysql_get_server_version(m_DbHandle) >= kTracksVariables
                             ? ", session_track_system_variables='last_gtid'"
                             : "") +
                        " FOR ";
        return true;
    }
    const QByteArray session =
        "SET SESSION lock_wait_timeout=" + seconds + ", innodb_lock_wait_timeout=" + seconds;
    return mysql_real_query(m_DbHandle, session.constData(), static_cast<unsigned long>(session.size())) == 0;
}

QByteArray StatementRunner::Limited(const QByteArray& statement) const { return m_writePrefix + statement; }

bool StatementRunner::RunWrite(const QByteArray& statement) { return Run(statement, Limited(statement), {}); }

bool StatementRunner::LastFailureWasTimeLimit() const
{
    const unsigned int error = mysql_errno(m_DbHandle);
    return error == ER_STATEMENT_TIMEOUT || error == ER_LOCK_WAIT_TIMEOUT;
}

bool StatementRunner::RunStatement(const QByteArray& statement, const std::function<void()>& meanwhile)
{
    return Run(statement, statement, meanwhile);
}

bool StatementRunner::Run(const QByteArray& listed, const QByteArray& statement,
                          const std::function<void()>& meanwhile)
{
    const bool sent = mysql_send_query(m_DbHandle, statement.constData(),
                                       static_cast<unsigned long>(statement.size())) == 0;
    if (meanwhile)
        meanwhile();
    if (!sent || mysql_read_query_result(m_DbHandle) != 0) {
        AppendHeading(m_list, ErrorText());
        return false;
    }
    AppendHeading(m_list, QString::fromUtf8(listed));

    // The whole result comes to the client first, so the row count is known
    // before the first row is fetched.
    const MySqlResult DbResult(mysql_store_result(m_DbHandle));
    if (DbResult) {
        for (my_ulonglong row = 0; row < mysql_num_rows(DbResult.get()); ++row) {
            const MYSQL_ROW DbRow = mysql_fetch_row(DbResult.get());
            if (DbRow == nullptr)
                break; // the connection went away mid-result
            for (unsigned column = 0; column < mysql_num_fields(DbResult.get()); ++column) {
                const QString FieldText = FromServer(DbRow[column]); // NULL lists as ""
                m_list.Append(FieldText);
            }
        }
    }
    m_list.Append(QString());
    return true;
}

QByteArray StatementRunner::Quoted(const QString& text) const
{
    // The number text never holds a quote, but an unusual decimal separator
    // (or a damaged journal) must not be able to change the statement.
    const QByteArray raw = text.toUtf8();
    QByteArray escaped(raw.size() * 2 + 1, '\0');
    const auto length = mysql_real_escape_string(m_DbHandle, escaped.data(), raw.constData(),
                                                 static_cast<unsigned long>(raw.size()));
    escaped.truncate(static_cast<qsizetype>(length));
    return "'" + escaped + "'";
}
