#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

// Runs this thread's event loop and returns the worst lateness, in
// milliseconds, of a 10 ms timer on it: for span, or until finished (asked at
// every tick) says so. during is called once the loop runs.
inline double WorstLateness(std::chrono::milliseconds span, const std::function<void()>& during = {},
                            const std::function<bool()>& finished = {})
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 worst = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last != 0)
            worst = std::max(worst, now - last - 10'000'000);
        last = now;
        if (finished && finished())
            loop.quit();
    });
    tick.start(10);
    if (during)
        QTimer::singleShot(0, during);
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
    return static_cast<double>(worst) / 1e6;
}
