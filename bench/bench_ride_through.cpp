// Cost of the ride-through measurement in a run: Quellmark's default 15 s
// study through simhost's runner (which measures every grid event and
// captures the library's console text once around the whole run), alternately
// as it is and with a second ride-through collector watching the same steps;
// the ratio of their medians, and their difference per host step where it
// exceeds the spread of the runs (else the label says it is below the noise). Then a 0.3 s
// Quellmark run on its network with 2,500 and with 10,000 phase jumps (a
// run's limit) in its 4,000 steps from 0.05 s: each event costs its own
// boundaries once, so the collector's work grows with the events, not with
// the events times the steps (its visits per step are reported beside).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/measure/RideThrough.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_RideThroughCollectorPerStep(benchmark::State& st) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    simhost::Scenario sc;
    std::string error;
    if (!simhost::parseScenario(model.defaultScenario, model, sc, error)) {
        st.SkipWithError(error.c_str());
        return;
    }
    simhost::RunOptions base;
    base.libraryPath = std::string(EMT_LIB_DIR) + "/" + model.libraryFile;
    std::vector<double> plain, twice;
    for (auto _ : st) {
        for (int extra = 0; extra < 2; ++extra) {
            simhost::RunOptions o = base;
            simhost::RideThroughCollector second(model, sc);
            if (extra) o.observers.push_back(second.observer());
            simhost::RunReport report;
            const auto start = Clock::now();
            if (!simhost::runScenario(model, sc, o, report, error)) {
                st.SkipWithError(error.c_str());
                return;
            }
            (extra ? twice : plain).push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
    }
    if (plain.empty()) return;
    const double steps = static_cast<double>(sc.steps());
    st.counters["run_s_median"] = median(plain);
    // The ratio of the medians; the cost per step only where the difference
    // of the medians exceeds the noise, the spread of the middle half of the
    // plain runs.
    std::sort(plain.begin(), plain.end());
    const double noise = plain[plain.size() * 3 / 4] - plain[plain.size() / 4];
    const double extra = median(twice) - median(plain);
    st.counters["with_second_collector_over_plain"] = median(twice) / median(plain);
    if (extra > noise) {
        st.counters["collector_us_per_step"] = extra / steps * 1e6;
    } else {
        char label[160];
        std::snprintf(label, sizeof label, "collector cost below the noise (the plain runs spread by %.3g us per step)",
                      noise / steps * 1e6);
        st.SetLabel(label);
    }
}
BENCHMARK(BM_RideThroughCollectorPerStep)->Unit(benchmark::kSecond)->Iterations(7);

void BM_ManyGridEvents(benchmark::State& st) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    const long events = st.range(0);
    std::string text = "network dfig\nduration 0.3\nspeed = const 1750\nStart = const 1\n";
    for (long i = 0; i < events; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "grid jump %.9f 0.01\n", 0.05 + 0.2 * double(i) / double(events));
        text += line;
    }
    simhost::Scenario sc;
    std::string error;
    if (!simhost::parseScenario(text, model, sc, error)) {
        st.SkipWithError(error.c_str());
        return;
    }
    simhost::RunOptions o;
    o.libraryPath = std::string(EMT_LIB_DIR) + "/" + model.libraryFile;
    std::vector<double> runs;
    simhost::RideThroughCollector::Cost cost;
    for (auto _ : st) {
        simhost::RideThroughCollector counted(model, sc);
        simhost::RunOptions with = o;
        with.observers.push_back(counted.observer());
        simhost::RunReport report;
        const auto start = Clock::now();
        if (!simhost::runScenario(model, sc, with, report, error)) {
            st.SkipWithError(error.c_str());
            return;
        }
        runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        cost = counted.cost();
    }
    st.counters["run_s_median"] = median(runs);
    st.counters["visits_per_step"] = double(cost.visits) / double(cost.steps);
    st.counters["most_visits_in_a_step"] = double(cost.mostInAStep);
}
BENCHMARK(BM_ManyGridEvents)->Arg(2500)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
