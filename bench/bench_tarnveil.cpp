// Cost of one Tarnveil host step, driven through simhost's loader as the
// simulator host does: running in reactive-power mode on a 50 Hz grid (every
// second step a 100 us control period), once after the first simulated second
// and once inside it, where each step also writes its two log lines. Beside
// them, the cost of copying the 100 checked bytes of the state buffer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Loader.h"
#include "ModelInfo.h"
#include "Scenario.h"

namespace {

constexpr long kCycleSteps = 400;  // one 20 ms grid cycle of host steps

// The default scenario's inputs over one grid cycle after the start (t from 1.0 s).
std::vector<std::vector<double>> cycleInputs(const simhost::ModelInfo& model) {
    simhost::Scenario scenario;
    std::string error;
    if (!simhost::parseScenario(model.defaultScenario, model, scenario, error)) std::abort();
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
    for (auto _ : state) {
        std::memcpy(inst.inputs.data(), s.cycle[static_cast<size_t>(k % kCycleSteps)].data(),
                    inst.inputs.size() * sizeof(double));
        benchmark::DoNotOptimize(inst.step(t));
        benchmark::DoNotOptimize(inst.outputs.data());
        ++k;
        t += t0 < 1.0 ? 0.0 : simhost::kHostStep;
    }
    inst.terminate();
}

// After the first simulated second: the controller alone.
void BM_TarnveilHostStep(benchmark::State& state) { RunSteps(state, 2.0); }
BENCHMARK(BM_TarnveilHostStep);

// Inside the first simulated second: the controller plus the storage check and
// one line in each log (49 and 20 formatted fields). A fixed count keeps the
// logs at the size of one simulated second.
void BM_TarnveilHostStepLogging(benchmark::State& state) { RunSteps(state, 0.5); }
BENCHMARK(BM_TarnveilHostStepLogging)->Iterations(20000);

// Reference: copying the 100 checked bytes of the state buffer.
void BM_StateBufferCopy(benchmark::State& state) {
    std::vector<char> from(13 * 8, 1), to(13 * 8, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), 100);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StateBufferCopy);

}  // namespace

int main(int argc, char** argv) {
    // The library writes its two logs into the working directory: use a fresh one.
    char tmpl[] = "/tmp/bench_tarnveil.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
