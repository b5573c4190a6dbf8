#include "CommandLine.h"
#include "CycleWorker.h"
#include "Dialogs.h"
#include "SealKey.h"
#include "StandardException.h"
#include "TComPort.h"
#include "Unit1.h"
#include "WhoRuns.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

const QCommandLineOption
    kSealKey(QStringLiteral("seal-key"),
             QStringLiteral("The key that seals the readings the window stores (made once, "
                            "0600; default: seal.key in the journal's folder)."),
             QStringLiteral("FILE"));
const QCommandLineOption
    kSealPublicKey(QStringLiteral("seal-public-key"),
                   QStringLiteral("Print the public half of the seal key, as a line of a file "
                                  "of trusted keys, and exit; never makes a key."));

const QCommandLineOption kPort(QStringLiteral("port"),
                               QStringLiteral("The serial port to open with \"Ouvrir Port COM\": COMn or a "
                                              "device path (default COM1)."),
                               QStringLiteral("NAME"));

// Reads the command line before any window exists, so what only prints
// (help, version) and what is wrong needs no display. The exit status when
// the program leaves here; nothing when the window is to be shown.
std::optional<int> ReadCommandLine(int& argc, char* argv[], QString& portName, QString& sealKey)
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
    parser.addOption(kSealKey);
    parser.addOption(kSealPublicKey);
    if (const auto error = ReadCommandLine(parser, application)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(*error));
        return 2;
    }
    portName = parser.value(kPort);
    sealKey = parser.isSet(kSealKey) ? parser.value(kSealKey)
                                     : QDir(JournalDirectory()).filePath(QStringLiteral("seal.key"));
    if (parser.isSet(kSealPublicKey)) {
        const auto line = PublicKeyLineOf(sealKey);
        if (const auto* why = std::get_if<QString>(&line)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                         qPrintable(*why));
            return 1;
        }
        std::printf("%s\n", std::get<QByteArray>(line).constData());
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[])
{
    QString portName;
    QString sealKey;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, portName, sealKey))
        return *status;
    const QApplication application(argc, argv);
    QCoreApplication::setApplicationName(ApplicationTitle(QCoreApplication::applicationFilePath()));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORLANE_VERSION));

    QtDialogs errors;
    int status = 0;
    try {
        TForm1 Form1;
        // The window seals what it stores, as the logger does; without a
        // key it still stores, and says why not sealed.
        auto key = SealKey::LoadOrMake(sealKey);
        if (auto* made = std::get_if<SealKey>(&key))
            Form1.Cycles().SetSeal(std::make_shared<const SealKey>(std::move(*made)),
                                   WhoRuns(QCoreApplication::applicationName()));
        else
            std::fprintf(stderr, "%s: %s; the readings are stored unsealed\n",
                         qPrintable(QCoreApplication::applicationName()), qPrintable(std::get<QString>(key)));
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
