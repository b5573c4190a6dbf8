#include "CommandLine.h"
#include "CycleWorker.h"
#include "Dialogs.h"
#include "StandardException.h"
#include "TComPort.h"
#include "Unit1.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

const QCommandLineOption kPort(QStringLiteral("port"),
                               QStringLiteral("The serial port to open with \"Ouvrir Port COM\": COMn or a "
                                              "device path (default COM1)."),
                               QStringLiteral("NAME"));

// Reads the command line before any window exists, so what only prints
// (help, version) and what is wrong needs no display. The exit status when
// the program leaves here; nothing when the window is to be shown.
std::optional<int> ReadCommandLine(int& argc, char* argv[], QString& portName)
{
    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(ApplicationTitle(QCoreApplication::applicationFilePath()));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Supervises a DS1620-style thermometer with thermostat on a serial line and logs its\n"
                       "temperature to a MySQL/MariaDB table every five minutes."));
    AddHelpAndVersion(parser);
    parser.addOption(kPort);
    if (const auto error = ReadCommandLine(parser, application)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(*error));
        return 2;
    }
    portName = parser.value(kPort);
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QString portName;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, portName))
        return *status;
    const QApplication application(argc, argv);
    QCoreApplication::setApplicationName(ApplicationTitle(QCoreApplication::applicationFilePath()));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));

    QtDialogs errors;
    int status = 0;
    try {
        TForm1 Form1;
        if (!portName.isEmpty()) {
            ComPortSettings settings = Form1.ComPort1().Settings();
            settings.port = portName;
            Form1.ComPort1().SetSettings(settings);
        }
        Form1.show();
        status = QApplication::exec();
    } catch (const std::exception& error) {
        errors.ShowException(QString::fromUtf8(error.what()));
    }
    // A logging cycle that would not stop in time still runs: leave without
    // tearing down the client library under it. Its reading is on disk.
    if (CycleWorker::Abandoned())
        std::quick_exit(status);
    return status;
}
