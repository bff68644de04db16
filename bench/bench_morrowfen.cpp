// Cost of one Morrowfen host step through simhost's loader, with the inputs
// of the default scenario, next to the cost of copying the 36-slot state
// buffer. Each run's figure is its row's step_ns; the program ends with the
// median of the repetitions' figures beside the READMEs' range and the goal.
//
// What is timed is the host step alone: the call of StepMorrowfenDLL with a
// pre-filled input row of the scenario, handed over as a simulator hands over
// the array it has just computed (no copy by the harness), the instance's own
// output array and state buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include "MachineLine.h"
#include "StepFigures.h"

namespace {

using benchfigures::Clock;

using benchfigures::nsPerIteration;

// The figures of the closing table, as recorded, ns per step.
constexpr const char* kStep = "host step, a second of inputs";
constexpr const char* kStepOneCycle = "host step, one cycle of inputs";
constexpr const char* kCopy = "state buffer copy";

// Records a run's figure, in its row (step_ns) and for the closing table.
void record(benchmark::State& state, const char* figure, double ns) {
    state.counters["step_ns"] = ns;
    benchfigures::record(figure, ns, state);
}

struct Setup {
    const simhost::ModelInfo& model = *simhost::findModel("morrowfen");
    std::unique_ptr<simhost::Library> lib;
    std::vector<std::vector<double>> inputs;  // one second of the default scenario

    Setup() {
        std::string error;
        lib = simhost::Library::open(std::string(EMT_LIB_DIR) + "/" + model.libraryFile,
                                     model.exportName, error);
        simhost::Scenario scenario;
        if (!lib || !simhost::parseScenario(model.openLoopScenario, model, scenario, error)) return;
        inputs.resize(20000, std::vector<double>(model.inputs.size()));
        for (size_t k = 0; k < inputs.size(); ++k)
            scenario.fillInputs((k + 1) * simhost::kHostStep, inputs[k].data());
    }

    // A fresh initialised instance, or null after reporting why not.
    std::unique_ptr<simhost::Instance> start(benchmark::State& state) const {
        if (!lib) {
            state.SkipWithError("cannot open libmorrowfen.so");
            return nullptr;
        }
        auto inst = std::make_unique<simhost::Instance>(*lib, model);
        if (inst->init() != 0) {
            state.SkipWithError("InitMorrowfenDLL failed");
            return nullptr;
        }
        return inst;
    }

    // One host step at row k of the scenario: the library is handed the
    // pre-filled row itself, as a host hands over its input array.
    int32_t step(simhost::Instance& inst, size_t k) const {
        return lib->step(inst.handle(), 0, inputs[k].data(), inst.outputs.data(), 0, inst.state.data(),
                         static_cast<double>(k + 1) * simhost::kHostStep);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// Steps through rows [first, s.inputs.size()) of the scenario again and again.
void RunSteps(benchmark::State& state, size_t first, const char* figure) {
    Setup& s = setup();
    auto instance = s.start(state);
    if (!instance) return;
    simhost::Instance& inst = *instance;
    size_t k = first;
    const auto start = Clock::now();
    for (auto _ : state) {
        s.step(inst, k);
        benchmark::DoNotOptimize(inst.outputs.data());
        if (++k == s.inputs.size()) k = first;
    }
    record(state, figure, nsPerIteration(start, static_cast<long>(state.iterations())));
}

// The inputs of a whole second: every step reads a row of 720 bytes that has
// left the core's own caches (the second's 20,000 rows take 14 MB).
void BM_MorrowfenHostStep(benchmark::State& state) { RunSteps(state, 0, kStep); }
BENCHMARK(BM_MorrowfenHostStep);

// The inputs of the last 20 ms grid cycle of that second, in the cache as a
// host's freshly computed inputs are.
void BM_MorrowfenHostStepOneCycle(benchmark::State& state) {
    RunSteps(state, setup().inputs.size() - 400, kStepOneCycle);
}
BENCHMARK(BM_MorrowfenHostStepOneCycle);

// Mean and worst step over whole seconds of the scenario, timed step by step.
void BM_MorrowfenHostStepWorst(benchmark::State& state) {
    Setup& s = setup();
    auto instance = s.start(state);
    if (!instance) return;
    simhost::Instance& inst = *instance;
    double worstNs = 0.0, totalNs = 0.0;
    long steps = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < s.inputs.size(); ++k) {
            const auto t0 = Clock::now();
            s.step(inst, k);
            const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            worstNs = std::max(worstNs, ns);
            totalNs += ns;
            ++steps;
        }
    }
    state.counters["mean_step_ns"] = totalNs / static_cast<double>(steps);
    state.counters["worst_step_ns"] = worstNs;
}
BENCHMARK(BM_MorrowfenHostStepWorst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MorrowfenStateBufferCopy(benchmark::State& state) {
    std::vector<char> from(36 * 8, 1), to(36 * 8);
    const auto start = Clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    record(state, kCopy, nsPerIteration(start, static_cast<long>(state.iterations())));
}
BENCHMARK(BM_MorrowfenStateBufferCopy);

}  // namespace

int main(int argc, char** argv) {
    benchmachine::atStart(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchfigures::runBenchmarks();
    benchmark::Shutdown();
    // The figures go where the machine's line went.
    FILE* const out = benchmachine::stream();
    benchfigures::printTable(out, "bench_morrowfen", "Morrowfen step cost against its goal",
                             {
                                 {kStep, "us", 1e-3, 0.0},  // goals: the README's
                                 {kStepOneCycle, "us", 1e-3, 0.0},
                                 {kCopy, "ns", 1.0, 0.0},
                             });
    const double copy = benchfigures::figure(kCopy);
    for (const char* step : {kStep, kStepOneCycle}) {
        const double ns = benchfigures::figure(step);
        if (ns > 0.0 && copy > 0.0)
            benchfigures::printValue(out, "bench_morrowfen",
                                     {std::string(step == kStep ? "a second of inputs" : "one cycle of inputs") +
                                          " / state buffer copy",
                                      "x", 1.0, 0.0},
                                     ns / copy);
    }
    return 0;
}
