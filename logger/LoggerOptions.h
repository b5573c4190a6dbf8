#pragma once

#include "AlarmOptions.h"
#include "ComPortSettings.h"
#include "LoggingCycle.h"
#include "RegionalText.h"
#include "ThermometerName.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <variant>

// Everything the logger was told, from the command line and its
// configuration file (the command line wins).
struct LoggerOptions {
    ComPortSettings port;
    ConnectionParams connection; // the password only ever from an option file
    std::chrono::seconds interval{300};
    QString journalDirectory;
    // How long a stored reading stays in the journal (see Journal::SetHold).
    std::chrono::seconds hold = Journal::kDefaultHold;
    FormatSettings format;
    // Checked against the device's range and step, and against each other.
    std::optional<QString> th;
    std::optional<QString> tl;
    bool readThresholds = false;
    // Print what the journal holds and exit: no port needed.
    bool journalDump = false;
    bool forgetHeld = false;
    // The key that seals what this logger stores, and whether to print its
    // public half and exit (no port needed).
    QString sealKey;
    bool sealPublicKey = false;
    // Where GET /metrics is served (ADDRESS:PORT); empty: nowhere.
    QString metricsAddress;
    // The program run on each alert event, as an absolute path; empty: none.
    QString alertCommand;
    // How far below TH (above TL) a temperature must come back to be normal.
    double alertBand = 1.0;
    // Alarms people acknowledge, and the calls that list and acknowledge them.
    AlarmOptions alarms;
    // What people call the thermometer, recorded beside its readings.
    std::optional<ThermometerName> name;
    // Every cycle's whole activity list, not one line per cycle.
    bool verbose = false;
    // Said before starting: an option file anyone may read, say.
    QStringList warnings;
};

// What the command line asks for: run with these options, or print a text
// and leave with an exit code (--help, --version, or a usage error: 2).
struct LoggerExit {
    QString text;
    int code = 0;
};

inline constexpr std::chrono::seconds kShortestInterval{10};
inline constexpr std::chrono::seconds kLongestInterval{86400};
// A week: a day at the shortest interval already holds 8640 readings.
inline constexpr std::chrono::hours kLongestHold{168};

[[nodiscard]] std::variant<LoggerOptions, LoggerExit> ParseLoggerOptions(const QStringList& arguments);
