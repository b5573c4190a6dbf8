// Time from "Afficher" on everything to the chart's first complete paint in
// vorlane-history's window (offscreen), and the process's peak memory.
// Prints "chart_ms N maxrss_kib N".
//   bench_history   (the server from MYSQL_TCP_PORT, password from VORLANE_BENCH_DB_PASSWORD)

#include "HistoryWindow.h"
#include "ProcessMemory.h"

#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    HistoryWindow window;
    window.resize(1000, 700);
    window.show();
    const auto type = [&window](const char* box, const QString& text) {
        window.findChild<QLineEdit*>(QString::fromLatin1(box))->setText(text);
    };
    type("Edit_host", QStringLiteral("127.0.0.1"));
    type("Edit_user", QStringLiteral("vorlane"));
    type("Edit_password", qEnvironmentVariable("VORLANE_BENCH_DB_PASSWORD"));
    type("Edit_database", QStringLiteral("vorlane"));
    // A zone with summer time: ten years of changes of offset to read.
    window.SetTimeZone(QByteArrayLiteral("Europe/Paris"));
    QApplication::processEvents();

    QElapsedTimer clock;
    QObject::connect(&window, &HistoryWindow::ChartReady, &window, [&] {
        window.ChartView().grab(); // paints the whole chart, now
        std::printf("chart_ms %.1f maxrss_kib %ld readings %zu\n",
                    static_cast<double>(clock.nsecsElapsed()) / 1e6, PeakKiB(),
                    window.Shown()->samples.size());
        QApplication::quit();
    });
    QObject::connect(&window.Loader(), &HistoryLoader::Failed, &window, [](const FetchFailure& why) {
        std::fprintf(stderr, "%s\n", why.text.toUtf8().constData());
        QApplication::exit(1);
    });
    clock.start();
    window.Show(PeriodChoice::Everything);
    return QApplication::exec();
}
