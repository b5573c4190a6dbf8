#pragma once

#include "ServerConnection.h"

#include <QCommandLineOption>
#include <QList>

#include <functional>
#include <optional>

// The connection options that the logger and the viewer share:
// --host, --user, --database, --defaults-file and --table. The password
// never comes from the command line, only from an option file.
namespace ConnectionOptions {

// defaultsFileHelp says where the program looks for an option file when
// none is named.
[[nodiscard]] QList<QCommandLineOption> Declare(const QString& defaultsFileHelp);

// The names above, as a configuration file may also hold them.
[[nodiscard]] QStringList Names();

// Fills the connection from whatever value(name) gives for each name (left
// out when it gives none). Returns a usage message when the option file
// named cannot be read or the table's name is not one.
[[nodiscard]] std::optional<QString> Apply(const std::function<std::optional<QString>(const QString&)>& value,
                                           ConnectionParams& params);

// As a systemd service: the file handed over as the credential of this
// name (by default the option file, mariadb.cnf), when there is one.
[[nodiscard]] std::optional<QString> CredentialFile(const QString& name = QStringLiteral("mariadb.cnf"));

// A warning when the option file holds a password and other users may
// read it; nothing otherwise.
[[nodiscard]] std::optional<QString> ExposedPassword(const QString& path);

// The value of key in the option file's [group], as the client library
// reads it (quotes taken off); nothing when the file or the key is not
// there. For the program's own secrets beside the connection's.
[[nodiscard]] std::optional<QString> OptionFileValue(const QString& path, const QString& group,
                                                     const QString& key);

} // namespace ConnectionOptions
