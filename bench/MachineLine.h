// The machine a benchmark's figures were measured on, printed beside them:
// its processor's model with the fields that tell two processors of one model
// name apart (family, model and stepping, microcode, clock, as the first
// processor of /proc/cpuinfo gives them; the sizes of its level 2 and 3 caches
// from /sys), the cores the system offers and the load average when the
// program started. Figures of one machine move on another by more than their
// spread, so a figure read without its machine says little.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace benchmachine {

// The value of the first `field` line of /proc/cpuinfo ("model name: AMD
// EPYC" gives "AMD EPYC"), or "" where the system has none.
inline std::string cpuinfoField(const std::string& field) {
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // "model" must not take "model name": only blanks between the name and its colon.
        if (line.find_first_not_of(" \t", field.size()) != colon) continue;
        const size_t from = line.find_first_not_of(" \t", colon + 1);
        return from == std::string::npos ? "" : line.substr(from);
    }
    return "";
}

// The processor's model, or "unknown processor" where the system does not say.
inline std::string cpuModel() {
    const std::string model = cpuinfoField("model name");
    return model.empty() ? "unknown processor" : model;
}

// The size of the first processor's cache of `level` ("1024K"), or "".
inline std::string cacheSize(int level) {
    for (int index = 0; index < 8; ++index) {
        const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        std::ifstream levelFile(dir + "level");
        int l = 0;
        if (!(levelFile >> l)) break;
        if (l != level) continue;
        std::ifstream sizeFile(dir + "size");
        std::string size;
        if (sizeFile >> size) return size;
    }
    return "";
}

// What tells this processor apart from another of its model name:
// "family 26 model 2 stepping 1, microcode 0x1000065, 2596 MHz at the start, L2 1024K, L3 32768K",
// each part left out where the system does not give it.
inline std::string cpuDetails() {
    std::string text;
    auto add = [&text](const std::string& part) {
        if (part.empty()) return;
        if (!text.empty()) text += ", ";
        text += part;
    };
    const std::string family = cpuinfoField("cpu family"), model = cpuinfoField("model"),
                      stepping = cpuinfoField("stepping");
    if (!family.empty() && !model.empty() && !stepping.empty())
        add("family " + family + " model " + model + " stepping " + stepping);
    const std::string microcode = cpuinfoField("microcode");
    if (!microcode.empty()) add("microcode " + microcode);
    // The highest clock the system gives (it does not move with frequency
    // scaling), else the clock /proc/cpuinfo read at the start.
    std::ifstream maxKhz("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    long khz = 0;
    if (maxKhz >> khz && khz > 0) {
        add(std::to_string((khz + 500) / 1000) + " MHz at most");
    } else {
        const std::string mhz = cpuinfoField("cpu MHz");
        if (!mhz.empty())
            add(std::to_string(static_cast<long>(std::strtod(mhz.c_str(), nullptr) + 0.5)) + " MHz at the start");
    }
    for (int level : {2, 3}) {
        const std::string size = cacheSize(level);
        if (!size.empty()) add("L" + std::to_string(level) + " " + size);
    }
    return text;
}

// The three load averages of /proc/loadavg ("1.92 0.58 0.22"), or "unknown".
inline std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    if (!(in >> a >> b >> c)) return "unknown";
    return a + " " + b + " " + c;
}

// "AMD EPYC (family 26 model 2 stepping 1, microcode 0x1000065, 2596 MHz at
// the start, L2 1024K, L3 32768K), 15 cores, load average 1.92 0.58 0.22 at the start",
// taken once, when the program starts.
inline const std::string& description() {
    static const std::string text = [] {
        const std::string details = cpuDetails();
        return cpuModel() + (details.empty() ? "" : " (" + details + ")") + ", " +
               std::to_string(std::thread::hardware_concurrency()) + " cores, load average " + loadAverage() +
               " at the start";
    }();
    return text;
}

// "machine: " and the description: the line a program prints.
inline const std::string& line() {
    static const std::string text = "machine: " + description();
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

// Prints the line before the benchmarks run (and puts the description into
// the context of Google Benchmark's own reports, JSON included, as
// "machine"). Reads the arguments before benchmark::Initialize takes its own.
inline void atStart(int argc, char** argv) {
    constexpr const char* kFormat = "--benchmark_format=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], kFormat, std::strlen(kFormat)) == 0)
            stream() = std::strcmp(argv[i] + std::strlen(kFormat), "console") == 0 ? stdout : stderr;
    std::fprintf(stream(), "%s\n", line().c_str());
    std::fflush(stream());
    benchmark::AddCustomContext("machine", description());
}

// The main of a benchmark program: the machine's line before the figures,
// and after them `closing` (its table, beside the line again) or, without
// one, the line alone. `run` runs the benchmarks where a closing table
// reads what they report (benchfigures::runBenchmarks).
inline int plainMain(int argc, char** argv, void (*closing)(FILE* out) = nullptr, void (*run)() = nullptr) {
    atStart(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (run) run();
    else benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (closing) closing(stream());
    else std::fprintf(stream(), "%s\n", line().c_str());
    return 0;
}

}  // namespace benchmachine
