#include "LoggingCycle.h"

namespace {

void SetTimeout(MYSQL* handle, mysql_option option, std::chrono::seconds timeout)
{
    const unsigned int seconds = static_cast<unsigned int>(timeout.count());
    mysql_options(handle, option, &seconds);
}

} // namespace

LoggingCycle::LoggingCycle(IActivityList& list)
    : m_list(list)
    , m_runner(list)
{
}

QByteArray LoggingCycle::InsertStatement(MYSQL* DbHandle, const QString& temperatureText) const
{
    // The number text never holds a quote, but an unusual decimal separator
    // must not be able to change the statement all the same.
    const QByteArray raw = temperatureText.toUtf8();
    QByteArray escaped(raw.size() * 2 + 1, '\0');
    const auto length = mysql_real_escape_string(DbHandle, escaped.data(), raw.constData(),
                                                 static_cast<unsigned long>(raw.size()));
    escaped.truncate(static_cast<qsizetype>(length));
    return kInsertPrefix + "'" + escaped + "')";
}

void LoggingCycle::Run(const ConnectionParams& params, const QString& temperatureText,
                       bool createTable)
{
    const MySqlHandle DbHandle(mysql_init(nullptr));
    if (!DbHandle) {
        AppendHeading(m_list, QStringLiteral("Out of memory: no MySQL connection handle"));
        AppendHeading(m_list, QStringLiteral("Close"));
        return;
    }
    SetTimeout(DbHandle.get(), MYSQL_OPT_CONNECT_TIMEOUT, kConnectTimeout);
    SetTimeout(DbHandle.get(), MYSQL_OPT_READ_TIMEOUT, kReadWriteTimeout);
    SetTimeout(DbHandle.get(), MYSQL_OPT_WRITE_TIMEOUT, kReadWriteTimeout);
    m_runner.SetConnection(DbHandle.get());

    const QByteArray host = params.host.toUtf8();
    const QByteArray user = params.user.toUtf8();
    const QByteArray password = params.password.toUtf8();
    const QByteArray database = params.database.toUtf8();
    if (mysql_real_connect(DbHandle.get(), host.constData(), user.constData(),
                           password.constData(), database.constData(), 0, nullptr, 0) == nullptr) {
        AppendHeading(m_list, m_runner.ErrorText());
    } else {
        AppendHeading(m_list, QStringLiteral("Server is connected"));
        if (createTable)
            m_runner.RunStatement(kCreateTableStatement);
        m_runner.RunStatement(InsertStatement(DbHandle.get(), temperatureText));
        m_runner.RunStatement(kLatestRowStatement);
    }
    AppendHeading(m_list, QStringLiteral("Close"));
    m_runner.SetConnection(nullptr);
}
