/*
 * Declares the shared connection options, checks their values into ConnectionParams, and looks
 * things up in option files. Apply() asks for its values through a function, so the command line
 * and a configuration file can go through the same checks. The functions that look into files keep
 * no state between calls, and a file that is absent gives nothing instead of an error; Apply()
 * does report one that was named but cannot be read.
 */
#include "ConnectionOptions.h"

#include "RecordTable.h"
#include "ServerList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace ConnectionOptions {

// The names must agree with Names() and with the lookups in Apply(); a new option goes into all
// three.
QList<QCommandLineOption> Declare(const QString& defaultsFileHelp)
{
    return {
        QCommandLineOption(QStringLiteral("host"),
                           QStringLiteral("Database server (localhost is the local socket; "
                                          "127.0.0.1 for TCP), or a list of them, "
                                          "host[:port],host[:port],..."),
                           QStringLiteral("H")),
        QCommandLineOption(QStringLiteral("user"), QStringLiteral("Database user."), QStringLiteral("U")),
        QCommandLineOption(QStringLiteral("database"), QStringLiteral("Database name."), QStringLiteral("D")),
        QCommandLineOption(QStringLiteral("defaults-file"), defaultsFileHelp, QStringLiteral("FILE")),
        QCommandLineOption(
            QStringLiteral("table"),
            QStringLiteral("The record's table, one per thermometer (default web_temperature1): "
                           "letters, digits and _, at most 64."),
            QStringLiteral("NAME"))};
}

QStringList Names()
{
    return {QStringLiteral("host"), QStringLiteral("user"), QStringLiteral("database"),
            QStringLiteral("defaults-file"), QStringLiteral("table")};
}

// A host, user or database without a value is reset to nothing, whereas the table and option file
// keep what params held before. Checking stops at the first problem, so params may be half filled
// when a message comes back.
std::optional<QString> Apply(const std::function<std::optional<QString>(const QString&)>& value,
                             ConnectionParams& params)
{
    params.host = value(QStringLiteral("host"));
    // The parsed list is thrown away: this is a check for a usable message, and params keeps the
    // text as given. An empty host skips it.
    if (params.host && !params.host->isEmpty()) {
        QString why;
        if (!ParseServerList(*params.host, &why))
            return QStringLiteral("host takes host[:port],host[:port],... ([address]:port for IPv6): %1")
                .arg(why);
    }
    params.user = value(QStringLiteral("user"));
    params.database = value(QStringLiteral("database"));
    if (const auto table = value(QStringLiteral("table"))) {
        // The name goes into every statement as it is: nothing else may.
        if (!IsTableName(*table))
            return QStringLiteral(
                       "table takes letters, digits and _ (at most %1, not digits alone), not \"%2\"")
                .arg(kLongestTableName)
                .arg(*table);
        params.table = *table;
    }
    if (const auto file = value(QStringLiteral("defaults-file"))) {
        // An empty path is not a file either, so naming the option without a value ends here too.
        if (!QFileInfo(*file).isFile() || !QFileInfo(*file).isReadable())
            return QStringLiteral("cannot read the option file %1").arg(*file);
        params.optionFile = *file;
    }
    return std::nullopt;
}

std::optional<QString> ExposedPassword(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // With MultilineOption ^ matches at the start of each line. Just white space may stand before
    // the word, so "#password=" does not count.
    static const QRegularExpression passwordLine(QStringLiteral("^\\s*password\\s*="),
                                                 QRegularExpression::MultilineOption);
    if (!passwordLine.match(QString::fromUtf8(file.readAll())).hasMatch())
        return std::nullopt;
    struct stat status {};
    // 0077 picks the permission bits of the group and of others: 0600 leaves 0 and gives no
    // warning, 0640 leaves 0040 and does. The message prints the mode as four octal digits.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || (status.st_mode & 0077) == 0)
        return std::nullopt;
    return QStringLiteral("warning: %1 holds a password and other users can read it (mode %2); "
                          "chmod 600 it")
        .arg(path)
        .arg(status.st_mode & 0777, 4, 8, QLatin1Char('0'));
}

std::optional<QString> CredentialFile(const QString& name)
{
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    const QString file = QDir(credentials).filePath(name);
    // The test for an empty variable matters because QDir takes an empty path as the current
    // directory, where a file of that name could lie by chance.
    return !credentials.isEmpty() && QFileInfo(file).isFile() ? std::optional<QString>(file) : std::nullopt;
}

std::optional<QString> OptionFileValue(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inGroup = false;
    std::optional<QString> found;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Each header line sets this anew, so a group that occurs twice in the file is read in
            // both places.
            inGroup = line == u'[' + group + u']';
            continue;
        }
        // The first equals sign divides the line, so "key = a=b" gives "a=b". A line "#key=1" has
        // "#key" as its name and does not match.
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals < 0 || line.left(equals).trimmed() != key)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // One matching pair of quotes is taken off, which keeps spaces inside them. The size test
        // stops a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // The last one holds, as for the library.
        found = value;
    }
    return found;
}

} // namespace ConnectionOptions
