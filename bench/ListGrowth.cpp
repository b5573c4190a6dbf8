// The activity list after 100,000 lines (about two weeks of logging, twice
// its cap of 50,000): time and memory per appended line, chunk by chunk,
// through the window's list and its adapter beside a plain list of strings.
// Past the cap the oldest cycles go, so both stay flat.

#include "BenchStats.h"
#include "ProcessMemory.h"
#include "Unit1.h"
#include "WidgetAdapters.h"

#include <QApplication>
#include <QListWidget>
#include <QStringList>

namespace {

using Stopwatch = std::chrono::steady_clock;

constexpr int kCycleLines = 17;

// What a periodic cycle lists, over and over.
QString Line(int i)
{
    static const QStringList kinds{
        QStringLiteral("Server is connected"),
        QStringLiteral("----------"),
        QString(),
        QStringLiteral("INSERT INTO web_temperature1(ID,date,time,temperature) VALUES (NULL,CURDATE(), "
                       "CURTIME(),'21,5')"),
        QStringLiteral("----------"),
        QString(),
        QString(),
        QStringLiteral("SELECT date,time,temperature FROM web_temperature1 ORDER BY ID DESC LIMIT 0,1"),
        QStringLiteral("----------"),
        QString(),
        QStringLiteral("2026-12-15"),
        QStringLiteral("09:05:07"),
        QStringLiteral("21,5"),
        QString(),
        QStringLiteral("Close"),
        QStringLiteral("----------"),
        QString()};
    return kinds[i % kinds.size()];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    constexpr int kLines = 100000;
    constexpr int kChunk = 10000;
    // The window's own list, as the form describes it.
    TForm1 form;
    form.show();
    auto* list = form.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ListBoxLines lines(*list);
    QStringList plain;

    std::printf("activity list growth, %d lines in chunks of %d\n", kLines, kChunk);
    double firstProgram = 0;
    double lastProgram = 0;
    double lastPlain = 0;
    long firstMemory = 0;
    long lastMemory = 0;
    for (int chunk = 0; chunk < kLines / kChunk; ++chunk) {
        const long memoryBefore = ResidentKiB();
        auto start = Stopwatch::now();
        for (int i = 0; i < kChunk; ++i) {
            const int n = chunk * kChunk + i;
            lines.Append(Line(n));
            if (n % kCycleLines == kCycleLines - 1)
                lines.CycleEnded();
        }
        QApplication::processEvents(); // let the list lay itself out
        const double program =
            std::chrono::duration<double, std::micro>(Stopwatch::now() - start).count() / kChunk;
        const long memory = ResidentKiB() - memoryBefore;
        start = Stopwatch::now();
        for (int i = 0; i < kChunk; ++i)
            plain << Line(chunk * kChunk + i);
        const double baseline =
            std::chrono::duration<double, std::micro>(Stopwatch::now() - start).count() / kChunk;
        std::printf("  lines %6d-%6d  %.2f us/line (plain %.2f)  %+ld KiB\n", chunk * kChunk,
                    (chunk + 1) * kChunk, program, baseline, memory);
        if (chunk == 1) { // the first chunk also pays for warming up
            firstProgram = program;
            firstMemory = memory;
        }
        lastProgram = program;
        lastPlain = baseline;
        lastMemory = memory;
    }
    PrintComparison("list line, last chunk", lastProgram, lastPlain);
    PrintComparison("list line, last/second", lastProgram, firstProgram, "us");
    PrintComparison("list KiB, last/second", static_cast<double>(lastMemory),
                    static_cast<double>(std::max(firstMemory, 1L)), "KiB");
    return 0;
}
