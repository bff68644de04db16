// The machine a benchmark's figures were measured on, printed beside them:
// its processor's model (the first "model name" of /proc/cpuinfo), the
// cores the system offers and the load average when the program started.
// Figures of one machine move on another by more than their spread, so a
// figure read without its machine says little.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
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

// Where the line and a program's closing table are printed: standard output
// beside the console's figures; standard error where the figures are JSON or
// CSV on standard output (--benchmark_format), which lines of text would make
// unreadable; the JSON's context holds the line.
inline FILE*& stream() {
    static FILE* s = stdout;
    return s;
}

// Prints the line before the benchmarks run (and puts it into the context
// of Google Benchmark's own reports, JSON included). Reads the arguments
// before benchmark::Initialize takes its own.
inline void atStart(int argc, char** argv) {
    constexpr const char* kFormat = "--benchmark_format=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kFormat, std::strlen(kFormat)) == 0)
            stream() = std::strcmp(argv[i] + std::strlen(kFormat), "console") == 0 ? stdout : stderr;
    std::fprintf(stream(), "%s\n", line().c_str());
    std::fflush(stream());
    benchmark::AddCustomContext("machine", line());
}

// The main of a benchmark program without a closing table of its own: the
// machine's line before and after the figures.
inline int plainMain(int argc, char** argv) {
    atStart(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fprintf(stream(), "%s\n", line().c_str());
    return 0;
}

}  // namespace benchmachine
