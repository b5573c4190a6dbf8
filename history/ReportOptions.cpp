/*
 * Turns the command line and an optional configuration file into one ReportJob, or a message for
 * the first thing found wrong. The file is read first, then each setting is looked up through one
 * function that asks the command line before the file. The helpers named Into fill part of the job
 * in place and give back a message on failure, nothing on success. The clock has to be set before
 * the period, as the days are taken in its zone.
 */
#include "ReportOptions.h"

#include "ConfigFile.h"
#include "ConnectionOptions.h"
#include "HistoryReader.h"
#include "SmtpMail.h"

#include <QCommandLineParser>
#include <QDir>
#include <QLocale>
#include <QTimeZone>

#include <map>

namespace {

using Given = std::function<std::optional<QString>(const QString&)>;

// The settings a configuration file may hold beside the connection's.
const QStringList kFileSettings = {
    QStringLiteral("time-zone"),  QStringLiteral("interval"),  QStringLiteral("locale"),
    QStringLiteral("pdf-folder"), QStringLiteral("mail-to"),   QStringLiteral("mail-from"),
    QStringLiteral("smtp-url"),   QStringLiteral("smtp-user"), QStringLiteral("smtp-password-file")};

// No --config gives empty settings rather than an error, so the lookup in ReportAsked needs no
// case of its own for a missing file.
std::variant<ConfigSettings, QString> FileSettings(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("config")))
        return ConfigSettings{};
    const QString file = parser.value(QStringLiteral("config"));
    auto read = ReadConfigFile(file);
    if (const auto* error = std::get_if<QString>(&read))
        return *error;
    for (const auto& [name, value] : std::get<ConfigSettings>(read)) {
        // A misspelt name is refused with the file's name: skipped silently, it would leave its
        // setting at the default with nobody told.
        if (!kFileSettings.contains(name) && !ConnectionOptions::Names().contains(name))
            return QStringLiteral("%1: unknown setting \"%2\"").arg(file, name);
    }
    return read;
}

std::optional<QString> LocaleInto(const std::optional<QString>& name, FormatSettings& settings)
{
    if (!name)
        return std::nullopt;
    const QLocale locale(*name);
    // QLocale falls back to the C locale for a name it does not know, so a C result counts as an
    // error unless C itself was asked for.
    if (locale.language() == QLocale::C && *name != QStringLiteral("C"))
        return QStringLiteral("--locale takes a locale name such as fr_FR, not \"%1\"").arg(*name);
    settings = FormatSettings::FromLocale(locale);
    return std::nullopt;
}

// The SMTP password: the service's credential smtp-password, else the file
// named, which only its owner may read.
std::optional<QString> SmtpPasswordInto(const Given& given, QString& password)
{
    // The credential wins over smtp-password-file when both are there; an empty path afterwards
    // means that neither was.
    const QString path = ConnectionOptions::CredentialFile(QStringLiteral("smtp-password"))
                             .value_or(given(QStringLiteral("smtp-password-file")).value_or(QString()));
    if (path.isEmpty())
        return QStringLiteral(
            "smtp-user needs its password: the credential smtp-password or smtp-password-file");
    return ReadSmtpPassword(path, password);
}

// mail-to (addresses apart by commas), mail-from and the SMTP server.
std::optional<QString> MailInto(const Given& given, ReportMail& mail)
{
    const std::optional<QString> to = given(QStringLiteral("mail-to"));
    const std::optional<QString> url = given(QStringLiteral("smtp-url"));
    // Neither setting means no mail: mail.to stays empty, which WriteReport takes as nothing to
    // send. One without the other is refused below.
    if (!to && !url)
        return std::nullopt;
    if (!to || !url)
        return QStringLiteral("mail-to and smtp-url go together");
    // Addresses may have blanks around the commas, as each is trimmed before it is checked and
    // kept.
    for (const QString& address : to->split(u',', Qt::SkipEmptyParts)) {
        if (!IsMailAddress(address.trimmed()))
            return QStringLiteral("mail-to: \"%1\" is not a mail address").arg(address.trimmed());
        mail.to << address.trimmed();
    }
    mail.from =
        given(QStringLiteral("mail-from")).value_or(QStringLiteral("vorlane@") + QSysInfo::machineHostName());
    if (!IsMailAddress(mail.from))
        return QStringLiteral("mail-from: \"%1\" is not a mail address").arg(mail.from);
    if (!IsSmtpUrl(*url))
        return QStringLiteral("smtp-url takes smtp://HOST[:PORT] or smtps://HOST[:PORT], not \"%1\"")
            .arg(*url);
    mail.server.url = *url;
    mail.server.user = given(QStringLiteral("smtp-user")).value_or(QString());
    // A server without a user needs no password, so a smtp-password-file given alone is never
    // opened.
    if (mail.server.user.isEmpty())
        return std::nullopt;
    return SmtpPasswordInto(given, mail.server.password);
}

} // namespace

