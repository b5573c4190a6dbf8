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
#include <memory>

namespace {

// --help and --version print and leave without needing a display.
bool OnlyPrints(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0 ||
            qstrcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> application = OnlyPrints(argc, argv)
                                                        ? std::make_unique<QCoreApplication>(argc, argv)
                                                        : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(ApplicationTitle(QCoreApplication::applicationFilePath()));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Supervises a DS1620-style thermometer with thermostat on a serial line and logs its\n"
                       "temperature to a MySQL/MariaDB table every five minutes."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("The serial port to open with \"Ouvrir Port COM\": COMn or a "
                       "device path (default COM1)."),
        QStringLiteral("NAME"));
    parser.addOption(port);
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                     qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()), VORLANE_VERSION);
        return 0;
    }

    QtDialogs errors;
    int status = 0;
    try {
        TForm1 Form1;
        if (parser.isSet(port)) {
            ComPortSettings settings = Form1.ComPort1().Settings();
            settings.port = parser.value(port);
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
