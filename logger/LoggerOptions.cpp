/*
 * Turns the command line and an optional configuration file into one checked LoggerOptions, or
 * into a LoggerExit with the text to print and the exit code. ParseLoggerOptions declares the
 * options, parses them, and has CollectSettings merge both sources into one map of names and
 * texts. The Read functions then each take their settings from that map, fill their part of the
 * options, and return nothing when all is well or the exit that ends the parsing. The order of the
 * steps matters: number format before thresholds, one-shot switches before the port, connection
 * before the alarms, journal folder before the seal key. Alongside the map, SettingOrigins
 * remembers where each value was given, so that a refused threshold can be reported with its
 * source.
 */
#include "LoggerOptions.h"

#include "CommandLine.h"
#include "ConfigFile.h"
#include "ConnectionOptions.h"
#include "Journal.h"
#include "ListenAddress.h"
#include "LoggerSnapshot.h"
#include "ThresholdEditor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// The settings of the logger's own that a configuration file may hold, by
// the long options' names; the connection's come from ConnectionOptions.
const QStringList kOwnSettingNames = {
    QStringLiteral("port"),       QStringLiteral("baud"),    QStringLiteral("interval"),
    QStringLiteral("journal"),    QStringLiteral("th"),      QStringLiteral("tl"),
    QStringLiteral("locale"),     QStringLiteral("metrics"), QStringLiteral("alert-command"),
    QStringLiteral("alert-band"), QStringLiteral("verbose"), QStringLiteral("hold"),
    QStringLiteral("seal-key"),   QStringLiteral("name"),    QStringLiteral("place")};

// Exit code 2 marks a mistake in the call or the configuration, as opposed to the 0 that help and
// version end with. The program's name goes in front here, so callers pass the bare message.
LoggerExit UsageError(const QString& text) { return {QStringLiteral("vorlane-logger: %1").arg(text), 2}; }

// CollectSettings uses this one list twice: to refuse unknown names in the file and to pick
// options off the command line. A new setting that takes part in the merge must therefore be
// declared to the parser and also named here; declared alone, it would be accepted on the command
// line and never reach the settings map.
QStringList SettingNames() { return kOwnSettingNames + AlarmSettingNames() + ConnectionOptions::Names(); }

// Where readings wait, and how long a stored one stays there.
void DeclareJournalOptions(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("journal"),
                      QStringLiteral("Folder of the journal of readings not yet stored "
                                     "(default: $STATE_DIRECTORY, else "
                                     "$VORLANE_JOURNAL_DIR, else ~/.local/share/vorlane-logger)."),
                      QStringLiteral("DIR")});
    // The 24 in the brackets is help text only. The parser gets no default value, so without the
    // setting ReadHold leaves options.hold as LoggerOptions starts it; a changed default has to be
    // changed in both places.
    parser.addOption({QStringLiteral("hold"),
                      QStringLiteral("Hours a stored reading stays in the journal after the server's OK, "
                                     "to be stored again where a restarted or promoted server lost it "
                                     "(24; 0: off; at most %1).")
                          .arg(kLongestHold.count()),
                      QStringLiteral("HOURS")});
    parser.addOption({QStringLiteral("seal-key"),
                      QStringLiteral("The key that seals the readings this logger stores (made once, 0600; "
                                     "default: seal.key in the journal's folder)."),
                      QStringLiteral("FILE")});
}

// What the logger answers and then exits, without logging.
void DeclareOneShotOptions(QCommandLineParser& parser)
{
    // The options in this function have no value name, which makes them plain switches for
    // QCommandLineParser. They are not in kOwnSettingNames either: ParseLoggerOptions asks the
    // parser for them directly, before the port is checked.
    parser.addOption(
        {QStringLiteral("read-thresholds"), QStringLiteral("Print the device's TH and TL and exit.")});
    parser.addOption({QStringLiteral("journal-dump"),
                      QStringLiteral("Print what the journal of this record holds (waiting, held and set "
                                     "aside readings) and exit.")});
    parser.addOption({QStringLiteral("forget-held"),
                      QStringLiteral("The table was emptied or made anew on purpose: let go of the readings "
                                     "the journal holds for it, so none is stored again, and exit.")});
    parser.addOption({QStringLiteral("seal-public-key"),
                      QStringLiteral("Print the public half of the seal key, as a line of a file of trusted "
                                     "keys, and exit; never makes a key.")});
}

