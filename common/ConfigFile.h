#pragma once

#include <QString>

#include <map>
#include <variant>

// A program's configuration file: "name = value" lines, "#" or ";" lines
// are comments, blank lines are skipped. A value is taken exactly as written
// between the "=" and the end of the line (spaces around it trimmed), so
// "th = 30,5" keeps its comma. Qt's INI reader would take comment lines for
// keys and split values at commas; the format is small enough to read here.
using ConfigSettings = std::map<QString, QString>;

// The settings, or a message naming the file and the line that is wrong.
// lines, when given, gets each setting's line number, for later messages.
[[nodiscard]] std::variant<ConfigSettings, QString> ReadConfigFile(const QString& path,
                                                                   std::map<QString, int>* lines = nullptr);
