#pragma once

#include "AlarmBook.h"
#include "AlarmDispatch.h"
#include "ConfigFile.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What the logger was told of alarms: their rules, who is told, and the
// one-shot calls that list and acknowledge them.
struct AlarmOptions {
    AlarmSettings rules;
    AlarmWays ways;
    // The texts people get in French, else English: the locale's language.
    bool french = false;
    // --alarms (with --json): list the open alarms and exit.
    bool list = false;
    bool json = false;
    // --acknowledge ID --by NAME --comment TEXT, and exit.
    std::optional<std::int64_t> acknowledge;
    QString by = {};
    QString comment = {};

    // Anything to run beside the logger.
    [[nodiscard]] bool Active() const { return ways.Any(); }
    // A call that needs neither the port nor a running logger.
    [[nodiscard]] bool OneShot() const { return list || acknowledge.has_value(); }
};

// The settings a configuration file may hold, as the long options name them.
[[nodiscard]] QStringList AlarmSettingNames();
void DeclareAlarmOptions(QCommandLineParser& parser);
// The one-shot calls, from the command line only.
[[nodiscard]] std::optional<QString> ReadAlarmCalls(const QCommandLineParser& parser, AlarmOptions& alarms);
// optionFile: the MariaDB option file, whose [vorlane-logger] group may
// hold smtp-password.
[[nodiscard]] std::optional<QString> ReadAlarmSettings(const ConfigSettings& settings,
                                                       const QString& optionFile, AlarmOptions& alarms);

// "20s" is seconds, a bare number minutes; nothing when it is neither.
[[nodiscard]] std::optional<std::chrono::seconds> MinutesOrSeconds(const QString& text);
