#include "ServerConnection.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <array>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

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

PendingConnection::PendingConnection(MYSQL* handle, const ConnectionParams& params)
    : m_handle(handle)
{
    SetTimeout(handle, MYSQL_OPT_CONNECT_TIMEOUT, kConnectTimeout);
    SetTimeout(handle, MYSQL_OPT_READ_TIMEOUT, kReadWriteTimeout);
    SetTimeout(handle, MYSQL_OPT_WRITE_TIMEOUT, kReadWriteTimeout);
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
    // Asked for without blocking; the statements after it block as usual.
    mysql_options(handle, MYSQL_OPT_NONBLOCK, nullptr);
    m_waiting = mysql_real_connect_start(&m_connected, handle, t.host.get(), t.user.get(), t.password.get(),
                                         t.database.get(), params.port, nullptr, 0);
}

// Defined here because unique_ptr needs the complete Texts to delete it.
PendingConnection::~PendingConnection() = default;

void PendingConnection::Advance() { Step(false); }

bool PendingConnection::Finish(const std::function<bool()>& cancelled)
{
    while (m_waiting != 0)
        Step(true, cancelled);
    return m_connected != nullptr;
}

void PendingConnection::Shut()
{
    if (std::exchange(m_shut, true))
        return;
    const auto socket = mysql_get_socket(m_handle);
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
    else
        m_shut = false; // none yet: shut once it has one
}

void PendingConnection::Step(bool wait, const std::function<bool()>& cancelled)
{
    // Waits are cut into slices this long where a cancel is to be heard.
    constexpr int kSliceMs = 50;
    while (m_waiting != 0) {
        if (cancelled && cancelled())
            Shut();
        pollfd socket{mysql_get_socket(m_handle), 0, 0};
        if ((m_waiting & MYSQL_WAIT_READ) != 0)
            socket.events |= POLLIN;
        if ((m_waiting & MYSQL_WAIT_WRITE) != 0)
            socket.events |= POLLOUT;
        if ((m_waiting & MYSQL_WAIT_EXCEPT) != 0)
            socket.events |= POLLPRI;
        int timeout = -1;
        if ((m_waiting & MYSQL_WAIT_TIMEOUT) != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (!m_deadline)
                m_deadline = now + std::chrono::milliseconds(mysql_get_timeout_value_ms(m_handle));
            timeout = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(*m_deadline - now).count()));
        }
        const int slice = !wait         ? 0
                          : !cancelled  ? timeout
                          : timeout < 0 ? kSliceMs
                                        : std::min(timeout, kSliceMs);
        const int polled = ::poll(&socket, 1, slice);
        if (polled < 0 && errno == EINTR)
            continue;
        // Nothing yet: no waiting asked for, or only a slice of it over.
        if (polled == 0 && !wait)
            return;
        if (polled == 0 && slice != timeout)
            continue;
        // A failed wait ends the attempt as a time-out would.
        m_deadline.reset();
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
