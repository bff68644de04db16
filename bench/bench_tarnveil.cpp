// Cost of one Tarnveil host step, driven through simhost's loader as the
// simulator host does: running in reactive-power mode on a 50 Hz grid (every
// second step a 100 us control period), once after the first simulated second
// and once inside it, where each step also writes its two log lines. Beside
// them, the cost of copying the 100 checked bytes of the state buffer, and the
// mean step of a whole 10 s run (logs of the first second included). Each
// run's figure is its row's step_ns (mean_step_ns); the program ends with the
// median of the repetitions' figures beside the READMEs' range and the goal.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include "LibraryConsole.h"
#include "MachineLine.h"
#include "StepFigures.h"

namespace {

constexpr long kCycleSteps = 400;  // one 20 ms grid cycle of host steps

using benchfigures::Clock;

using benchfigures::nsPerIteration;

// The figures of the closing table, as recorded, ns per step.
constexpr const char* kLogged = "step in the first second (both logs written)";
constexpr const char* kUnlogged = "step after the first second";
constexpr const char* kRunMean = "mean step over a 10 s run";
constexpr const char* kCopy = "state buffer copy";

// The default scenario's inputs over one grid cycle after the start (t from 1.0 s).
std::vector<std::vector<double>> cycleInputs(const simhost::ModelInfo& model) {
    simhost::Scenario scenario;
    std::string error;
    if (!simhost::parseScenario(model.openLoopScenario, model, scenario, error)) std::abort();
    std::vector<std::vector<double>> cycle(kCycleSteps, std::vector<double>(model.inputs.size()));
    for (long k = 0; k < kCycleSteps; ++k)
        scenario.fillInputs(1.0 + static_cast<double>(k) * simhost::kHostStep, cycle[k].data());
    return cycle;
}

struct Setup {
    const simhost::ModelInfo& model = simhost::tarnveilModel();
    std::unique_ptr<simhost::Library> lib;
    std::vector<std::vector<double>> cycle = cycleInputs(model);
    Setup() {
        std::string error;
        lib = simhost::Library::open(std::string(EMT_LIB_DIR) + "/" + model.libraryFile,
                                     model.exportName, error);
        if (!lib) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// Steps an instance 4000 steps (the controller started and settled), then
// measures its steps; t0 below 1.0 keeps every step inside the logging window.
void RunSteps(benchmark::State& state, double t0) {
    Setup& s = setup();
    simhost::Instance inst(*s.lib, s.model);
    inst.inputs = s.cycle[0];
    inst.inputs[0] = 1.0;  // started
    if (inst.init(0.0) != 0) std::abort();
    long k = 0;
    for (; k < 4000; ++k) {
        inst.inputs = s.cycle[static_cast<size_t>(k % kCycleSteps)];
        const double t = t0 < 1.0 ? t0 : 2.0 + static_cast<double>(k) * simhost::kHostStep;
        if (inst.step(t) != 0) std::abort();
    }
    double t = t0 < 1.0 ? t0 : 2.0 + static_cast<double>(k) * simhost::kHostStep;
    const auto start = Clock::now();
    for (auto _ : state) {
        std::memcpy(inst.inputs.data(), s.cycle[static_cast<size_t>(k % kCycleSteps)].data(),
                    inst.inputs.size() * sizeof(double));
        benchmark::DoNotOptimize(inst.step(t));
        benchmark::DoNotOptimize(inst.outputs.data());
        ++k;
        t += t0 < 1.0 ? 0.0 : simhost::kHostStep;
    }
    const double ns = nsPerIteration(start, static_cast<long>(state.iterations()));
    state.counters["step_ns"] = ns;
    benchfigures::record(t0 < 1.0 ? kLogged : kUnlogged, ns, state);
    benchconsole::endInstances(s.model.name, [&] { inst.terminate(); });
}

// After the first simulated second: the controller alone.
void BM_TarnveilHostStep(benchmark::State& state) { RunSteps(state, 2.0); }
BENCHMARK(BM_TarnveilHostStep);

// Inside the first simulated second: the controller plus the storage check and
// one line in each log (49 and 20 formatted fields). A fixed count keeps the
// logs at the size of one simulated second.
void BM_TarnveilHostStepLogging(benchmark::State& state) { RunSteps(state, 0.5); }
BENCHMARK(BM_TarnveilHostStepLogging)->Iterations(20000);

// A whole 10 s run from Init: the first simulated second with both logs
// written, the flush of the logs, then nine seconds of the controller alone.
void BM_TarnveilTenSecondRun(benchmark::State& state) {
    Setup& s = setup();
    constexpr long kSteps = 200000;
    double totalNs = 0.0;
    for (auto _ : state) {
        simhost::Instance inst(*s.lib, s.model);
        inst.inputs = s.cycle[0];
        if (inst.init(0.0) != 0) std::abort();
        const auto start = Clock::now();
        for (long k = 1; k <= kSteps; ++k) {
            std::memcpy(inst.inputs.data(), s.cycle[static_cast<size_t>(k % kCycleSteps)].data(),
                        inst.inputs.size() * sizeof(double));
            benchmark::DoNotOptimize(inst.step(static_cast<double>(k) * simhost::kHostStep));
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        totalNs += ns;
        benchconsole::endInstances(s.model.name, [&] { inst.terminate(); });
    }
    const double mean = totalNs / static_cast<double>(state.iterations() * kSteps);
    benchfigures::record(kRunMean, mean, state);
    state.counters["mean_step_ns"] = mean;
}
BENCHMARK(BM_TarnveilTenSecondRun)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: copying the 100 checked bytes of the state buffer.
void BM_StateBufferCopy(benchmark::State& state) {
    std::vector<char> from(13 * 8, 1), to(13 * 8, 0);
    const auto start = Clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), 100);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const double ns = nsPerIteration(start, static_cast<long>(state.iterations()));
    state.counters["step_ns"] = ns;
    benchfigures::record(kCopy, ns, state);
}
BENCHMARK(BM_StateBufferCopy);

}  // namespace

int main(int argc, char** argv) {
    // The library writes its two logs into the working directory: use a fresh
    // one in the temporary folder, or say why there is none.
    std::error_code tempError;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(tempError);
    std::string tmpl = (temp / "bench_tarnveil.XXXXXX").string();
    const char* dir = tempError ? nullptr : mkdtemp(tmpl.data());
    if (!dir || chdir(dir) != 0) {
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string folder = !temp.empty() ? temp.string() : tmpdir ? std::string("TMPDIR ") + tmpdir : "(none)";
        std::fprintf(stderr, "bench_tarnveil: no folder of its own for the library's logs in the temporary folder %s: %s\n",
                     folder.c_str(), tempError ? tempError.message().c_str() : std::strerror(errno));
        return 1;
    }
    benchmachine::atStart(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchfigures::runBenchmarks();
    benchmark::Shutdown();
    // The figures go where the machine's line went.
    FILE* const out = benchmachine::stream();
    benchfigures::printTable(out, "bench_tarnveil", "Tarnveil step cost against its goal",
                             {
                                 {kLogged, "us", 1e-3, 0.0},  // goals: the README's
                                 {kRunMean, "us", 1e-3, 0.0},
                                 {kUnlogged, "us", 1e-3, 0.0},
                                 {kCopy, "ns", 1.0, 0.0},
                             });
    // The logged step against its floor, the step without logs, both medians of their repetitions.
    const double logged = benchfigures::figure(kLogged), unlogged = benchfigures::figure(kUnlogged);
    if (logged > 0.0 && unlogged > 0.0)
        benchfigures::printValue(out, "bench_tarnveil", {"logged step / unlogged step", "x", 1.0, 0.0},
                                 logged / unlogged);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