// What people call the thermometer, and where it is.
void DeclareNameOptions(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("name"),
                      QStringLiteral("What people call this thermometer, such as \"Chambre froide 1\" "
                                     "(at most 80 characters), recorded beside the readings for the page, "
                                     "the viewer and the reports."),
                      QStringLiteral("TEXT")});
    parser.addOption({QStringLiteral("place"),
                      QStringLiteral("Where it is, such as \"Cuisine, sous-sol\" (with --name)."),
                      QStringLiteral("TEXT")});
}

// Who is told of the logger's state, and how.
void DeclareMonitoringOptions(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("metrics"),
                      QStringLiteral("Serve the logger's state for Prometheus at http://ADDRESS:PORT/metrics "
                                     "(an IPv4 address; off by default)."),
                      QStringLiteral("ADDRESS:PORT")});
    parser.addOption({QStringLiteral("alert-command"),
                      QStringLiteral("Run PROGRAM (no shell, no arguments) on each change of state: "
                                     "high, low, normal, silent, answering, database-down, "
                                     "database-up, backlog, database-switched, restored, "
                                     "table-damaged, journal-failing; the facts are in "
                                     "its environment (VORLANE_EVENT and others)."),
                      QStringLiteral("PROGRAM")});
    parser.addOption({QStringLiteral("alert-band"),
                      QStringLiteral("Degrees a temperature must come back below TH (above TL) before "
                                     "\"normal\" is raised (1; at most half of TH - TL)."),
                      QStringLiteral("C")});
}

