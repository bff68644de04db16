// The machine a benchmark's figures were measured on, printed beside them:
// its processor's model (the first "model name" of /proc/cpuinfo), the
// cores the system offers and the load average when the program started.
// Figures of one machine move on another by more than their spread, so a
// figure read without its machine says little.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace benchmachine {

// The processor's model, or "unknown processor" where the system does not say.
inline std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("model name", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        const size_t from = line.find_first_not_of(" \t", colon + 1);
        return from == std::string::npos ? "unknown processor" : line.substr(from);
    }
    return "unknown processor";
}

// The three load averages of /proc/loadavg ("1.92 0.58 0.22"), or "unknown".
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    if (!(in >> a >> b >> c)) return "unknown";
    return a + " " + b + " " + c;
}

// "machine: AMD EPYC, 15 cores, load average 1.92 0.58 0.22 at the start",
// taken once, when the program starts.
inline const std::string& line() {
    static const std::string text = "machine: " + cpuModel() + ", " +
                                    std::to_string(std::thread::hardware_concurrency()) + " cores, load average " +
                                    loadAverage() + " at the start";
    return text;
}

// Prints the line before the benchmarks run (and puts it into the context
// of Google Benchmark's own reports, JSON included).
inline void atStart() {
    std::printf("%s\n", line().c_str());
    std::fflush(stdout);
    benchmark::AddCustomContext("machine", line());
}

// The main of a benchmark program without a closing table of its own: the
// machine's line before and after the figures.
inline int plainMain(int argc, char** argv) {
    atStart();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s\n", line().c_str());
    return 0;
}

}  // namespace benchmachine
