/*
 * Opens a connection to the database server, in one blocking call or in steps taken beside other
 * work. Time-outs and option files are set on the handle first, because the connect call makes use
 * of them. In the non-blocking case m_waiting holds the events the library wants; each step polls
 * for them and hands back what came, until it is zero and m_connected tells the outcome. The
 * handle stays the caller's throughout.
 */
#include "ServerConnection.h"

#include <QByteArray>
#include <QFile>

#include <array>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cerrno>

namespace {

void SetTimeout(MYSQL* handle, mysql_option option, std::chrono::seconds timeout)
{
    const unsigned int seconds = static_cast<unsigned int>(timeout.count());
    mysql_options(handle, option, &seconds);
}

// A connection parameter for the client library: a null pointer when left
// out, so the library takes it from the option file.
class OptionalText {
public:
    // An empty text counts as left out when emptyIsLeftOut.
    OptionalText(const std::optional<QString>& text, bool emptyIsLeftOut)
        : m_given(text.has_value() && !(emptyIsLeftOut && text->isEmpty()))
        , m_bytes(text ? text->toUtf8() : QByteArray())
    {
    }
    // The pointer is valid only as long as this object lives.
    [[nodiscard]] const char* get() const { return m_given ? m_bytes.constData() : nullptr; }

private:
    // Kept apart from the bytes, because an empty text that was given must reach the library as ""
    // and not as a null pointer.
    bool m_given;
    QByteArray m_bytes;
};

} // namespace

// May be called from several threads: one makes the call, the others wait until it is done.
void PrepareClientLibrary()
{
    static std::once_flag ready;
    std::call_once(ready, [] { mysql_library_init(0, nullptr, nullptr); });
}

namespace {

// What poll saw, as the client library's wait flags.
int Happened(const pollfd& socket, int polled)
{
    if (polled == 0)
        return MYSQL_WAIT_TIMEOUT;
    int happened = 0;
    // A hang-up or error counts as readable, so that the library tries the read and meets the
    // failure itself.
    if ((socket.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        happened |= MYSQL_WAIT_READ;
    if ((socket.revents & (POLLOUT | POLLERR)) != 0)
        happened |= MYSQL_WAIT_WRITE;
    if ((socket.revents & POLLPRI) != 0)
        happened |= MYSQL_WAIT_EXCEPT;
    return happened;
}

} // namespace

struct PendingConnection::Texts {
    OptionalText host;
    OptionalText user;
    OptionalText password;
    OptionalText database;
};

PendingConnection::PendingConnection(MYSQL* handle, const ConnectionParams& params, Mode mode)
    : m_handle(handle)
{
    SetTimeout(handle, MYSQL_OPT_CONNECT_TIMEOUT, kConnectTimeout);
    SetTimeout(handle, MYSQL_OPT_READ_TIMEOUT, kReadWriteTimeout);
    SetTimeout(handle, MYSQL_OPT_WRITE_TIMEOUT, kReadWriteTimeout);
    // A named option file takes precedence; defaultFilesGroup is then ignored, and empty texts are
    // passed on as given.
    const bool defaultFiles = params.optionFile.isEmpty() && !params.defaultFilesGroup.isEmpty();
    if (!params.optionFile.isEmpty()) {
        const QByteArray file = QFile::encodeName(params.optionFile);
        const QByteArray group = params.optionGroup.toUtf8();
        mysql_options(handle, MYSQL_READ_DEFAULT_FILE, file.constData());
        if (!group.isEmpty())
            mysql_options(handle, MYSQL_READ_DEFAULT_GROUP, group.constData());
    } else if (defaultFiles) {
        // A group without a file: the library reads its default files.
        mysql_options(handle, MYSQL_READ_DEFAULT_GROUP, params.defaultFilesGroup.toUtf8().constData());
    }
    // The library reads them until the connection is made.
    m_texts = std::make_unique<Texts>(Texts{{params.host, defaultFiles},
                                            {params.user, defaultFiles},
                                            {params.password, defaultFiles},
                                            {params.database, defaultFiles}});
    const Texts& t = *m_texts;
    if (mode == Mode::Blocking) {
        // m_waiting stays 0 here, so Finish() returns the outcome without a step.
        m_connected = mysql_real_connect(handle, t.host.get(), t.user.get(), t.password.get(),
                                         t.database.get(), params.port, nullptr, 0);
        return;
    }
    // Asked for without blocking; the statements after it block as usual.
    mysql_options(handle, MYSQL_OPT_NONBLOCK, nullptr);
    // Zero means that the attempt is already over, made or failed.
    m_waiting = mysql_real_connect_start(&m_connected, handle, t.host.get(), t.user.get(), t.password.get(),
                                         t.database.get(), params.port, nullptr, 0);
}

// Defined here because unique_ptr needs the complete Texts to delete it.
PendingConnection::~PendingConnection() = default;

void PendingConnection::Advance() { Step(false); }

// Once the attempt is over, further calls just repeat its result.
bool PendingConnection::Finish()
{
    while (m_waiting != 0)
        Step(true);
    return m_connected != nullptr;
}

void PendingConnection::Step(bool wait)
{
    while (m_waiting != 0) {
        // Socket, events and time-out are asked for anew each round, since every step may change
        // what the library waits for.
        pollfd socket{mysql_get_socket(m_handle), 0, 0};
        if ((m_waiting & MYSQL_WAIT_READ) != 0)
            socket.events |= POLLIN;
        if ((m_waiting & MYSQL_WAIT_WRITE) != 0)
            socket.events |= POLLOUT;
        if ((m_waiting & MYSQL_WAIT_EXCEPT) != 0)
            socket.events |= POLLPRI;
        // -1 lets poll wait without a limit when the library has set none.
        const int timeout = (m_waiting & MYSQL_WAIT_TIMEOUT) != 0
                                ? static_cast<int>(mysql_get_timeout_value_ms(m_handle))
                                : -1;
        const int polled = ::poll(&socket, 1, wait ? timeout : 0);
        // A signal broke off the poll and nothing is known yet, so the same wait starts again.
        if (polled < 0 && errno == EINTR)
            continue;
        // Nothing yet, and no waiting asked for.
        if (polled == 0 && !wait)
            return;
        // A failed wait ends the attempt as a time-out would.
        m_waiting = mysql_real_connect_cont(&m_connected, m_handle,
                                            polled < 0 ? MYSQL_WAIT_TIMEOUT : Happened(socket, polled));
    }
}

bool ConnectsWithoutNameLookup(const ConnectionParams& params)
{
    if (!params.host || params.host->isEmpty())
        return params.optionFile.isEmpty() && params.defaultFilesGroup.isEmpty() &&
               !qEnvironmentVariableIsSet("MYSQL_HOST");
    const QByteArray host = params.host->toUtf8();
    // Sized for an IPv6 address, so an IPv4 one fits too. Only inet_pton's verdict is used; it
    // parses the text and asks no resolver.
    std::array<unsigned char, sizeof(in6_addr)> address{};
    return host == "localhost" || ::inet_pton(AF_INET, host.constData(), address.data()) == 1 ||
           ::inet_pton(AF_INET6, host.constData(), address.data()) == 1;
}

bool ConnectToServer(MYSQL* handle, const ConnectionParams& params)
{
    // The temporary ends with this statement, but its destructor does not close the handle, so the
    // connection and mysql_error remain available to the caller.
    return PendingConnection(handle, params, PendingConnection::Mode::Blocking).Finish();
}
