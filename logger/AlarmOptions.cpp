/*
 * Declares the alarm options and reads them into the alarm rules, the ways to tell people and the
 * one-shot commands. The reading functions return a message for the first thing wrong and nothing
 * when all is well; on an error the target may be partly filled, so use it only after an empty
 * result. ReadAlarmSettings takes its values by name from a settings map, ReadAlarmCalls straight
 * from the parser. The names are plain strings, so those declared, listed and looked up here have
 * to be kept alike.
 */
#include "AlarmOptions.h"

#include "ConnectionOptions.h"
#include "SmtpMail.h"
#include "ThermometerName.h"
#include "Webhook.h"

#include <QFile>
#include <QSysInfo>

namespace {

// Absent and empty differ: without mail-to no mail is set up, while an empty mail-to goes on to
// AddressesInto and is refused as naming no address.
std::optional<QString> Setting(const ConfigSettings& settings, const char* name)
{
    const auto found = settings.find(QString::fromLatin1(name));
    return found == settings.end() ? std::nullopt : std::optional(found->second);
}

std::optional<QString> AddressesInto(const QString& setting, const QString& text, QStringList& addresses)
{
    // Empty parts are skipped, so a trailing comma does no harm; a lone comma leaves the list
    // empty and is refused below. The first bad address ends the reading.
    for (const QString& each : text.split(u',', Qt::SkipEmptyParts)) {
        if (!IsMailAddress(each.trimmed()))
            return QStringLiteral("%1: \"%2\" is not a mail address").arg(setting, each.trimmed());
        addresses << each.trimmed();
    }
    if (addresses.isEmpty())
        return QStringLiteral("%1 names no address").arg(setting);
    return std::nullopt;
}

// The SMTP password: the service's credential smtp-password, else the
// option file's [vorlane-logger] group; never the command line.
std::optional<QString> SmtpPasswordInto(const QString& optionFile, QString& password)
{
    // When the credential is there, its result is final: a failure to read it is reported, and the
    // option file is not tried instead.
    if (const auto path = ConnectionOptions::CredentialFile(QStringLiteral("smtp-password")))
        return ReadSmtpPassword(*path, password);
    if (const auto value = ConnectionOptions::OptionFileValue(optionFile, QStringLiteral("vorlane-logger"),
                                                              QStringLiteral("smtp-password"))) {
        password = *value;
        return std::nullopt;
    }
    return QStringLiteral("smtp-user needs its password: smtp-password in the option file's "
                          "[vorlane-logger] group, or the credential smtp-password");
}

std::optional<QString> SmtpInto(const ConfigSettings& settings, const QString& optionFile, AlarmWays& ways)
{
    const auto url = Setting(settings, "smtp-url");
    if (!url)
        return QStringLiteral("mail-to needs smtp-url");
    if (!IsSmtpUrl(*url))
        return QStringLiteral("smtp-url takes smtp://HOST[:PORT] or smtps://HOST[:PORT], not \"%1\"")
            .arg(*url);
    SmtpServer server{*url,
                      Setting(settings, "smtp-user").value_or(QString()),
                      {},
                      Setting(settings, "smtp-ca").value_or(QString())};
    // Checked while the settings are read, so a mistyped path shows up then and not when the first
    // alarm has to be mailed.
    if (!server.caFile.isEmpty() && !QFile::exists(server.caFile))
        return QStringLiteral("smtp-ca: no file %1").arg(server.caFile);
    // Without a user no password is looked for, and the one in server stays empty.
    if (!server.user.isEmpty()) {
        if (auto error = SmtpPasswordInto(optionFile, server.password))
            return error;
    }
    ways.smtp = server;
    // The default is checked like a given address, so a host whose name does not make a valid one
    // needs mail-from set.
    ways.mailFrom =
        Setting(settings, "mail-from").value_or(QStringLiteral("vorlane@") + QSysInfo::machineHostName());
    if (!IsMailAddress(ways.mailFrom))
        return QStringLiteral("mail-from: \"%1\" is not a mail address").arg(ways.mailFrom);
    return std::nullopt;
}

std::optional<QString> WaysInto(const ConfigSettings& settings, const QString& optionFile, AlarmWays& ways)
{
    // Only mail-to leads to SmtpInto. Without it smtp-url, smtp-user, smtp-ca and mail-from are
    // neither checked nor used.
    if (const auto to = Setting(settings, "mail-to")) {
        if (auto error = AddressesInto(QStringLiteral("mail-to"), *to, ways.mailTo))
            return error;
        if (auto error = SmtpInto(settings, optionFile, ways))
            return error;
    }
    if (const auto to = Setting(settings, "escalate-mail-to")) {
        // The escalation list mails through the same server, which only the block above sets; the
        // two must stay in this order.
        if (!ways.smtp)
            return QStringLiteral("escalate-mail-to needs mail-to and smtp-url");
        if (auto error = AddressesInto(QStringLiteral("escalate-mail-to"), *to, ways.escalateMailTo))
            return error;
    }
    // Each name is paired with the field it fills, so both webhooks share one check. An absent
    // setting leaves its field alone.
    for (const auto& [name, url] :
         {std::pair{"webhook", &ways.webhook}, {"escalate-webhook", &ways.escalateWebhook}}) {
        if (const auto given = Setting(settings, name)) {
            if (!IsWebhookUrl(*given))
                return QStringLiteral("%1 takes an http:// or https:// address, not \"%2\"")
                    .arg(QString::fromLatin1(name), *given);
            *url = *given;
        }
    }
    return std::nullopt;
}

std::optional<QString> TimesInto(const ConfigSettings& settings, AlarmSettings& rules)
{
    if (const auto delay = Setting(settings, "alarm-delay")) {
        bool ok = false;
        // Stored before it is checked. Text that is no number gives 0, which is within the range,
        // so ok has to be tested as well.
        rules.delay = std::chrono::seconds(delay->toLongLong(&ok));
        if (!ok || rules.delay.count() < 0 || rules.delay > std::chrono::hours(24))
            return QStringLiteral("alarm-delay takes whole seconds from 0 to 86400, not \"%1\"").arg(*delay);
    }
    // An absent setting keeps the value the rules came with. Zero is accepted and means never.
    for (const auto& [name, time] :
         {std::pair{"alarm-repeat", &rules.repeat}, {"escalate-after", &rules.escalateAfter}}) {
        if (const auto given = Setting(settings, name)) {
            const auto parsed = MinutesOrSeconds(*given);
            if (!parsed)
                return QStringLiteral("%1 takes whole minutes (0: never), or seconds as 20s, not \"%2\"")
                    .arg(QString::fromLatin1(name), *given);
            *time = *parsed;
        }
    }
    return std::nullopt;
}

} // namespace

