// Cost of Quellmark's host step, of its state restore and save, and of the
// heaviest regular step (the one with a Task3 tick), each as a ratio to the
// floor: copying the 27,384-byte state buffer in and out, measured in batches
// between the timed work. Every benchmark reports its figure as `x_copy` next
// to the goal (`goal_x_copy`); the per-instance cost of many instances stepped
// round-robin is reported the same way. The program ends with a table of the
// figures beside their goals and beside the READMEs' ranges: the median over
// the runs (--benchmark_repetitions=5) of each run's median ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include "LibraryConsole.h"
#include "MachineLine.h"
#include "ReadmeFigures.h"
#include "StepFigures.h"
#include "host/VelmoraITF.h"
#include "state/StateVars.h"
#include "state/varInput.h"

namespace {

constexpr size_t kStateBytes = 3423 * 8;
// The figures' goals, as the README gives them (the row counters' goal_x_copy).
constexpr double kGoalCodec = readmefigures::goal("bench_quellmark", "state restore + save");
constexpr double kGoalStep = readmefigures::goal("bench_quellmark", "host step, mean");
constexpr double kGoalTask3 = readmefigures::goal("bench_quellmark", "host step with a Task3 tick, median");

using Clock = std::chrono::steady_clock;
double nsSince(Clock::time_point t0) { return std::chrono::duration<double, std::nano>(Clock::now() - t0).count(); }

// The floor: copying the state buffer in and out. It is measured in short
// batches between the timed work, so that each figure is set beside a floor
// taken under the same conditions: on a shared machine the speed of both moves
// from one second to the next, and their ratio much less.
class CopyFloor {
public:
    // Copies one of `buffers` host buffers into one buffer of our own and back,
    // in turn: with one host buffer the copies find it in the cache; with as
    // many as instances stepped round-robin they find them where the instances
    // find their state buffers.
    explicit CopyFloor(int buffers = 1) : host_(buffers, std::vector<char>(kStateBytes, 1)), mine_(kStateBytes, 2) {}

    // ns per copy in and out: the mean of a batch of `n` copies (at least one
    // of every host buffer), after one copy that brings a single host buffer
    // into the cache.
    double batchNs(int n = 16) {
        const int buffers = int(host_.size());
        if (buffers == 1) copy(0);
        n = std::max(n, buffers);
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) copy(i % buffers);
        return nsSince(t0) / n;
    }

private:
    void copy(int i) {
        std::memcpy(mine_.data(), host_[i].data(), kStateBytes);
        benchmark::ClobberMemory();
        std::memcpy(host_[i].data(), mine_.data(), kStateBytes);
        benchmark::ClobberMemory();
    }

    std::vector<std::vector<char>> host_;
    std::vector<char> mine_;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

// Figures beside their floors: each sample is a figure and the floor measured
// next to it; the report gives the medians of the figures, of the floors and of
// their ratios.
struct Samples {
    std::vector<double> ns, floorNs, ratio;
    void add(double figureNs, double floor) {
        ns.push_back(figureNs);
        floorNs.push_back(floor);
        ratio.push_back(figureNs / floor);
    }
    // `figure` names the figure in the closing table (its time, where one is
    // given, `time`; the floor's, `floorFigure`).
    void report(benchmark::State& st, const std::string& prefix, double goal, const std::string& figure,
                const std::string& time = "", const std::string& floorFigure = "") const {
        if (ns.empty()) return;
        benchfigures::record(figure, median(ratio), st);
        if (!time.empty()) benchfigures::record(time, median(ns), st);
        if (!floorFigure.empty()) benchfigures::record(floorFigure, median(floorNs), st);
        st.counters[prefix + "us"] = median(ns) * 1e-3;
        st.counters[prefix + "x_copy"] = median(ratio);
        st.counters["goal_" + prefix + "x_copy"] = goal;
        if (prefix.empty()) st.counters["floor_ns"] = median(floorNs);
    }
};

// Timed work in stretches between floor batches: the piece of work just after
// a batch is not counted (the batch evicted its data); each stretch's mean goes
// beside the batch that closes it.
class Stretches {
public:
    // Adds a timed piece of work; false when it is not counted.
    bool add(double ns) {
        if (afterFloor_) {
            afterFloor_ = false;
            return false;
        }
        sum_ += ns;
        ++count_;
        return true;
    }
    // Closes the stretch beside the floor batch measured just now.
    void close(double floorNs) {
        if (count_ > 0) samples.add(sum_ / double(count_), floorNs);
        sum_ = 0.0;
        count_ = 0;
        afterFloor_ = true;
    }

