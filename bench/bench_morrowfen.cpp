// Cost of one Morrowfen host step through simhost's loader, with the inputs
// of the default scenario, next to the cost of copying the 36-slot state
// buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "Loader.h"
#include "ModelInfo.h"
#include "Scenario.h"

namespace {

struct Setup {
    const simhost::ModelInfo& model = *simhost::findModel("morrowfen");
    std::unique_ptr<simhost::Library> lib;
    std::vector<std::vector<double>> inputs;  // one second of the default scenario

    Setup() {
        std::string error;
        lib = simhost::Library::open(std::string(EMT_LIB_DIR) + "/" + model.libraryFile,
                                     model.exportName, error);
        simhost::Scenario scenario;
        if (!lib || !simhost::parseScenario(model.defaultScenario, model, scenario, error)) return;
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
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_MorrowfenHostStep(benchmark::State& state) {
    Setup& s = setup();
    auto instance = s.start(state);
    if (!instance) return;
    simhost::Instance& inst = *instance;
    size_t k = 0;
    for (auto _ : state) {
        inst.inputs = s.inputs[k];
        inst.step((k + 1) * simhost::kHostStep);
        benchmark::DoNotOptimize(inst.outputs.data());
        if (++k == s.inputs.size()) k = 0;
    }
}
BENCHMARK(BM_MorrowfenHostStep);

// Mean and worst step over whole seconds of the scenario, timed step by step.
void BM_MorrowfenHostStepWorst(benchmark::State& state) {
    Setup& s = setup();
    auto instance = s.start(state);
    if (!instance) return;
    simhost::Instance& inst = *instance;
    using Clock = std::chrono::steady_clock;
    double worstNs = 0.0, totalNs = 0.0;
    long steps = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < s.inputs.size(); ++k) {
            inst.inputs = s.inputs[k];
            const auto t0 = Clock::now();
            inst.step((k + 1) * simhost::kHostStep);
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
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MorrowfenStateBufferCopy);

}  // namespace

BENCHMARK_MAIN();
