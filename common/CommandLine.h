#pragma once

#include <QString>

#include <optional>

class QCommandLineParser;
class QCoreApplication;

// What every program's --help says of -h and -v, in the same words.
inline constexpr const char* kHelpText = "Show this help and exit.";
inline constexpr const char* kVersionText = "Show the version and exit.";

// Adds -h, --help and -v, --version, described in those words.
void AddHelpAndVersion(QCommandLineParser& parser);

// Reads the program's command line into the parser. The options that only
// print (--help, --version) print and end the program here; a wrong option
// gives the parser's one line about it.
[[nodiscard]] std::optional<QString> ReadCommandLine(QCommandLineParser& parser,
                                                     const QCoreApplication& application);

// Runs a program's main, and ends it with one line and status 1 where
// something the program did not expect was thrown, rather than abort with
// nothing said: a service's log then says why it stopped.
[[nodiscard]] int RunMain(const char* program, int (*main)(int, char**), int argc, char** argv) noexcept;
