#include "Dialogs.h"
#include "StandardException.h"
#include "Unit1.h"

#include <QApplication>

#include <exception>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(ApplicationTitle(QApplication::applicationFilePath()));
    QtDialogs errors;
    try {
        TForm1 Form1;
        Form1.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        errors.ShowException(QString::fromUtf8(error.what()));
    }
    return 0;
}