// Defaults in these texts, such as 9600 baud or 300 seconds, are for the reader alone: no option
// here is given a default value, so isSet stays false unless the user typed the option. The merge
// relies on that, since a parser default must not override the configuration file.
void DeclareOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Polls a DS1620-style thermometer on a serial line every second and stores its\n"
        "temperature in the MySQL/MariaDB table web_temperature1 (or --table) at start and then every\n"
        "interval, keeping every reading in a journal until the server has it. The password\n"
        "comes from a MariaDB option file ([client] and [vorlane-logger] groups), never from\n"
        "the command line."));
    AddHelpAndVersion(parser);
    parser.addOption({QStringLiteral("config"),
                      QStringLiteral("Read settings (the long options' names, one per line: "
                                     "port = /dev/ttyUSB0; # starts a comment line) from FILE."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("The serial port: COMn, a device path such as "
                                     "/dev/serial/by-id/..., or a pseudo-terminal link."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("baud"), QStringLiteral("Baud rate (9600)."), QStringLiteral("N")});
    parser.addOptions(ConnectionOptions::Declare(
        QStringLiteral("MariaDB option file with the password (default: mariadb.cnf in "
                       "$CREDENTIALS_DIRECTORY, when there).")));
    parser.addOption({QStringLiteral("interval"),
                      QStringLiteral("Seconds between stored readings, from %1 to %2 (300).")
                          .arg(kShortestInterval.count())
                          .arg(kLongestInterval.count()),
                      QStringLiteral("SECONDS")});
    DeclareJournalOptions(parser);
    parser.addOption({QStringLiteral("th"),
                      QStringLiteral("Write this upper threshold (degrees Celsius) to the device at start."),
                      QStringLiteral("C")});
    parser.addOption({QStringLiteral("tl"),
                      QStringLiteral("Write this lower threshold (degrees Celsius) to the device at start."),
                      QStringLiteral("C")});
    DeclareOneShotOptions(parser);
    DeclareMonitoringOptions(parser);
    parser.addOption({QStringLiteral("verbose"),
                      QStringLiteral("Print every cycle's whole activity list (statements, rows, "
                                     "outcomes), not one line per cycle. In the configuration: "
                                     "verbose = yes.")});
    DeclareNameOptions(parser);
    DeclareAlarmOptions(parser);
    parser.addOption({QStringLiteral("locale"),
                      QStringLiteral("Number format of the stored temperatures and of --th "
                                     "and --tl, such as fr_FR for 21,5 (default: the "
                                     "system's)."),
                      QStringLiteral("NAME")});
}

// Where each setting was given, for messages about its value: "--th 30.5"
// or "/etc/vorlane/logger.conf, line 31: th = 30.5".
using SettingOrigins = std::map<QString, QString>;

// The configuration file first, then the command line over it.
std::variant<ConfigSettings, LoggerExit> CollectSettings(const QCommandLineParser& parser,
                                                         SettingOrigins& origins)
{
    // Stays empty without --config, so the command line alone then supplies the settings.
    ConfigSettings settings;
    if (parser.isSet(QStringLiteral("config"))) {
        std::map<QString, int> lines;
        const QString file = parser.value(QStringLiteral("config"));
        auto read = ReadConfigFile(file, &lines);
        if (const auto* error = std::get_if<QString>(&read))
            return UsageError(*error);
        settings = std::get<ConfigSettings>(std::move(read));
        // One unknown name ends the parsing, so a misspelt setting is reported and not passed over
        // in silence.
        for (const auto& [name, value] : settings) {
            if (!SettingNames().contains(name))
                return UsageError(QStringLiteral("%1: unknown setting \"%2\"").arg(file, name));
            // Name and value go in with a single arg call, which fills both places in one pass: a
            // value that itself holds a text like "%4" is left as typed.
            origins[name] =
                QStringLiteral("%1, line %2: %3 = %4").arg(file).arg(lines[name]).arg(name, value);
        }
    }
    // Runs after the file so that the command line wins: with port = COM3 in the file and --port
    // COM5, both the value and its origin end as COM5's. An option typed with an empty value
    // counts as set too, and replaces the file's value with empty text.
    for (const QString& name : SettingNames()) {
        if (parser.isSet(name)) {
            // The switch carries no value, so "yes" is stored for it. ReadVerbose can then treat
            // both sources alike, and --verbose overrides verbose = no in the file.
            settings[name] = name == QStringLiteral("verbose") ? QStringLiteral("yes") : parser.value(name);
            origins[name] = QStringLiteral("--%1 %2").arg(name, parser.value(name));
        }
    }
    return settings;
}

// Fills the serial port, the baud rate and the interval. Numbers are converted straight into the
// options and checked afterwards; that does no harm, because on a refusal the caller returns the
// exit and drops the half-filled options.
std::optional<LoggerExit> ReadPortAndPace(const ConfigSettings& settings, LoggerOptions& options)
{
    // Keeps "not given" apart from "given but empty": the first is nullopt and leaves the default
    // in place, the second is an empty text, which fails the number checks below.
    const auto value = [&settings](const char* name) -> std::optional<QString> {
        const auto found = settings.find(QString::fromLatin1(name));
        return found == settings.end() ? std::nullopt : std::optional<QString>(found->second);
    };
    // The jobs on the journal, the seal key and the alarms need no device, so a missing port is no
    // error for them; baud rate and interval are then left unread too. --read-thresholds is not
    // among them, since it has to ask the thermometer. When a port is given, even these jobs go
    // through the checks below.
    if ((!value("port") || value("port")->isEmpty()) &&
        (options.journalDump || options.forgetHeld || options.sealPublicKey || options.alarms.OneShot()))
        return std::nullopt;
    if (!value("port") || value("port")->isEmpty())
        return UsageError(
            QStringLiteral("no serial port: give --port NAME or port = NAME in the configuration"));
    options.port.port = *value("port");
    if (const auto rate = value("baud")) {
        bool ok = false;
        options.port.baudRate = rate->toInt(&ok);
        // toInt takes the whole text or nothing: "9600" passes, while "9600 baud" and "9600.5"
        // leave ok false. Zero and negative rates convert well and need the second test.
        if (!ok || options.port.baudRate <= 0)
            return UsageError(
                QStringLiteral("the baud rate must be a positive whole number, not \"%1\"").arg(*rate));
    }
    if (const auto seconds = value("interval")) {
        bool ok = false;
        options.interval = std::chrono::seconds(seconds->toLongLong(&ok));
        // A timer cannot wait much more than 24 days; a day is already far
        // more than any record needs.
        if (!ok || options.interval < kShortestInterval || options.interval > kLongestInterval)
            return UsageError(
                QStringLiteral("the interval must be a whole number of seconds, at least %1 and "
                               "at most %2, not \"%3\"")
                    .arg(kShortestInterval.count())
                    .arg(kLongestInterval.count())
                    .arg(*seconds));
    }
    return std::nullopt;
}

// The thresholds pass the window's checks, each against the other when both
// are given (else against the device's, at start).
std::optional<LoggerExit> CheckThresholds(LoggerOptions& options, SettingOrigins& origins)
{
    // The upper limit for TL. It starts at the highest temperature the device allows, so a TL
    // given alone is checked against that; when TH is given, its check receives this variable's
    // address and TL is then held against the result. This is why TH must be checked first.
    double thValue = kHighestCelsius;
    // Builds the whole message for a refused threshold: where it was given, the caption, then the
    // reason on one line. The origin is present because th and tl are taken from the same settings
    // map that CollectSettings recorded origins for.
    const auto refused = [&](const char* name, const QString& typed, const ThresholdRejection& rejection) {
        QString line = QStringLiteral("%1: %2: %3")
                           .arg(origins[QLatin1String(name)], rejection.caption, OneLine(rejection.text));
        // The other decimal mark is the likeliest slip.
        const QChar mark = options.format.decimalSeparator;
        // With a French format the mark is a comma, so the other one is the point: a refused
        // "30.5" gets the hint "30,5". With a point as the mark, "21,5" gets "21.5". The hint
        // appears only when the typed text holds the other mark.
        const QChar other = mark == u',' ? u'.' : u',';
        if (typed.contains(other))
            line += QStringLiteral(" (the locale's decimal mark is \"%1\": %2)")
                        .arg(mark)
                        .arg(QString(typed).replace(other, mark));
        return UsageError(line);
    };
    if (options.th) {
        if (const auto rejection =
                CheckThreshold(Threshold::TH, *options.th, kLowestCelsius, options.format, &thValue))
            return refused("th", *options.th, *rejection);
    }
    if (options.tl) {
        if (const auto rejection = CheckThreshold(Threshold::TL, *options.tl, thValue, options.format))
            return refused("tl", *options.tl, *rejection);
    }
    return std::nullopt;
}

// The connection settings themselves are applied by ConnectionOptions, which asks for each by name
// through the lambda and gets nullopt for one that was not given. This function adds the option
// group, the fallback for the option file and the warning about it.
std::optional<LoggerExit> ReadConnection(const ConfigSettings& settings, LoggerOptions& options)
{
    options.connection.optionGroup = QStringLiteral("vorlane-logger");
    const auto value = [&settings](const QString& name) -> std::optional<QString> {
        const auto found = settings.find(name);
        return found == settings.end() ? std::nullopt : std::optional<QString>(found->second);
    };
    if (const auto error = ConnectionOptions::Apply(value, options.connection))
        return UsageError(*error);
    // Comes after Apply so that a file named by the user goes before the credential file. When
    // neither exists the path stays empty, and the check for an exposed password is skipped.
    if (options.connection.optionFile.isEmpty())
        options.connection.optionFile = ConnectionOptions::CredentialFile().value_or(QString());
    if (!options.connection.optionFile.isEmpty()) {
        // A warning, not an exit: it is collected in the options for the caller, and parsing goes
        // on.
        if (const auto warning = ConnectionOptions::ExposedPassword(options.connection.optionFile))
            options.warnings << *warning;
    }
    return std::nullopt;
}

std::optional<LoggerExit> ReadMonitoring(const ConfigSettings& settings, LoggerOptions& options)
{
    if (const auto metrics = settings.find(QStringLiteral("metrics")); metrics != settings.end()) {
        // The HTTP server takes addresses, not names to look up; Debian's
        // build of it has no IPv6.
        if (!ListenAddress::IsValid(metrics->second))
            return UsageError(QStringLiteral("--metrics wants an IPv4 ADDRESS:PORT, such as 127.0.0.1:9101, "
                                             "not \"%1\" (the metrics server has no IPv6)")
                                  .arg(metrics->second));
        options.metricsAddress = metrics->second;
    }
    if (const auto command = settings.find(QStringLiteral("alert-command")); command != settings.end()) {
        const QString& program = command->second;
        // A name with a slash is a path, made absolute against the current folder now, so that a
        // later change of folder does not alter what is run. A bare name is looked up in PATH, and
        // findExecutable gives empty text when nothing matches.
        const QString found = program.contains(u'/') ? QFileInfo(program).absoluteFilePath()
                                                     : QStandardPaths::findExecutable(program);
        if (found.isEmpty() || !QFileInfo(found).isFile() || !QFileInfo(found).isExecutable())
            return UsageError(
                QStringLiteral("--alert-command: \"%1\" is not a program that can be run").arg(program));
        options.alertCommand = found;
    }
    if (const auto band = settings.find(QStringLiteral("alert-band")); band != settings.end()) {
        // Either decimal mark: a band is no device value.
        bool ok = false;
        options.alertBand = QString(band->second).replace(u',', u'.').toDouble(&ok);
        if (!ok || options.alertBand < 0 || options.alertBand > 20)
            return UsageError(
                QStringLiteral("--alert-band takes degrees from 0 to 20, such as 1 or 0.5, not \"%1\"")
                    .arg(band->second));
    }
    return std::nullopt;
}

// The thermometer's name and place, as typed: text, never markup.
std::optional<LoggerExit> ReadName(const ConfigSettings& settings, LoggerOptions& options)
{
    const auto name = settings.find(QStringLiteral("name"));
    const auto place = settings.find(QStringLiteral("place"));
    // A place belongs to a name, so alone it is refused. With neither given there is nothing to
    // check, and options.name stays as it was.
    if (name == settings.end()) {
        if (place != settings.end())
            return UsageError(QStringLiteral("place is given without a name: give the name too"));
        return std::nullopt;
    }
    // Blanks at both ends go before the checks, so a name of spaces alone is judged as an empty
    // one. A place not given becomes empty text here and goes through the same check function,
    // with a different last argument.
    ThermometerName naming{name->second.trimmed(),
                           place != settings.end() ? place->second.trimmed() : QString()};
    if (auto problem = NameProblem(naming.name, "name", false))
        return UsageError(*problem);
    if (auto problem = NameProblem(naming.place, "place", true))
        return UsageError(*problem);
    options.name = std::move(naming);
    return std::nullopt;
}

// verbose = yes or no in the configuration; --verbose alone on the command line.
std::optional<LoggerExit> ReadVerbose(const ConfigSettings& settings, LoggerOptions& options)
{
    const auto verbose = settings.find(QStringLiteral("verbose"));
    if (verbose == settings.end())
        return std::nullopt;
    // Lower case first, so "Yes" and "OFF" are understood. An empty value is in neither list and
    // is refused.
    const QString said = verbose->second.toLower();
    if (!QStringList{"yes", "true", "on", "1", "no", "false", "off", "0"}.contains(said))
        return UsageError(QStringLiteral("verbose takes yes or no, not \"%1\"").arg(verbose->second));
    options.verbose = QStringList{"yes", "true", "on", "1"}.contains(said);
    return std::nullopt;
}

std::optional<LoggerExit> ReadHold(const ConfigSettings& settings, LoggerOptions& options)
{
    const auto hold = settings.find(QStringLiteral("hold"));
    if (hold == settings.end())
        return std::nullopt;
    bool ok = false;
    // The hours stay a plain number until the range is checked, and only then become a duration.
    // "0" passes and turns holding off, while "-1", "1.5" and "24h" are refused.
    const qlonglong hours = hold->second.toLongLong(&ok);
    if (!ok || hours < 0 || hours > kLongestHold.count())
        return UsageError(QStringLiteral("hold takes whole hours from 0 to %1, not \"%2\"")
                              .arg(kLongestHold.count())
                              .arg(hold->second));
    options.hold = std::chrono::hours(hours);
    return std::nullopt;
}

// The first source that has an answer wins: the journal setting, then the environment, then
// JournalDirectory. A journal setting that is present but empty is returned as it stands, and does
// not fall through to the others; ParseLoggerOptions refuses it.
QString JournalFolder(const ConfigSettings& settings)
{
    if (const auto folder = settings.find(QStringLiteral("journal")); folder != settings.end())
        return folder->second;
    // systemd puts several state directories in this variable with colons between them:
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a".
    if (const QString state = qEnvironmentVariable("STATE_DIRECTORY"); !state.isEmpty())
        return state.split(u':').first();
    return JournalDirectory();
}

} // namespace

