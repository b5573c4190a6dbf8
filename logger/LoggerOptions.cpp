#include "LoggerOptions.h"

#include "Journal.h"
#include "ThresholdEditor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSettings>

#include <sys/stat.h>

#include <map>

namespace {

// The settings a configuration file may hold: the long options' names.
const QStringList kSettingNames = {
    QStringLiteral("port"),     QStringLiteral("baud"),          QStringLiteral("host"),
    QStringLiteral("user"),     QStringLiteral("database"),      QStringLiteral("defaults-file"),
    QStringLiteral("interval"), QStringLiteral("journal"),       QStringLiteral("th"),
    QStringLiteral("tl"),       QStringLiteral("locale")};

LoggerExit UsageError(const QString& text) { return {QStringLiteral("vorlane-logger: %1").arg(text), 2}; }

// Whether the option file holds a password and others may read it.
std::optional<QString> ExposedPassword(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    static const QRegularExpression passwordLine(QStringLiteral("^\\s*password\\s*="),
                                                 QRegularExpression::MultilineOption);
    if (!passwordLine.match(QString::fromUtf8(file.readAll())).hasMatch())
        return std::nullopt;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || (status.st_mode & 0077) == 0)
        return std::nullopt;
    return QStringLiteral("warning: %1 holds a password and other users can read it (mode %2); "
                          "chmod 600 it")
        .arg(path)
        .arg(status.st_mode & 0777, 4, 8, QLatin1Char('0'));
}

} // namespace

