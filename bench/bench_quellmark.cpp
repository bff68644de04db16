// Cost of Quellmark's host step, of its state restore and save, and of the
// heaviest regular step (the one with a Task3 tick), each as a ratio to the
// floor measured in the same run: copying the 27,384-byte state buffer in and
// out. Every benchmark reports its figure as `x_copy` next to the goal
// (`goal_x_copy`); the per-instance cost of many instances stepped round-robin
// is reported the same way. Compare medians of repetitions
// (--benchmark_repetitions=5): the machine is shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "Loader.h"
#include "ModelInfo.h"
#include "Scenario.h"
#include "host/VelmoraITF.h"
#include "state/StateVars.h"
#include "state/varInput.h"

namespace {

constexpr size_t kStateBytes = 3423 * 8;
constexpr double kGoalCodec = 1.5;    // restore + save
constexpr double kGoalStep = 2.5;     // mean host step
constexpr double kGoalTask3 = 4.0;    // median step with a Task3 tick

using Clock = std::chrono::steady_clock;
double nsSince(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

// The floor: copying the state buffer in and out, median of 31 batches (ns).
double copyFloorNs() {
    static std::vector<char> host(kStateBytes, 1), mine(kStateBytes, 2);
    std::vector<double> batches;
    for (int b = 0; b < 31; ++b) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 64; ++i) {
            std::memcpy(mine.data(), host.data(), kStateBytes);
            benchmark::ClobberMemory();
            std::memcpy(host.data(), mine.data(), kStateBytes);
            benchmark::ClobberMemory();
        }
        batches.push_back(nsSince(t0) / 64);
    }
    std::nth_element(batches.begin(), batches.begin() + 15, batches.end());
    return batches[15];
}

void report(benchmark::State& st, double ns, double floorNs, double goal) {
    st.counters["floor_ns"] = floorNs;
    st.counters["x_copy"] = ns / floorNs;
    st.counters["goal_x_copy"] = goal;
}

simhost::Scenario openLoopScenario(const simhost::ModelInfo& model) {
    simhost::Scenario scenario;
    std::string error;
    simhost::parseScenario(model.openLoopScenario, model, scenario, error);
    return scenario;
}

std::unique_ptr<simhost::Library> openLibrary(benchmark::State& st, const simhost::ModelInfo& model) {
    std::string error;
    auto lib = simhost::Library::open(std::string(EMT_LIB_DIR) + "/" + model.libraryFile, model.exportName, error);
    if (!lib) st.SkipWithError(error.c_str());
    return lib;
}