// The first problem found ends the parsing, so the caller gets either complete options or a single
// exit to act on, never both. Warnings travel inside the options.
std::variant<LoggerOptions, LoggerExit> ParseLoggerOptions(const QStringList& arguments)
{
    QCommandLineParser parser;
    DeclareOptions(parser);
    // parse, unlike process, neither prints nor ends the program. Errors, help and version are
    // therefore handled here by hand and go back to the caller as a LoggerExit.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText());
    // Answered before the configuration file is opened, so help and version work even when that
    // file is missing or wrong.
    if (parser.isSet(QStringLiteral("help")))
        return LoggerExit{parser.helpText(), 0};
    if (parser.isSet(QStringLiteral("version")))
        return LoggerExit{QStringLiteral("vorlane-logger %1\n").arg(QCoreApplication::applicationVersion()),
                          0};
    // Each argument must belong to an option: a bare /dev/ttyUSB0 without --port is refused here,
    // not silently ignored.
    if (!parser.positionalArguments().isEmpty())
        return UsageError(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    SettingOrigins origins;
    auto collected = CollectSettings(parser, origins);
    if (auto* exit = std::get_if<LoggerExit>(&collected))
        return std::move(*exit);
    // A reference into collected, which has to stay alive and unchanged for the rest of the
    // function.
    const ConfigSettings& settings = std::get<ConfigSettings>(collected);

    LoggerOptions options;
    options.readThresholds = parser.isSet(QStringLiteral("read-thresholds"));
    options.journalDump = parser.isSet(QStringLiteral("journal-dump"));
    options.forgetHeld = parser.isSet(QStringLiteral("forget-held"));
    options.sealPublicKey = parser.isSet(QStringLiteral("seal-public-key"));
    // Must run before the loop below: ReadPortAndPace asks alarms.OneShot() and the switches above
    // whether a port is needed at all.
    if (auto error = ReadAlarmCalls(parser, options.alarms))
        return UsageError(*error);
    const auto locale = settings.find(QStringLiteral("locale"));
    // The format must be set before CheckThresholds, which reads the typed numbers and words its
    // hint by it.
    options.format = locale != settings.end() ? FormatSettings::FromLocale(QLocale(locale->second))
                                              : FormatSettings::FromSystem();
    options.alarms.french =
        (locale != settings.end() ? QLocale(locale->second) : QLocale::system()).language() ==
        QLocale::French;
    if (const auto th = settings.find(QStringLiteral("th")); th != settings.end())
        options.th = th->second;
    if (const auto tl = settings.find(QStringLiteral("tl")); tl != settings.end())
        options.tl = tl->second;
    // These functions share one signature, which lets them stand in one list; the order decides
    // which mistake is reported first. The steps after the loop take other arguments or depend on
    // what it filled in: ReadAlarmSettings is given the option file that ReadConnection settled
    // on.
    for (const auto& step : {ReadPortAndPace, ReadConnection, ReadMonitoring, ReadHold, ReadName}) {
        if (auto exit = step(settings, options))
            return std::move(*exit);
    }
    if (auto exit = CheckThresholds(options, origins))
        return std::move(*exit);
    if (auto error = ReadAlarmSettings(settings, options.connection.optionFile, options.alarms))
        return UsageError(*error);
    if (auto exit = ReadVerbose(settings, options))
        return std::move(*exit);
    options.journalDirectory = JournalFolder(settings);
    // Without a journal every reading taken while the server is away would
    // be lost: an empty setting is a mistake, not a way to turn it off.
    if (options.journalDirectory.trimmed().isEmpty())
        return UsageError(QStringLiteral("journal names no folder: give the folder that keeps readings "
                                         "until the server has them"));
    const auto key = settings.find(QStringLiteral("seal-key"));
    // An empty seal-key counts as not given, where an empty journal is an error. The default is
    // built from the folder settled just above: with /var/lib/logger it is
    // /var/lib/logger/seal.key, so moving the journal also moves where the key is looked for
    // unless seal-key names it.
    options.sealKey = key != settings.end() && !key->second.isEmpty()
                          ? key->second
                          : QDir(options.journalDirectory).filePath(QStringLiteral("seal.key"));
    return options;
}
