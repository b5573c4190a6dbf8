#pragma once

#include "OperatorApi.h"

#include <QString>

#include <optional>

class QCommandLineParser;

// The options of signing in and acknowledging: who may (--users), how they
// are managed (--add-user, --remove-user), where the page is served from
// (--public-origin, --trusted-proxy) and the login that stores
// acknowledgements (--write-defaults-file).
namespace OperatorOptions {

void Declare(QCommandLineParser& parser);

struct Chosen {
    // The users file; empty: nobody signs in.
    QString users;
    // --add-user or --remove-user, and the name.
    QString manage;
    QString name;
    // The option file of the login that stores acknowledgements; empty:
    // none are taken.
    QString writeOptionFile;
    OperatorSettings settings;
};

// What the options say, the service's credentials where they are not
// given; a usage message when they are wrong.
[[nodiscard]] std::variant<Chosen, QString> Read(const QCommandLineParser& parser);

// Whether the origin can be the page's: https://HOST[:PORT], or plain
// http:// to this machine alone; no path.
[[nodiscard]] bool IsPublicOrigin(const QString& origin);

} // namespace OperatorOptions
