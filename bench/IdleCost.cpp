// The running program's cost while it polls the simulator once a second,
// or, with "minimal", that of a bare widget with a one-second clock. Prints
// CPU seconds and peak resident memory for the run, and the CPU cost of each
// second once the window has settled.
//   bench_idle program|minimal SECONDS [PORT]

#include "TComPort.h"
#include "Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// By then the window is up and only its timers are at work.
constexpr int kSettledAfterSeconds = 5;

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const bool minimal = argc > 1 && std::strcmp(argv[1], "minimal") == 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;

    std::unique_ptr<QWidget> window;
    QTimer clock;
    if (minimal) {
        auto* label = new QLabel;
        window.reset(label);
        QObject::connect(&clock, &QTimer::timeout, label,
                         [label] { label->setText(QTime::currentTime().toString()); });
        clock.start(1000);
    } else {
        auto form = std::make_unique<TForm1>();
        ComPortSettings settings = form->ComPort1().Settings();
        settings.port = QString::fromLocal8Bit(argc > 3 ? argv[3] : "/tmp/vorlane-sim");
        form->ComPort1().SetSettings(settings);
        form->findChild<QPushButton*>(QStringLiteral("Button7"))->click();
        window = std::move(form);
    }
    window->show();
    double settled = 0;
    QTimer::singleShot(kSettledAfterSeconds * 1000, [&settled] { settled = CpuSeconds(); });
    QTimer::singleShot(seconds * 1000, &application, &QApplication::quit);
    QApplication::exec();
    const double cpu = CpuSeconds();
    window.reset();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const int settledSeconds = seconds - kSettledAfterSeconds;
    const double perSecond = settledSeconds > 0 ? (cpu - settled) / settledSeconds : 0;
    std::printf("cpu_s %.3f maxrss_kib %ld settled_cpu_ms_per_s %.3f\n", cpu, usage.ru_maxrss,
                perSecond * 1000);
    return 0;
}
