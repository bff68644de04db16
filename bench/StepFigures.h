// Step figures of the benchmark programs that end with a table of figures
// beside their goals: each benchmark records the per-step cost of every run
// (repetition) and the table quotes their median.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace benchfigures {

using Clock = std::chrono::steady_clock;

// Nanoseconds per iteration since `start`.
inline double nsPerIteration(Clock::time_point start, long iterations) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
           static_cast<double>(iterations);
}

// Median of the runs, 0 when the benchmark did not run (filtered out).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace benchfigures
