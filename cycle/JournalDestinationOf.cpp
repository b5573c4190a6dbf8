#include "JournalDestinationOf.h"

#include "ServerList.h"

#include <QFileInfo>
#include <QStringList>

#include <optional>
#include <vector>

namespace {

// A value given, or left to the option file and the library's defaults.
QByteArray Part(const char* name, const std::optional<QString>& value)
{
    return QByteArray(name) + (value ? "=" + value->toUtf8() : QByteArray("?")) + '\n';
}

std::optional<QString> Environment(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional(qEnvironmentVariable(name)) : std::nullopt;
}

} // namespace

JournalDestination JournalDestinationOf(const ConnectionParams& params)
{
    // What the option file leaves to the environment names the journal too.
    const QString options =
        params.optionFile.isEmpty() ? QString() : QFileInfo(params.optionFile).absoluteFilePath();
    // The same text as the text journals' names were made of, so the one an
    // earlier version kept for this record is found and taken in.
    const QByteArray record =
        Part("socket", Environment("MYSQL_UNIX_PORT")) + Part("port", Environment("MYSQL_TCP_PORT")) +
        Part("database", params.database) + Part("table", params.table) + Part("user", params.user) +
        Part("options", options) + Part("group", params.optionGroup);
    QStringList named{QStringLiteral("table ") + params.table};
    const auto add = [&named](const char* what, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            named << QString::fromLatin1(what) + u' ' + *value;
    };
    add("database", params.database);
    add("host", params.host);
    add("socket", Environment("MYSQL_UNIX_PORT"));
    add("port", Environment("MYSQL_TCP_PORT"));
    add("user", params.user);
    add("option-file", options);
    add("group", params.optionGroup);
    return {QString::fromUtf8(record), ServersOf(params), named.join(u' ')};
}

QString ServersOf(const ConnectionParams& params)
{
    QString host = params.host.value_or(QString());
    // The option file's own server, which only the client library reads:
    // a list given beside the same file is another destination.
    if (host.isEmpty())
        return QStringLiteral("=option-file");
    QString error;
    const std::optional<std::vector<ServerAddress>> servers = ParseServerList(host, &error);
    if (!servers || servers->empty())
        return host;
    QStringList texts;
    for (const ServerAddress& server : *servers)
        texts << server.Text();
    return texts.join(u',');
}
