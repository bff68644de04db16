// Cost of the scenario's tables in time: a step through a pwl source, the dips
// of a channel and the grid events of a run, for tables of 1,000 to 100,000
// entries (a constant cost per step reads the same for each), and the reading
// of a scenario of n lines (a linear reader costs the same per line for each).
// The tests count the same work (cursor moves, comparisons); this is where it
// is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include <simhost/Signal.h>
#include <simhost/Text.h>
#include <simhost/plant/Grid.h>
#include "MachineLine.h"

namespace {

constexpr long kSteps = 1000000;
const double kH = simhost::kHostStep;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A channel with a pwl source of n points and n dips spread over kSteps steps.
simhost::ChannelPlan tableOf(int n) {
    simhost::ChannelPlan plan;
    plan.source.kind = simhost::Source::Kind::Points;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * kSteps / n * kH;
        plan.source.points.push_back(t), plan.source.points.push_back(i % 7);
        plan.dips.push_back({t, 0.4 * kSteps / n * kH, 0.5, 0});
    }
    return plan;
}

void BM_PwlAndDipsPerStep(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    double seconds = 0;
    for (auto _ : st) {
        const simhost::ChannelPlan plan = tableOf(n);
        const auto t0 = Clock::now();
        double sum = 0;
        for (long k = 0; k < kSteps; ++k) sum += plan.value(static_cast<double>(k) * kH);
        benchmark::DoNotOptimize(sum);
        seconds += since(t0);
    }
    st.counters["ns_per_step"] = seconds / static_cast<double>(st.iterations()) / kSteps * 1e9;
}
BENCHMARK(BM_PwlAndDipsPerStep)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GridDipsPerStep(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    std::vector<simhost::plant::GridEvent> events(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& e = events[static_cast<size_t>(i)];
        e.t0 = static_cast<double>(i) * kSteps / n * kH;
        e.duration = 0.4 * kSteps / n * kH;
        for (double& l : e.level) l = 0.5;
    }
    double seconds = 0;
    for (auto _ : st) {
        const simhost::plant::GridSource g(1.0, 50, 0, kH, events);
        const auto t0 = Clock::now();
        double sum = 0;
        for (long k = 0; k < kSteps; ++k) sum += g.sample(k).level[0];
        benchmark::DoNotOptimize(sum);
        seconds += since(t0);
    }
    st.counters["ns_per_step"] = seconds / static_cast<double>(st.iterations()) / kSteps * 1e9;
}
BENCHMARK(BM_GridDipsPerStep)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Reading n lines of one kind (0: grid jumps, 1: dips on one channel, 2: unknown plant lines).
void BM_ReadLines(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const long kind = st.range(1);
    std::string text = "duration 30\n";
    for (int i = 0; i < n; ++i) {
        const std::string t = simhost::formatG(i * 1e-3, 12);
        text += kind == 0   ? "grid jump " + t + " 1\n"
                : kind == 1 ? "dip " + t + " 0.0005 0.5 VoltDCbus\n"
                            : "plant unknown_" + std::to_string(i) + " 1\n";
    }
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    double seconds = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        simhost::Scenario s;
        std::string error;
        benchmark::DoNotOptimize(simhost::parseScenario(text, model, s, error));
        seconds += since(t0);
    }
    st.counters["us_per_line"] = seconds / static_cast<double>(st.iterations()) / n * 1e6;
}
BENCHMARK(BM_ReadLines)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchmachine::plainMain(argc, argv); }
