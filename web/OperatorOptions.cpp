/*
 * Turns the command line into the settings that signing in and acknowledging run on. Declare has
 * to reach the parser before the arguments are processed; Read then takes the values out of it and
 * ends at the first problem with a usage message. The two file options fall back to a service
 * credential, the others have no such fallback. The users file is not opened here, only its path
 * is handed on, while the database option file is tested for being readable.
 */
#include "OperatorOptions.h"

#include "ConnectionOptions.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QHostAddress>
#include <QUrl>

namespace {

// The command line wins over the credential. A given path is made absolute, so it still names the
// same file if the working directory changes later; with neither source the result is empty.
QString Given(const QCommandLineParser& parser, const QString& option, const QString& credential)
{
    return parser.isSet(option) ? QFileInfo(parser.value(option)).absoluteFilePath()
                                : ConnectionOptions::CredentialFile(credential).value_or(QString());
}

} // namespace

namespace OperatorOptions {

void Declare(QCommandLineParser& parser)
{
    parser.addOptions({
        {QStringLiteral("users"),
         QStringLiteral("The operators who may sign in to acknowledge alarms, with their password hashes "
                        "(readable by its owner alone; default: the service's credential users)."),
         QStringLiteral("FILE")},
        {QStringLiteral("add-user"),
         QStringLiteral("Adds NAME to the --users file, or changes NAME's password, and exits: the password "
                        "is asked twice on the terminal, or read as one line of standard input."),
         QStringLiteral("NAME")},
        {QStringLiteral("remove-user"), QStringLiteral("Removes NAME from the --users file, and exits."),
         QStringLiteral("NAME")},
        {QStringLiteral("public-origin"),
         QStringLiteral("The page's address as browsers see it, behind an HTTPS proxy "
                        "(https://cold.example.org): signing in is taken from there alone. Without it, "
                        "only from this machine."),
         QStringLiteral("URL")},
        {QStringLiteral("trusted-proxy"),
         QStringLiteral("The proxy's address: the client's address is then read from its X-Forwarded-For."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("write-defaults-file"),
         QStringLiteral("MariaDB option file of the login that stores acknowledgements, allowed only to add "
                        "rows to the alarms tables (default: the service's credential "
                        "mariadb-acknowledge.cnf); without it, the page takes no acknowledgement."),
         QStringLiteral("FILE")},
    });
}

bool IsPublicOrigin(const QString& origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty() ||
        url.hasQuery() || url.hasFragment() || url.toString(QUrl::FullyEncoded) != origin)
        return false;
    if (url.scheme() == u"https")
        return true;
    return url.scheme() == u"http" && (url.host() == u"localhost" || QHostAddress(url.host()).isLoopback());
}

std::variant<Chosen, QString> Read(const QCommandLineParser& parser)
{
    Chosen chosen;
    chosen.users = Given(parser, QStringLiteral("users"), QStringLiteral("users"));
    chosen.writeOptionFile =
        Given(parser, QStringLiteral("write-defaults-file"), QStringLiteral("mariadb-acknowledge.cnf"));
    // An empty path is no error: it means that no acknowledgements are taken.
    if (!chosen.writeOptionFile.isEmpty() && !QFileInfo(chosen.writeOptionFile).isReadable())
        return QStringLiteral("--write-defaults-file: cannot read %1").arg(chosen.writeOptionFile);
    for (const QString& manage : {QStringLiteral("add-user"), QStringLiteral("remove-user")}) {
        if (!parser.isSet(manage))
            continue;
        // Filled only by an earlier turn of this loop, so it is set here when both options were
        // given.
        if (!chosen.manage.isEmpty())
            return QStringLiteral("--add-user and --remove-user: one at a time");
        chosen.manage = manage;
        chosen.name = parser.value(manage);
    }
    // Asks for the option itself, not for chosen.users, which the credential may have filled: a
    // file is changed only when it was named.
    if (!chosen.manage.isEmpty() && !parser.isSet(QStringLiteral("users")))
        return QStringLiteral("--%1 needs --users FILE: the file to change").arg(chosen.manage);
    OperatorSettings& settings = chosen.settings;
    settings.publicOrigin = parser.value(QStringLiteral("public-origin"));
    // An origin left out stays empty and skips the check; one given as empty text is refused.
    if (parser.isSet(QStringLiteral("public-origin")) && !IsPublicOrigin(settings.publicOrigin))
        return QStringLiteral("--public-origin takes https://HOST or https://HOST:PORT, with no path (plain "
                              "http:// only to localhost), not \"%1\"")
            .arg(settings.publicOrigin);
    settings.trustedProxy = parser.value(QStringLiteral("trusted-proxy"));
    if (parser.isSet(QStringLiteral("trusted-proxy"))) {
        if (QHostAddress(settings.trustedProxy).isNull())
            return QStringLiteral("--trusted-proxy takes an IP address, not \"%1\"")
                .arg(settings.trustedProxy);
        // The origin has passed its check by now, so empty means that it was not given.
        if (settings.publicOrigin.isEmpty())
            return QStringLiteral("--trusted-proxy needs --public-origin: the address the proxy serves");
        // Brings the address to one spelling: 0:0:0:0:0:0:0:1 becomes ::1.
        settings.trustedProxy = QHostAddress(settings.trustedProxy).toString();
    }
    return chosen;
}

} // namespace OperatorOptions
