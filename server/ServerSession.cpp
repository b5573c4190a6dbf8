/*
 * Carries one client library connection from its handle through connecting to statements and their
 * answers. A connection attempt runs in m_pending on the handle, and once it succeeds the handle
 * is lent to the cancel through m_attachment. Send keeps a whole answer in m_answer, which
 * FirstRow reads, while Stream passes rows on without storing them. Errors stay in the library's
 * handle, so they must be read before the next call on it replaces them.
 */
#include "ServerSession.h"

#include "ReplicationPosition.h"

#include <QStringDecoder>

ServerSession::ServerSession(ServerCancel* cancel)
    : m_cancel(cancel)
{
    NewHandle();
}

ServerSession::~ServerSession() = default;

void ServerSession::NewHandle()
{
    // The attachment and the pending attempt both work with the raw handle, so they must go before
    // the reset below closes it.
    m_attachment.reset();
    m_pending.reset();
    m_handle.reset(mysql_init(nullptr));
    m_used = false;
    m_answer.clear();
}

bool ServerSession::Connect(const ConnectionParams& params)
{
    StartConnecting(params);
    return FinishConnecting();
}

void ServerSession::StartConnecting(const ConnectionParams& params)
{
    // The handle made by the constructor or by Close serves the first attempt; a further attempt
    // needs a new one.
    if (m_used)
        NewHandle();
    // With no handle nothing becomes pending, and FinishConnecting then reports failure.
    if (!m_handle)
        return;
    m_used = true;
    m_pending.emplace(m_handle.get(), params);
}

void ServerSession::Advance()
{
    if (m_pending)
        m_pending->Advance();
}

bool ServerSession::FinishConnecting()
{
    if (!m_pending)
        return false;
    // Lent to the cancel only once made: while the library sets the
    // connection up, the cancel is heard here instead (see Finish).
    const auto cancelled = [this] { return m_cancel != nullptr && m_cancel->Cancelled(); };
    if (!m_pending->Finish(cancelled))
        return false;
    // Attaching comes before the last look at the cancel. A cancel that arrives after Finish last
    // asked, but before this line, would otherwise find no handle to cut and be missed.
    m_attachment.emplace(m_cancel, m_handle.get());
    // A cancel that came as it was made cuts it now.
    if (cancelled())
        m_cancel->Cancel();
    return true;
}

void ServerSession::Close() { NewHandle(); }

namespace {

QString TextInfo(MYSQL* handle, enum mariadb_value what)
{
    const char* text = nullptr;
    if (handle == nullptr || mariadb_get_infov(handle, what, &text) != 0 || text == nullptr)
        return {};
    return QString::fromUtf8(text);
}

} // namespace

QString ServerSession::User() const { return TextInfo(m_handle.get(), MARIADB_CONNECTION_USER); }

QString ServerSession::Database() const { return TextInfo(m_handle.get(), MARIADB_CONNECTION_SCHEMA); }

QString ServerSession::Address() const
{
    MYSQL* handle = m_handle.get();
    const char* host = nullptr;
    const char* socket = nullptr;
    unsigned int port = 0;
    if (handle == nullptr || mariadb_get_infov(handle, MARIADB_CONNECTION_HOST, &host) != 0)
        return {};
    // For the client library "localhost" normally means the Unix socket, so its path is the truer
    // address. Without a path, the host name is used below.
    if (host == nullptr || QByteArrayView(host) == "localhost") {
        if (mariadb_get_infov(handle, MARIADB_CONNECTION_UNIX_SOCKET, &socket) == 0 && socket != nullptr)
            return QString::fromLocal8Bit(socket);
    }
    if (host == nullptr)
        return {};
    // Host db1 with port 3306 reads "db1:3306"; with no port known it is just "db1".
    if (mariadb_get_infov(handle, MARIADB_CONNECTION_PORT, &port) != 0 || port == 0)
        return QString::fromLocal8Bit(host);
    return QStringLiteral("%1:%2").arg(QString::fromLocal8Bit(host)).arg(port);
}

bool ServerSession::Send(const QByteArray& statement, const std::function<void()>& meanwhile)
{
    m_answer.clear();
    MYSQL* handle = m_handle.get();
    if (handle == nullptr)
        return false;
    // Sending and reading the answer are separate calls, so meanwhile can use the time the server
    // spends on the statement.
    const bool sent =
        mysql_send_query(handle, statement.constData(), static_cast<unsigned long>(statement.size())) == 0;
    // This runs even when the sending failed. It must not use this session, whose answer is still
    // to be read.
    if (meanwhile)
        meanwhile();
    if (!sent || mysql_read_query_result(handle) != 0)
        return false;
    // The whole answer comes to the client first, so the row count is known
    // before the first row is fetched.
    const MySqlResult result(mysql_store_result(handle));
    // No result is normal for a statement such as an INSERT, which returns no rows; only the error
    // number tells that from an answer that could not be stored.
    if (!result)
        return mysql_errno(handle) == 0;
    const unsigned int columns = mysql_num_fields(result.get());
    m_answer.reserve(mysql_num_rows(result.get()));
    while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
        // Fields may contain zero bytes, so the lengths, not a terminator, decide how much is
        // copied. The copies outlive the result, which is freed on return.
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        AnswerRow& fields = m_answer.emplace_back();
        fields.reserve(columns);
        for (unsigned int i = 0; i < columns; ++i)
            fields.push_back(row[i] != nullptr ? Field(QByteArray(row[i], static_cast<qsizetype>(lengths[i])))
                                               : std::nullopt);
    }
    return mysql_errno(handle) == 0;
}

