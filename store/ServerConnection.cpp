#include "ServerConnection.h"

#include <QByteArray>
#include <QFile>

#include <mutex>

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
    return mysql_real_connect(handle, host.get(), user.get(), password.get(), database.get(), 0, nullptr,
                              0) != nullptr;
}
