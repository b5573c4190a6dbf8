/*
 * Declares the command-line options that choose the database and copies their values into
 * ConnectionParams through a lookup the caller supplies. Apply returns an error text at the first
 * bad value and nothing on success. Declare, Names and Apply each spell the option names out, so a
 * new option has to go into all three.
 */
#include "ConnectionOptions.h"

#include "RecordTable.h"

#include <QFileInfo>

namespace ConnectionOptions {

QList<QCommandLineOption> Declare(const QString& defaultsFileHelp)
{
    return {
        QCommandLineOption(QStringLiteral("host"),
                           QStringLiteral("Database server (localhost is the local socket; "
                                          "127.0.0.1 for TCP)."),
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

std::optional<QString> Apply(const std::function<std::optional<QString>(const QString&)>& value,
                             ConnectionParams& params)
{
    // These three are assigned even when the lookup finds nothing, which clears what params held;
    // the table and option file keep their former values in that case.
    params.host = value(QStringLiteral("host"));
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
        // By this point params already holds the other values, so after an error it is only partly
        // filled in. A directory fails the isFile test.
        if (!QFileInfo(*file).isFile() || !QFileInfo(*file).isReadable())
            return QStringLiteral("cannot read the option file %1").arg(*file);
        params.optionFile = *file;
    }
    return std::nullopt;
}

} // namespace ConnectionOptions