void DeclareReportOptions(QCommandLineParser& parser)
{
    // A null value name makes a plain flag, as for report; a name such as FILE makes the option
    // take a value.
    const auto add = [&parser](const char* name, const char* help, const char* value = nullptr) {
        parser.addOption({QString::fromLatin1(name), QString::fromUtf8(help),
                          value == nullptr ? QString() : QString::fromLatin1(value)});
    };
    add("report", "Write the period's report, to sign, as an A4 PDF (--pdf or --pdf-folder) and exit, "
                  "without a window; by default the period is yesterday.");
    add("pdf", "With --report: the PDF file (- for standard output).", "FILE");
    add("pdf-folder",
        "With --report: write the PDF as DIR/TABLE/YYYY-MM-DD.pdf (several days: FIRST_LAST.pdf).", "DIR");
    add("locale",
        "With --report: the regional formats of its dates and numbers, such as fr_FR; by default "
        "the system's.",
        "NAME");
    add("config",
        "With --report: a file of these settings, one \"name = value\" a line (the long options' "
        "names, and mail-to, mail-from, smtp-url, smtp-user, smtp-password-file to mail the report).",
        "FILE");
}

// OutputsClash in main.cpp goes through this list to refuse these options without --report; a new
// option for reports only belongs here as well as in DeclareReportOptions.
QStringList ReportOptionNames()
{
    return {QStringLiteral("pdf"), QStringLiteral("pdf-folder"), QStringLiteral("locale"),
            QStringLiteral("config")};
}

std::variant<ReportJob, QString> ReportAsked(const QCommandLineParser& parser, const DaysAsked& days)
{
    auto file = FileSettings(parser);
    if (const auto* error = std::get_if<QString>(&file))
        return *error;
    const ConfigSettings settings = std::get<ConfigSettings>(std::move(file));
    // The order decides: with --interval 60 on the command line and interval = 300 in the file,
    // this gives 60. It holds settings and parser by reference, so it must not outlive this call.
    const Given given = [&](const QString& name) -> std::optional<QString> {
        // Only the options found: asking for one not declared (mail-to) is
        // a warning of the parser's.
        if (parser.optionNames().contains(name))
            return parser.value(name);
        const auto found = settings.find(name);
        return found == settings.end() ? std::nullopt : std::optional<QString>(found->second);
    };
    ReportJob report;
    report.job.params.optionGroup = QStringLiteral("vorlane-history");
    if (const auto error = ConnectionOptions::Apply(given, report.job.params))
        return *error;
    // As the nightly unit: the login handed over as its credential.
    if (report.job.params.optionFile.isEmpty())
        report.job.params.optionFile = ConnectionOptions::CredentialFile().value_or(QString());
    // The command line's file was warned of already.
    if (const auto warning = ConnectionOptions::ExposedPassword(report.job.params.optionFile);
        warning && !parser.isSet(QStringLiteral("defaults-file")))
        Said(*warning, 0);
    const QByteArray zone = given(QStringLiteral("time-zone")).value_or(QString()).toUtf8();
    // A zone from the file is checked here for the first time; main.cpp has looked at the command
    // line's only.
    if (!zone.isEmpty() && !QTimeZone(zone).isValid())
        return QStringLiteral("--time-zone takes a zone name such as Europe/Paris, not \"%1\"")
            .arg(QString::fromUtf8(zone));
    report.job.clock = ZoneClock(zone);
    auto pace = PaceGiven(given(QStringLiteral("interval")));
    if (const auto* error = std::get_if<QString>(&pace))
        return *error;
    report.pace = std::get<0>(pace);
    if (const auto error = LocaleInto(given(QStringLiteral("locale")), report.settings))
        return *error;
    report.pdf = given(QStringLiteral("pdf")).value_or(QString());
    report.folder = given(QStringLiteral("pdf-folder")).value_or(QString());
    // Equal means both empty or both given, and either is refused: past this point exactly one of
    // them says where the PDF goes.
    if (report.pdf.isEmpty() == report.folder.isEmpty())
        return QStringLiteral(
            "--report needs --pdf FILE (- for standard output) or --pdf-folder DIR, one of them");
    if (const auto error = MailInto(given, report.mail))
        return *error;
    // Today's date is taken in the record's zone, not the machine's: at 23:30 UTC on 9 March it is
    // already 10 March in Europe/Paris, so yesterday is the 9th there and the 8th in UTC.
    if (!parser.isSet(QStringLiteral("from")) && !parser.isSet(QStringLiteral("to"))) {
        const QDate yesterday =
            QDateTime::currentDateTimeUtc().toTimeZone(report.job.clock.Zone()).date().addDays(-1);
        report.job.period = DaysPeriod(yesterday, yesterday, report.job.clock);
        // With both days known, WriteReport can name and open its file before the fetch.
        report.days = {yesterday, yesterday};
        return report;
    }
    // The caller reads --from and --to, but in this job's clock, whose zone may come from the
    // configuration file.
    auto asked = days(report.job.clock);
    if (const auto* error = std::get_if<QString>(&asked))
        return *error;
    report.job.period = std::get<Period>(asked);
    // The days are kept beside the period because the PDF's name is made from dates, not from
    // instants.
    report.days = {ParseDay(parser.value(QStringLiteral("from"))),
                   ParseDay(parser.value(QStringLiteral("to")))};
    return report;
}
