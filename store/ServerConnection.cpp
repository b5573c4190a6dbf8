#include "ServerConnection.h"

#include <QByteArray>
#include <QFile>

#include <mutex>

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
    [[nodiscard]] const char* get() const { return m_given ? m_bytes.constData() : nullptr; }

private:
    bool m_given;
    QByteArray m_bytes;
};

} // namespace

void PrepareClientLibrary()
{
    static std::once_flag ready;
    std::call_once(ready, [] { mysql_library_init(0, nullptr, nullptr); });
}

bool ConnectToServer(MYSQL* handle, const ConnectionParams& params)
{
    return ConnectToServer(handle, params, {});
}

namespace {

// What poll saw, as the client library's wait flags.
int Happened(const pollfd& socket, int polled)
{
    if (polled == 0)
        return MYSQL_WAIT_TIMEOUT;
    int happened = 0;
    if ((socket.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        happened |= MYSQL_WAIT_READ;
    if ((socket.revents & (POLLOUT | POLLERR)) != 0)
        happened |= MYSQL_WAIT_WRITE;
    if ((socket.revents & POLLPRI) != 0)
        happened |= MYSQL_WAIT_EXCEPT;
    return happened;
}

// Drives a connection asked for without blocking until it is made or has
// failed, waiting as the library asks, its time-outs included.
bool FinishConnecting(MYSQL* handle, int waiting, MYSQL*& connected)
{
    while (waiting != 0) {
        pollfd socket{mysql_get_socket(handle), 0, 0};
        if ((waiting & MYSQL_WAIT_READ) != 0)
            socket.events |= POLLIN;
        if ((waiting & MYSQL_WAIT_WRITE) != 0)
            socket.events |= POLLOUT;
        if ((waiting & MYSQL_WAIT_EXCEPT) != 0)
            socket.events |= POLLPRI;
        const int timeout =
            (waiting & MYSQL_WAIT_TIMEOUT) != 0 ? static_cast<int>(mysql_get_timeout_value_ms(handle)) : -1;
        const int polled = ::poll(&socket, 1, timeout);
        if (polled < 0 && errno == EINTR)
            continue;
        // A failed wait ends the attempt as a time-out would.
        waiting = mysql_real_connect_cont(&connected, handle,
                                          polled < 0 ? MYSQL_WAIT_TIMEOUT : Happened(socket, polled));
    }
    return connected != nullptr;
}

} // namespace

bool ConnectToServer(MYSQL* handle, const ConnectionParams& params, const std::function<void()>& meanwhile)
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
    const OptionalText host(params.host, defaultFiles);
    const OptionalText user(params.user, defaultFiles);
    const OptionalText password(params.password, defaultFiles);
    const OptionalText database(params.database, defaultFiles);
    if (!meanwhile)
        return mysql_real_connect(handle, host.get(), user.get(), password.get(), database.get(), 0, nullptr,
                                  0) != nullptr;
    // Asked for without blocking; the statements after it block as usual.
    mysql_options(handle, MYSQL_OPT_NONBLOCK, nullptr);
    MYSQL* connected = nullptr;
    const int waiting = mysql_real_connect_start(&connected, handle, host.get(), user.get(), password.get(),
                                                 database.get(), 0, nullptr, 0);
    meanwhile();
    return FinishConnecting(handle, waiting, connected);
}