    Samples samples;

private:
    double sum_ = 0.0;
    long count_ = 0;
    bool afterFloor_ = false;
};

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

// Restore and save of a buffer that a run of the default scenario left, in
// batches of 16 beside batches of 16 copies.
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
    CopyFloor floor;
    Samples samples;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        for (int i = 0; i < 16; ++i) {
            DataRestore(buffer.data());
            benchmark::ClobberMemory();
            DataBackup(buffer.data());
            benchmark::ClobberMemory();
        }
        const double ns = nsSince(t0) / 16;
        samples.add(ns, floor.batchNs());
    }
    samples.report(st, "", kGoalCodec, "state restore + save");
    benchconsole::endInstances("quellmark", [&] { TerminateQuellmarkDLL(h); });
}
BENCHMARK(BM_StateRestoreAndSave)->Iterations(2000);

// Host steps of the default scenario through the shared library: 40,000 steps,
// 2 s with 200 Task3 ticks (told by the Task2 counter, which starts over at 1
// on that step). After every tick a batch of copies measures the floor; the
// step after the batch finds its data evicted by the copies and is not counted.
// Reported as ratios to the batch that follows them (medians): the mean step of
// each stretch between two batches, and the step with the Task3 tick; besides,
// the worst step counted.
void BM_QuellmarkHostStep(benchmark::State& st) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    auto lib = openLibrary(st, model);
    if (!lib) return;
    const simhost::Scenario scenario = openLoopScenario(model);
    simhost::Instance q(*lib, model);
    q.init(0.0, 0);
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
    CopyFloor floor;
    Stretches stretches;
    Samples ticks;
    long k = 0;
    double worst = 0.0;
    for (auto _ : st) {
        ++k;
        const double t = k * simhost::kHostStep;
        scenario.fillInputs(t, q.inputs.data());
        const double before = q.stateSlot(task2Slot);
        const auto t0 = Clock::now();
        q.step(t, 0);
        const double ns = nsSince(t0);
        if (stretches.add(ns)) worst = std::max(worst, ns);
        if (q.stateSlot(task2Slot) == 1.0 && before != 1.0) {
            const double floorNs = floor.batchNs();
            ticks.add(ns, floorNs);
            stretches.close(floorNs);
        }
    }
    stretches.samples.report(st, "", kGoalStep, "host step, mean", "host step, mean time",
                             "state buffer copy in and out");
    ticks.report(st, "task3_", kGoalTask3, "host step with a Task3 tick, median");
    st.counters["worst_step_us"] = worst * 1e-3;
    st.counters["task3_ticks"] = double(ticks.ns.size());
    benchconsole::endInstances(model.name, [&] { q.terminate(); });
}
BENCHMARK(BM_QuellmarkHostStep)->Iterations(40000);

// N instances stepped round-robin, one round per iteration (the inputs are
// formed before the round is timed); the cost per instance step beside the
// floor, copying N host buffers in turn into one of our own and back (each of
// N state buffers read and written once), measured after every round that
// completes 200 instance steps since the last batch (the round after a batch
// is not counted). Goal: the host-step goal.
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
    CopyFloor floor(n);
    Stretches rounds;  // ns per instance step
    long k = 0, stepsSinceFloor = 0;
    for (auto _ : st) {
        ++k;
        const double t = k * simhost::kHostStep;
        for (auto& q : instances) scenario.fillInputs(t, q->inputs.data());
        const auto t0 = Clock::now();
        for (auto& q : instances) q->step(t, 0);
        rounds.add(nsSince(t0) / n);
        stepsSinceFloor += n;
        if (stepsSinceFloor >= 200) {
            rounds.close(floor.batchNs());
            stepsSinceFloor = 0;
        }
    }
    rounds.samples.report(st, "", kGoalStep, "host step, " + std::to_string(n) + " instances round-robin");
    benchconsole::endInstances(model.name, [&] { instances.clear(); });
}
// 2,000 rounds, the same 0.1 s of the scenario for every N (10 Task3 ticks of
// each instance).
BENCHMARK(BM_QuellmarkRoundRobin)->Arg(1)->Arg(10)->Arg(100)->Arg(400)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmachine::atStart(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchfigures::runBenchmarks();
    benchmark::Shutdown();
    // The figures go where the machine's line went.
    benchfigures::printTable(benchmachine::stream(), "bench_quellmark",
                             "Quellmark figures as multiples of the state buffer copy beside them",
                             {
                                 // the README's goals beside its ranges; the round-robin steps the host step's goal
                                 {"state restore + save", "x", 1.0, 0.0},
                                 {"host step, mean", "x", 1.0, 0.0},
                                 {"host step with a Task3 tick, median", "x", 1.0, 0.0},
                                 {"host step, 1 instances round-robin", "x", 1.0, kGoalStep},
                                 {"host step, 10 instances round-robin", "x", 1.0, kGoalStep},
                                 {"host step, 100 instances round-robin", "x", 1.0, kGoalStep},
                                 {"host step, 400 instances round-robin", "x", 1.0, kGoalStep},
                                 {"host step, mean time", "us", 1e-3, 0.0},
                                 {"state buffer copy in and out", "us", 1e-3, 0.0},
                             });
    return 0;
}
