#pragma once

#include <QString>

#include <optional>

class QCommandLineParser;
class QCoreApplication;

// Reads the program's command line into the parser. The options that only
// print (--help, --help-all, --version) print and end the program here;
// a wrong option gives the parser's one line about it.
[[nodiscard]] std::optional<QString> ReadCommandLine(QCommandLineParser& parser,
                                                     const QCoreApplication& application);
