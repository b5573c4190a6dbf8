#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

std::optional<QString> ReadCommandLine(QCommandLineParser& parser, const QCoreApplication& application)
{
    if (!parser.parse(QCoreApplication::arguments()))
        return parser.errorText();
    for (const char* option : {"help", "help-all", "version"}) {
        if (parser.isSet(QString::fromLatin1(option)))
            parser.process(application); // prints and leaves
    }
    return std::nullopt;
}