void BM_StateBufferCopyInAndOut(benchmark::State& st) {
    std::vector<char> host(kStateBytes, 1), mine(kStateBytes, 2);
    for (auto _ : st) {
        std::memcpy(mine.data(), host.data(), kStateBytes);
        benchmark::ClobberMemory();
        std::memcpy(host.data(), mine.data(), kStateBytes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StateBufferCopyInAndOut);

// Restore and save of a buffer that a run of the default scenario left.
void BM_StateRestoreAndSave(benchmark::State& st) {
    std::vector<double> params{50.0}, in(29, 0.0), out(32, 0.0);
    std::vector<char> buffer(kStateBytes, 0);
    ModelHandle* h = nullptr;
    InitQuellmarkDLL(&h, 0, 29, 32, params.data(), in.data(), out.data(), 0, buffer.data(), 0.0, 0.0);
    const simhost::Scenario scenario = openLoopScenario(simhost::quellmarkModel());
    for (long k = 1; k <= 4000; ++k) {
        scenario.fillInputs(k * simhost::kHostStep, in.data());
        StepQuellmarkDLL(h, 0, in.data(), out.data(), 0, buffer.data(), k * simhost::kHostStep);
    }
    const double floorNs = copyFloorNs();
    const auto t0 = Clock::now();
    for (auto _ : st) {
        DataRestore(buffer.data());
        benchmark::ClobberMemory();
        DataBackup(buffer.data());
        benchmark::ClobberMemory();
    }
    report(st, nsSince(t0) / double(st.iterations()), floorNs, kGoalCodec);
    TerminateQuellmarkDLL(h);
}
BENCHMARK(BM_StateRestoreAndSave);

// Host steps of the default scenario through the shared library. Besides the
// mean: the worst step, and the median of the steps with a Task3 tick (told by
// the Task2 counter, which starts over at 1 on that step).
void BM_QuellmarkHostStep(benchmark::State& st) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    auto lib = openLibrary(st, model);
    if (!lib) return;
    const simhost::Scenario scenario = openLoopScenario(model);
    simhost::Instance q(*lib, model);
    q.init(0.0, 0);
    const double floorNs = copyFloorNs();
    const int task2Slot = [] {
        // The slot of g_Task2EntryCount, found through the codec itself.
        std::vector<char> a(kStateBytes, 0), b(kStateBytes, 0);
        DataBackup(a.data());
        g_Task2EntryCount += 1;
        DataBackup(b.data());
        g_Task2EntryCount -= 1;
        for (size_t s = 1; s < kStateBytes / 8; ++s)
            if (std::memcmp(a.data() + 8 * s, b.data() + 8 * s, 8) != 0) return int(s);
        return -1;
    }();
    long k = 0;
    double total = 0.0, worst = 0.0;
    std::vector<double> task3;
    for (auto _ : st) {
        ++k;
        const double t = k * simhost::kHostStep;
        scenario.fillInputs(t, q.inputs.data());
        const double before = q.stateSlot(task2Slot);
        const auto t0 = Clock::now();
        q.step(t, 0);
        const double ns = nsSince(t0);
        total += ns;
        worst = std::max(worst, ns);
        if (q.stateSlot(task2Slot) == 1.0 && before != 1.0) task3.push_back(ns);
    }
    report(st, total / double(k), floorNs, kGoalStep);
    st.counters["worst_step_us"] = worst * 1e-3;
    if (!task3.empty()) {
        std::nth_element(task3.begin(), task3.begin() + task3.size() / 2, task3.end());
        st.counters["task3_us"] = task3[task3.size() / 2] * 1e-3;
        st.counters["task3_x_copy"] = task3[task3.size() / 2] / floorNs;
        st.counters["goal_task3_x_copy"] = kGoalTask3;
    }
    st.counters["task3_ticks"] = double(task3.size());
}
// 40,000 steps: 2 s of the default scenario, 160 Task3 ticks.
BENCHMARK(BM_QuellmarkHostStep)->Iterations(40000);

// N instances stepped round-robin, one round per iteration; the cost per
// instance step next to the floor (goal: the host-step goal).
void BM_QuellmarkRoundRobin(benchmark::State& st) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    auto lib = openLibrary(st, model);
    if (!lib) return;
    const simhost::Scenario scenario = openLoopScenario(model);
    const int n = int(st.range(0));
    std::vector<std::unique_ptr<simhost::Instance>> instances;
    for (int i = 0; i < n; ++i) {
        instances.push_back(std::make_unique<simhost::Instance>(*lib, model));
        instances.back()->init(0.0, 0);
    }
    const double floorNs = copyFloorNs();
    long k = 0;
    const auto t0 = Clock::now();
    for (auto _ : st) {
        ++k;
        const double t = k * simhost::kHostStep;
        for (auto& q : instances) {
            scenario.fillInputs(t, q->inputs.data());
            q->step(t, 0);
        }
    }
    const double perInstance = nsSince(t0) / double(k) / n;
    st.counters["us_per_instance"] = perInstance * 1e-3;
    report(st, perInstance, floorNs, kGoalStep);
}
// 500 rounds: two Task3 ticks of every instance.
BENCHMARK(BM_QuellmarkRoundRobin)->Arg(1)->Arg(10)->Arg(100)->Arg(400)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
