// Cost of a network in simhost's closed loop, per host step, next to the
// library step it surrounds: for Tarnveil (network "svg") and Morrowfen
// (network "cascaded_svg") in the steady state of their default studies,
// - the library step alone, fed the inputs the network formed over one grid cycle;
// - the network alone (events, measurement, converter, integration, probes),
//   driven by the outputs the library gave over that cycle;
// - the scenario's inputs alone (a host cost with or without a network);
// - the whole closed-loop step: scenario, network, library.
// The network's own cost is the network step less the scenario's inputs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <simhost/Loader.h>
#include "LibraryConsole.h"
#include <simhost/ModelInfo.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include "MachineLine.h"

namespace {

constexpr long kCycleSteps = 400;  // one 20 ms grid cycle of host steps

// A closed loop of one model on its default study, run to `warmup` s (past
// Tarnveil's one-second logging window), with the inputs and outputs of the
// next grid cycle recorded.
struct Loop {
    const simhost::ModelInfo& model;
    std::unique_ptr<simhost::Library> lib;
    simhost::Scenario scenario;
    simhost::ClosedLoop loop;
    std::unique_ptr<simhost::Instance> inst;
    long k = 0;
    std::vector<std::vector<double>> inputs, outputs;

    Loop(const char* name, double warmup) : model(*simhost::findModel(name)) {
        std::string error;
        lib = simhost::Library::open(std::string(EMT_LIB_DIR) + "/" + model.libraryFile, model.exportName, error);
        if (!lib || !simhost::parseScenario(model.defaultScenario, model, scenario, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        scenario.duration = 1e9;
        loop.net = simhost::plant::makeNetwork(model.name, scenario.plant, simhost::kHostStep, error);
        if (!loop.net) std::abort();
        inst = std::make_unique<simhost::Instance>(*lib, model);
        loop.inputs(scenario, 0.0, inst->inputs.data());
        if (inst->init(0.0, 0) != 0) std::abort();
        loop.outputs(inst->outputs.data());
        while (time() < warmup) step();
        for (long n = 0; n < kCycleSteps; ++n) {
            step();
            inputs.push_back(inst->inputs);
            outputs.push_back(inst->outputs);
        }
    }
    ~Loop() {
        benchconsole::endInstances(model.name, [&] { inst.reset(); });
    }
    double time() const { return static_cast<double>(k) * simhost::kHostStep; }
    void step() {
        ++k;
        loop.inputs(scenario, time(), inst->inputs.data());
        if (inst->step(time()) != 0) std::abort();
        loop.outputs(inst->outputs.data());
    }
};

Loop& tarnveil() {
    static Loop l("tarnveil", 1.2);  // reactive-power mode, QCmd 0.3
    return l;
}
Loop& morrowfen() {
    static Loop l("morrowfen", 0.4);  // setpoint mode, absorbing 0.5 pu
    return l;
}

void LibraryStep(benchmark::State& state, Loop& l) {
    long n = 0;
    for (auto _ : state) {
        const auto& in = l.inputs[static_cast<size_t>(n % kCycleSteps)];
        std::memcpy(l.inst->inputs.data(), in.data(), in.size() * sizeof(double));
        benchmark::DoNotOptimize(l.inst->step(l.time()));
        benchmark::DoNotOptimize(l.inst->outputs.data());
        ++n;
    }
}

void NetworkStep(benchmark::State& state, Loop& l) {
    std::vector<double> in(l.model.inputs.size());
    long n = 0;
    for (auto _ : state) {
        l.loop.inputs(l.scenario, l.time(), in.data());
        l.loop.outputs(l.outputs[static_cast<size_t>(n % kCycleSteps)].data());
        benchmark::DoNotOptimize(in.data());
        ++n;
    }
}

void ScenarioInputs(benchmark::State& state, Loop& l) {
    std::vector<double> in(l.model.inputs.size());
    for (auto _ : state) {
        l.scenario.fillInputs(l.time(), in.data());
        benchmark::DoNotOptimize(in.data());
    }
}

void ClosedLoopStep(benchmark::State& state, Loop& l) {
    for (auto _ : state) {
        l.step();
        benchmark::DoNotOptimize(l.inst->outputs.data());
    }
}

void BM_TarnveilLibraryStep(benchmark::State& s) { LibraryStep(s, tarnveil()); }
void BM_TarnveilNetworkStep(benchmark::State& s) { NetworkStep(s, tarnveil()); }
void BM_TarnveilScenarioInputs(benchmark::State& s) { ScenarioInputs(s, tarnveil()); }
void BM_TarnveilClosedLoopStep(benchmark::State& s) { ClosedLoopStep(s, tarnveil()); }
void BM_MorrowfenLibraryStep(benchmark::State& s) { LibraryStep(s, morrowfen()); }
void BM_MorrowfenNetworkStep(benchmark::State& s) { NetworkStep(s, morrowfen()); }
void BM_MorrowfenScenarioInputs(benchmark::State& s) { ScenarioInputs(s, morrowfen()); }
void BM_MorrowfenClosedLoopStep(benchmark::State& s) { ClosedLoopStep(s, morrowfen()); }

BENCHMARK(BM_TarnveilLibraryStep);
BENCHMARK(BM_TarnveilNetworkStep);
BENCHMARK(BM_TarnveilScenarioInputs);
BENCHMARK(BM_TarnveilClosedLoopStep);
BENCHMARK(BM_MorrowfenLibraryStep);
BENCHMARK(BM_MorrowfenNetworkStep);
BENCHMARK(BM_MorrowfenScenarioInputs);
BENCHMARK(BM_MorrowfenClosedLoopStep);

}  // namespace

int main(int argc, char** argv) { return benchmachine::plainMain(argc, argv); }
