#include "CycleWorker.h"
#include "Dialogs.h"
#include "StandardException.h"
#include "Unit1.h"

#include <QApplication>

#include <cstdlib>
#include <exception>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(ApplicationTitle(QApplication::applicationFilePath()));
    QtDialogs errors;
    int status = 0;
    try {
        TForm1 Form1;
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