// This replaces what Answer held. A query that succeeds without rows also gives nothing, but
// leaves the error number at 0.
std::optional<std::vector<QByteArray>> ServerSession::FirstRow(const QByteArray& query)
{
    if (!Send(query) || m_answer.empty())
        return std::nullopt;
    std::vector<QByteArray> fields;
    for (const Field& field : m_answer.front())
        fields.push_back(field.value_or(QByteArray()));
    return fields;
}

bool ServerSession::Stream(const QByteArray& query,
                           const std::function<void(std::span<const FieldView>)>& each)
{
    m_answer.clear();
    MYSQL* handle = m_handle.get();
    if (handle == nullptr)
        return false;
    if (mysql_real_query(handle, query.constData(), static_cast<unsigned long>(query.size())) != 0)
        return false;
    // Rows are fetched from the server as the loop asks for them, so each must not send another
    // statement on this session before the loop ends.
    const MySqlResult result(mysql_use_result(handle));
    // Unlike in Send, a statement that returns no rows counts as a failure here.
    if (!result)
        return false;
    const unsigned int columns = mysql_num_fields(result.get());
    std::vector<FieldView> fields(columns);
    while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        // The same vector serves every row, and its views point into the library's row memory,
        // which the next fetch may overwrite. A callback that keeps a value must copy it.
        for (unsigned int i = 0; i < columns; ++i)
            fields[i] = row[i] != nullptr ? FieldView(std::string_view(row[i], lengths[i])) : std::nullopt;
        each(fields);
    }
    // A fetch returns null both at the end of the rows and when the connection breaks; the error
    // number tells which.
    return mysql_errno(handle) == 0;
}

unsigned int ServerSession::ErrorNumber() const { return m_handle ? mysql_errno(m_handle.get()) : 0; }

QString ServerSession::ErrorText() const
{
    if (!m_handle)
        return QStringLiteral("Out of memory: no MySQL connection handle");
    return FromServer(mysql_error(m_handle.get()));
}

std::uint64_t ServerSession::AffectedRows() const { return mysql_affected_rows(m_handle.get()); }

unsigned int ServerSession::WarningCount() const { return mysql_warning_count(m_handle.get()); }

QByteArray ServerSession::TrackedGtid() const
{
    // Name and value come as two entries, in turn.
    MYSQL* handle = m_handle.get();
    const char* data = nullptr;
    size_t length = 0;
    bool next = false;
    for (int found = mysql_session_track_get_first(handle, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length);
         found == 0;
         found = mysql_session_track_get_next(handle, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length)) {
        const QByteArray field(data, static_cast<qsizetype>(length));
        // The flag is tested before it is updated, so it speaks of the entry before. Given
        // "autocommit", "ON", "last_gtid", "0-1-42", it turns true at the third entry and the
        // fourth is returned, if ParseGtid accepts it.
        if (next)
            return ParseGtid(field) ? field : QByteArray();
        next = field == "last_gtid";
    }
    return {};
}

std::uint64_t ServerSession::ThreadId() const { return mysql_thread_id(m_handle.get()); }

QByteArray ServerSession::ServerInfo() const
{
    const char* info = m_handle ? mysql_get_server_info(m_handle.get()) : nullptr;
    return info != nullptr ? QByteArray(info) : QByteArray();
}

unsigned long ServerSession::ServerVersion() const { return mysql_get_server_version(m_handle.get()); }

QString ServerSession::FromServer(const char* text) const
{
    if (text == nullptr)
        return {};
    const char* charset = m_handle ? mysql_character_set_name(m_handle.get()) : nullptr;
    const QByteArray name = charset != nullptr ? QByteArray(charset) : QByteArray("utf8mb4");
    // The prefix covers utf8, utf8mb3 and utf8mb4 alike.
    if (name.startsWith("utf8"))
        return QString::fromUtf8(text);
    // The server's latin1 is the Windows-1252 code page.
    QStringDecoder decoder(name == "latin1" ? "windows-1252" : name.constData());
    // A character set name Qt does not know falls back to Latin-1, which has a character for every
    // byte, so some text still comes out.
    return decoder.isValid() ? decoder.decode(QByteArrayView(text)) : QString::fromLatin1(text);
}

QByteArray ServerSession::Quoted(const QString& text) const
{
    // The number text never holds a quote, but an unusual decimal separator
    // (or a damaged journal) must not be able to change the statement.
    const QByteArray raw = text.toUtf8();
    // Escaping can double every byte and adds a closing zero. For a'b, 3 bytes, the buffer is 7;
    // with backslash escaping 4 are used, and the quotes make the result 6 bytes long.
    QByteArray escaped(raw.size() * 2 + 1, '\0');
    const auto length = mysql_real_escape_string(m_handle.get(), escaped.data(), raw.constData(),
                                                 static_cast<unsigned long>(raw.size()));
    escaped.truncate(static_cast<qsizetype>(length));
    return "'" + escaped + "'";
}
