// Starts, shows its window and quits as soon as it is on screen: the
// program's window, or with "minimal" a bare widget. Timed from outside.

#include "Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const bool minimal = argc > 1 && std::strcmp(argv[1], "minimal") == 0;
    std::unique_ptr<QWidget> window;
    if (minimal)
        window = std::make_unique<QLabel>(QStringLiteral("00:00:00"));
    else
        window = std::make_unique<TForm1>();
    window->show();
    QTimer::singleShot(0, &application, &QApplication::quit);
    return QApplication::exec();
}
