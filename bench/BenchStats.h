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

// One summary line: what was measured, the program's figure, the
// baseline's figure and their ratio, with the highest ratio that meets the
// goal when there is one (run-all.sh prints its own lines alike).
inline void PrintComparison(const char* what, double program, double baseline, const char* unit = "us",
                            double goal = 0.0)
{
    std::printf("%-26s program %12.1f %-4s baseline %12.1f %-4s ratio %5.2f", what, program, unit, baseline,
                unit, baseline > 0 ? program / baseline : 0.0);
    if (goal > 0)
        std::printf("  goal %.2f", goal);
    std::printf("\n");
}
