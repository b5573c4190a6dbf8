#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Median of timed samples, in microseconds.
inline double MedianMicros(std::vector<std::chrono::nanoseconds> samples)
{
    if (samples.empty())
        return 0.0;
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return static_cast<double>(samples[samples.size() / 2].count()) / 1000.0;
}

// One summary line: what was measured, the program's median, the
// baseline's median and their ratio.
inline void PrintComparison(const char* what, double programMicros, double baselineMicros)
{
    std::printf("%-16s program %10.1f us   baseline %10.1f us   ratio %5.2f\n", what,
                programMicros, baselineMicros,
                baselineMicros > 0 ? programMicros / baselineMicros : 0.0);
}