// A trailing s marks seconds, anything else is minutes: "20s" gives 20 s, "15" gives 900 s, "0"
// gives 0, while "-5" and "5m" give nothing.
std::optional<std::chrono::seconds> MinutesOrSeconds(const QString& text)
{
    const QString trimmed = text.trimmed();
    const bool seconds = trimmed.endsWith(u's');
    bool ok = false;
    const qlonglong number = (seconds ? trimmed.chopped(1) : trimmed).toLongLong(&ok);
    // A week at most: past that nobody is waiting for the repeat.
    if (!ok || number < 0 || number > (seconds ? 7 * 86400 : 7 * 1440))
        return std::nullopt;
    // Both limits come to 604800 s, so "10080" passes and "10081" does not. The check comes before
    // the multiplication, which therefore cannot overflow.
    return std::chrono::seconds(seconds ? number : number * 60);
}

// The names that ReadAlarmSettings looks up. The switches of the one-shot commands (alarms, json,
// acknowledge, by, comment) are left out, as ReadAlarmCalls takes them from the parser.
QStringList AlarmSettingNames()
{
    return {QStringLiteral("alarm-delay"),     QStringLiteral("alarm-repeat"),
            QStringLiteral("escalate-after"),  QStringLiteral("mail-to"),
            QStringLiteral("mail-from"),       QStringLiteral("smtp-url"),
            QStringLiteral("smtp-user"),       QStringLiteral("smtp-ca"),
            QStringLiteral("webhook"),         QStringLiteral("escalate-mail-to"),
            QStringLiteral("escalate-webhook")};
}