std::variant<LoggerOptions, LoggerExit> ParseLoggerOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Polls a DS1620-style thermometer on a serial line every second and stores its\n"
        "temperature in the MySQL/MariaDB table web_temperature1 at start and then every\n"
        "interval, keeping every reading in a journal until the server has it. The password\n"
        "comes from a MariaDB option file ([client] and [vorlane-logger] groups), never from\n"
        "the command line."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Read settings (the long options' names, one per line: "
                                                   "port = /dev/ttyUSB0) from FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The serial port: COMn, a device path such as "
                                                 "/dev/serial/by-id/..., or a pseudo-terminal link."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Baud rate (9600)."), QStringLiteral("N"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Database server."), QStringLiteral("H"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Database user."), QStringLiteral("U"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("Database name."),
                                      QStringLiteral("D"));
    const QCommandLineOption defaultsFile(
        QStringLiteral("defaults-file"),
        QStringLiteral("MariaDB option file with the password (default: mariadb.cnf in "
                       "$CREDENTIALS_DIRECTORY, when there)."),
        QStringLiteral("FILE"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Seconds between stored readings, at least 10 (300)."),
                                      QStringLiteral("SECONDS"));
    const QCommandLineOption journal(QStringLiteral("journal"),
                                     QStringLiteral("Folder of the journal of readings not yet stored "
                                                    "(default: $STATE_DIRECTORY, else "
                                                    "$VORLANE_JOURNAL_DIR, else ~/.local/share/vorlane-logger)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption th(QStringLiteral("th"),
                                QStringLiteral("Write this upper threshold (degrees Celsius) to the device at start."),
                                QStringLiteral("C"));
    const QCommandLineOption tl(QStringLiteral("tl"),
                                QStringLiteral("Write this lower threshold (degrees Celsius) to the device at start."),
                                QStringLiteral("C"));
    const QCommandLineOption readThresholds(QStringLiteral("read-thresholds"),
                                            QStringLiteral("Print the device's TH and TL and exit."));
    const QCommandLineOption locale(QStringLiteral("locale"),
                                    QStringLiteral("Number format of the stored temperatures and of --th "
                                                   "and --tl, such as fr_FR for 21,5 (default: the "
                                                   "system's)."),
                                    QStringLiteral("NAME"));
    parser.addOptions({help, version, config, port, baud, host, user, database, defaultsFile, interval,
                       journal, th, tl, readThresholds, locale});

    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    if (parser.isSet(help))
        return LoggerExit{parser.helpText(), 0};
    if (parser.isSet(version))
        return LoggerExit{QStringLiteral("vorlane-logger %1\n").arg(QCoreApplication::applicationVersion()), 0};
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    // The configuration file first, then the command line over it.
    std::map<QString, QString> settings;
    if (parser.isSet(config)) {
        const QString path = parser.value(config);
        if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
            return UsageError(QStringLiteral("cannot read the configuration file %1").arg(path));
        QSettings file(path, QSettings::IniFormat);
        if (file.status() != QSettings::NoError)
            return UsageError(QStringLiteral("%1 is not a valid configuration file").arg(path));
        for (const QString& key : file.allKeys()) {
            if (!kSettingNames.contains(key))
                return UsageError(QStringLiteral("%1: unknown setting \"%2\"").arg(path, key));
            settings[key] = file.value(key).toString().trimmed();
        }
    }
    for (const QString& name : kSettingNames) {
        if (parser.isSet(name))
            settings[name] = parser.value(name);
    }
    const auto value = [&settings](const char* name) -> std::optional<QString> {
        const auto found = settings.find(QString::fromLatin1(name));
        return found == settings.end() ? std::nullopt : std::optional<QString>(found->second);
    };

    LoggerOptions options;
    options.readThresholds = parser.isSet(readThresholds);
    options.format = value("locale") ? FormatSettings::FromLocale(QLocale(*value("locale")))
                                     : FormatSettings::FromSystem();
    if (!value("port") || value("port")->isEmpty())
        return UsageError(QStringLiteral("no serial port: give --port NAME or port = NAME in the configuration"));
    options.port.port = *value("port");
    if (const auto rate = value("baud")) {
        bool ok = false;
        options.port.baudRate = rate->toInt(&ok);
        if (!ok || options.port.baudRate <= 0)
            return UsageError(QStringLiteral("the baud rate must be a positive whole number, not \"%1\"").arg(*rate));
    }
    if (const auto seconds = value("interval")) {
        bool ok = false;
        options.interval = std::chrono::seconds(seconds->toLongLong(&ok));
        if (!ok || options.interval < kShortestInterval)
            return UsageError(QStringLiteral("the interval must be a whole number of seconds, at least %1, not \"%2\"")
                                  .arg(kShortestInterval.count())
                                  .arg(*seconds));
    }

    // The thresholds pass the window's checks, each against the other
    // when both are given (else against the device's, at start).
    options.th = value("th");
    options.tl = value("tl");
    double thValue = 125.0;
    double tlValue = -55.0;
    if (options.th) {
        if (const auto rejection = CheckThreshold(true, *options.th, -55.0, options.format, &thValue))
            return UsageError(QStringLiteral("--th %1: %2: %3").arg(*options.th, rejection->caption,
                                                                   QString(rejection->text).replace(u'\n', u' ')));
    }
    if (options.tl) {
        if (const auto rejection = CheckThreshold(false, *options.tl, thValue, options.format, &tlValue))
            return UsageError(QStringLiteral("--tl %1: %2: %3").arg(*options.tl, rejection->caption,
                                                                   QString(rejection->text).replace(u'\n', u' ')));
    }

    options.connection.host = value("host");
    options.connection.user = value("user");
    options.connection.database = value("database");
    options.connection.optionGroup = QStringLiteral("vorlane-logger");
    if (const auto file = value("defaults-file")) {
        if (!QFileInfo(*file).isFile() || !QFileInfo(*file).isReadable())
            return UsageError(QStringLiteral("cannot read the option file %1").arg(*file));
        options.connection.optionFile = *file;
    } else if (const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY"); !credentials.isEmpty()) {
        const QString file = QDir(credentials).filePath(QStringLiteral("mariadb.cnf"));
        if (QFileInfo(file).isFile())
            options.connection.optionFile = file;
    }
    if (!options.connection.optionFile.isEmpty()) {
        if (const auto warning = ExposedPassword(options.connection.optionFile))
            options.warnings << *warning;
    }

    if (const auto folder = value("journal"))
        options.journalDirectory = *folder;
    else if (const QString state = qEnvironmentVariable("STATE_DIRECTORY"); !state.isEmpty())
        options.journalDirectory = state.split(u':').first();
    else
        options.journalDirectory = JournalDirectory();
    return options;
}
