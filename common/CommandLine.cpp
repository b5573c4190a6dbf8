/*
 * Holds what the programs' command lines share: the two printing options, parsing, and a last
 * catch around main. AddHelpAndVersion has to run before ReadCommandLine, which asks the parser
 * about "help" and "version" by name.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

void AddHelpAndVersion(QCommandLineParser& parser)
{
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString::fromLatin1(kHelpText)});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QString::fromLatin1(kVersionText)});
}

std::optional<QString> ReadCommandLine(QCommandLineParser& parser, const QCoreApplication& application)
{
    // parse, unlike QCommandLineParser's process, returns on a wrong option, so the caller decides
    // how to report it.
    if (!parser.parse(QCoreApplication::arguments()))
        return parser.errorText();
    const auto leave = [](const QString& text) {
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::exit(0); // NOLINT(concurrency-mt-unsafe): before any thread starts
    };
    // Help wins when both options are given, as leave does not return.
    if (parser.isSet(QStringLiteral("help")))
        leave(parser.helpText());
    if (parser.isSet(QStringLiteral("version")))
        leave(QStringLiteral("%1 %2\n").arg(application.applicationName(), application.applicationVersion()));
    return std::nullopt;
}

int RunMain(const char* program, int (*main)(int, char**), int argc, char** argv) noexcept
{
    // The function is noexcept, so an exception getting past these handlers would terminate the
    // program.
    try {
        return main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: stopped on an unexpected error: %s\n", program, error.what());
    } catch (...) {
        std::fprintf(stderr, "%s: stopped on an unexpected error\n", program);
    }
    return 1;
}