void DeclareAlarmOptions(QCommandLineParser& parser)
{
    // Without a value name Qt treats the option as a plain switch that takes no argument, as for
    // alarms and json.
    const auto add = [&parser](const char* name, const char* help, const char* value = nullptr) {
        parser.addOption({QString::fromLatin1(name), QString::fromUtf8(help),
                          value == nullptr ? QString() : QString::fromLatin1(value)});
    };
    add("alarm-delay", "Seconds a temperature stays at or past TH (TL) before its alarm (0).", "SECONDS");
    add("alarm-repeat",
        "Tell again every MINUTES while nobody acknowledges an alarm (0: never; 20s: seconds).", "MINUTES");
    add("escalate-after",
        "Tell the escalation list too once an alarm is unacknowledged this long (0: never).", "MINUTES");
    add("mail-to", "Mail alarms to these addresses, apart by commas (with --smtp-url).", "ADDRESSES");
    add("mail-from", "The alarms' sender (vorlane@ this host).", "ADDRESS");
    add("smtp-url",
        "The SMTP server: smtp://HOST[:PORT] with STARTTLS, or smtps://HOST[:PORT]; "
        "without TLS only on this machine's loopback.",
        "URL");
    add("smtp-user",
        "The SMTP user; its password is smtp-password in the option file's "
        "[vorlane-logger] group, or the credential smtp-password.",
        "NAME");
    add("smtp-ca", "CA certificates the SMTP server's certificate is checked against (the system's).",
        "FILE");
    add("webhook", "POST each alarm event as JSON to this http:// or https:// address.", "URL");
    add("escalate-mail-to", "The escalation list's addresses.", "ADDRESSES");
    add("escalate-webhook", "The escalation list's webhook.", "URL");
    add("alarms",
        "List the open alarms from the server, one a line (ID, kind, since, value, state), and exit.");
    add("json", "With --alarms: one JSON object a line.");
    add("acknowledge",
        "Record on the server that NAME (--by) acknowledges alarm ID, with --comment, and exit.", "ID");
    add("by", "With --acknowledge: who acknowledges (at most 200 characters).", "NAME");
    add("comment", "With --acknowledge: what was done or found (at most 200 characters).", "TEXT");
}

std::optional<QString> ReadAlarmCalls(const QCommandLineParser& parser, AlarmOptions& alarms)
{
    alarms.list = parser.isSet(QStringLiteral("alarms"));
    alarms.json = parser.isSet(QStringLiteral("json"));
    // Companion options given without their command are refused rather than ignored, here and for
    // --by and --comment below.
    if (alarms.json && !alarms.list)
        return QStringLiteral("--json goes with --alarms");
    const bool by = parser.isSet(QStringLiteral("by"));
    const bool comment = parser.isSet(QStringLiteral("comment"));
    if (!parser.isSet(QStringLiteral("acknowledge"))) {
        if (by || comment)
            return QStringLiteral("--by and --comment go with --acknowledge");
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong id = parser.value(QStringLiteral("acknowledge")).toLongLong(&ok);
    // "12" passes; "0", "-3" and "A12" are refused. AcknowledgeAlarm relies on this when it uses
    // the number.
    if (!ok || id <= 0)
        return QStringLiteral("--acknowledge takes an alarm's number, not \"%1\"")
            .arg(parser.value(QStringLiteral("acknowledge")));
    if (!by || !comment)
        return QStringLiteral("--acknowledge needs --by NAME and --comment TEXT");
    alarms.acknowledge = id;
    // Trimmed before the check below, so blanks at either end are neither counted nor recorded.
    alarms.by = parser.value(QStringLiteral("by")).trimmed();
    alarms.comment = parser.value(QStringLiteral("comment")).trimmed();
    // The fields are filled by now, so after a refusal alarms still holds the refused text and the
    // number.
    for (const auto& [what, text] : {std::pair{"--by", alarms.by}, {"--comment", alarms.comment}}) {
        if (auto problem = PlainTextProblem(text, QString::fromLatin1(what), kLongestAcknowledgementText))
            return problem;
    }
    return std::nullopt;
}

std::optional<QString> ReadAlarmSettings(const ConfigSettings& settings, const QString& optionFile,
                                         AlarmOptions& alarms)
{
    // Times come first, so with a bad time and a bad address only the time is reported.
    if (auto error = TimesInto(settings, alarms.rules))
        return error;
    return WaysInto(settings, optionFile, alarms.ways);
}
