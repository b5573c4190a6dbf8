/*
 * Sorts the error number of a failed statement into yes-or-no answers, so a caller can choose what
 * to do without knowing the numbers. The functions keep no state, and their groups overlap: a
 * value too long for its column is both a ServerRefused and a ValueRefused.
 */
#include "ServerErrors.h"

#include <mysqld_error.h>

// Zero, meaning no error, gives false, as does 2013, a connection lost during a query; 1062, a
// duplicate key, gives true.
bool ServerRefused(unsigned int error)
{
    // Client-side errors are numbered 2000-2999 and 5000 up; the server's
    // own errors lie below and between.
    return (error >= 1000 && error < 2000) || (error >= 3000 && error < 5000);
}

bool ValueRefused(unsigned int error)
{
    switch (error) {
    case ER_BAD_NULL_ERROR:
    case ER_WARN_DATA_OUT_OF_RANGE:
    case ER_TRUNCATED_WRONG_VALUE:
    case ER_TRUNCATED_WRONG_VALUE_FOR_FIELD:
    case ER_DATA_TOO_LONG:
    case ER_DATETIME_FUNCTION_OVERFLOW: return true;
    default: return false;
    }
}

bool NoWritesTaken(unsigned int error)
{
    switch (error) {
    case ER_OPTION_PREVENTS_STATEMENT: // --read-only
    case ER_READ_ONLY_MODE:
    case ER_CANT_EXECUTE_IN_READ_ONLY_TRANSACTION:
    case ER_UNKNOWN_COM_ERROR: // "WSREP has not yet prepared node for application use"
        return true;
    default: return false;
    }
}

bool EndedAtTimeLimit(unsigned int error)
{
    return error == ER_STATEMENT_TIMEOUT || error == ER_LOCK_WAIT_TIMEOUT;
}

bool TableNeedsRepair(unsigned int error, const QString& text)
{
    switch (error) {
    case ER_CRASHED_ON_USAGE:
    case ER_CRASHED_ON_REPAIR:
    case ER_NOT_KEYFILE: return true;
    // The number alone does not say which key clashed, so the message decides.
    case ER_DUP_ENTRY: return text.contains(QLatin1String("for key 'PRIMARY'"));
    default: return false;
    }
}

bool NoSuchTable(unsigned int error) { return error == ER_NO_SUCH_TABLE; }

bool TableAccessDenied(unsigned int error) { return error == ER_TABLEACCESS_DENIED_ERROR; }
