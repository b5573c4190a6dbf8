#include "JournalName.h"

#include "JournalLines.h"
#include "RecordTable.h"
#include "ServerList.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>
#include <vector>

namespace {

QString FileName(const QByteArray& key)
{
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("journal-%1.txt").arg(QString::fromLatin1(digest));
}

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

QString JournalDirectory()
{
    const QString chosen = qEnvironmentVariable("VORLANE_JOURNAL_DIR");
    return chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) : chosen;
}

JournalName JournalName::For(const QString& directory, const ConnectionParams& params)
{
    JournalName name;
    const QString& table = params.table;
    // What the option file leaves to the environment names the file too.
    const QString options =
        params.optionFile.isEmpty() ? QString() : QFileInfo(params.optionFile).absoluteFilePath();
    const QByteArray rest = Part("socket", Environment("MYSQL_UNIX_PORT")) +
                            Part("port", Environment("MYSQL_TCP_PORT")) + Part("database", params.database) +
                            Part("table", table) + Part("user", params.user) + Part("options", options) +
                            Part("group", params.optionGroup);
    // Not the host: the readings belong to the record, wherever its server
    // is, and a list of servers may be reordered or grow a node.
    name.path = QDir(directory).filePath(FileName(rest));
    // Journals were once named from the host too, and before that from the
    // host and database alone, when every record was web_temperature1's.
    const QString host = params.host.value_or(QString());
    const QString database = params.database.value_or(QString());
    name.olderPaths << QDir(directory).filePath(FileName(Part("host", params.host) + rest));
    if (table == kRecordTable)
        name.olderPaths << QDir(directory).filePath(FileName(host.toUtf8() + '\n' + database.toUtf8()));
    QByteArrayList named{"table " + JournalLines::Encode(table)};
    const auto add = [&named](const char* what, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            named << what + (' ' + JournalLines::Encode(*value));
    };
    add("database", params.database);
    add("host", params.host);
    add("socket", Environment("MYSQL_UNIX_PORT"));
    add("port", Environment("MYSQL_TCP_PORT"));
    add("user", params.user);
    add("option-file", options);
    add("group", params.optionGroup);
    name.header = JournalLines::HeaderLine(named.join(' '));
    return name;
}

QString ServersOf(const ConnectionParams& params)
{
    const QString host = params.host.value_or(QString());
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
