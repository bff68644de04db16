// Cost of the ride-through measurement in a run: Quellmark's default 15 s
// study through simhost's runner (which measures every grid event and
// captures the library's console text once around the whole run), alternately
// as it is and with a second ride-through collector watching the same steps;
// the ratio of their medians, and their difference per host step where it
// exceeds the spread of the runs (else the label says it is below the noise). Then
// Quellmark runs on its network with 1,000 and with 10,000 phase jumps (a
// run's limit), one every 10 ms from 0.05 s, so that the run grows with the
// number of events and each step has the same events about it whatever their
// total: the cost per host step of the two, and their ratio (1 where the
// collector visits only the events a step concerns; its visits per step are
// reported beside). The program ends with the medians of the repetitions
// beside the READMEs' ranges, and the ratio beside its goal (ReadmeFigures.h).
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
#include "MachineLine.h"
#include "StepFigures.h"

namespace {

constexpr const char* kRatio = "per step, 10,000 events / 1,000 events";
constexpr const char* kPerStep1000 = "per step, 1,000 events";
constexpr const char* kPerStep10000 = "per step, 10,000 events";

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

// A run with `events` phase jumps spaced by kEventSpacing from 0.05 s, to
// 0.05 s after the last.
constexpr double kEventSpacing = 0.01;  // s

bool manyEvents(long events, simhost::Scenario& sc, std::string& error) {
    const double duration = 0.05 + kEventSpacing * static_cast<double>(events) + 0.05;
    std::string text = "network dfig\nduration " + std::to_string(duration) + "\nspeed = const 1750\nStart = const 1\n";
    for (long i = 0; i < events; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "grid jump %.9f 0.01\n", 0.05 + kEventSpacing * static_cast<double>(i));
        text += line;
    }
    return simhost::parseScenario(text, simhost::quellmarkModel(), sc, error);
}

void BM_ManyGridEventsPerStep(benchmark::State& st) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    constexpr long kCounts[2] = {1000, 10000};
    simhost::Scenario sc[2];
    std::string error;
    for (int i = 0; i < 2; ++i)
        if (!manyEvents(kCounts[i], sc[i], error)) {
            st.SkipWithError(error.c_str());
            return;
        }
    simhost::RunOptions o;
    o.libraryPath = std::string(EMT_LIB_DIR) + "/" + model.libraryFile;
    std::vector<double> perStep[2];
    simhost::RideThroughCollector::Cost cost[2];
    for (auto _ : st) {
        for (int i = 0; i < 2; ++i) {
            simhost::RideThroughCollector counted(model, sc[i]);
            simhost::RunOptions with = o;
            with.observers.push_back(counted.observer());
            simhost::RunReport report;
            const auto start = Clock::now();
            if (!simhost::runScenario(model, sc[i], with, report, error)) {
                st.SkipWithError(error.c_str());
                return;
            }
            perStep[i].push_back(std::chrono::duration<double>(Clock::now() - start).count() /
                                 static_cast<double>(sc[i].steps()));
            cost[i] = counted.cost();
        }
    }
    if (perStep[0].empty()) return;
    st.counters["us_per_step_1000_events"] = median(perStep[0]) * 1e6;
    st.counters["us_per_step_10000_events"] = median(perStep[1]) * 1e6;
    st.counters["per_step_10000_over_1000"] = median(perStep[1]) / median(perStep[0]);
    benchfigures::record(kRatio, median(perStep[1]) / median(perStep[0]), st);
    benchfigures::record(kPerStep1000, median(perStep[0]) * 1e6, st);
    benchfigures::record(kPerStep10000, median(perStep[1]) * 1e6, st);
    st.counters["visits_per_step_1000"] = double(cost[0].visits) / double(cost[0].steps);
    st.counters["visits_per_step_10000"] = double(cost[1].visits) / double(cost[1].steps);
    st.counters["most_visits_in_a_step"] = double(std::max(cost[0].mostInAStep, cost[1].mostInAStep));
}
BENCHMARK(BM_ManyGridEventsPerStep)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return benchmachine::plainMain(argc, argv, [](FILE* out) {
        benchfigures::printTable(out, "bench_ride_through", "Many grid events against a flat cost per step (1)",
                                 {{kRatio, "x", 1.0, 0.0}, {kPerStep1000, "us", 1.0, 0.0}, {kPerStep10000, "us", 1.0, 0.0}});
    }, benchfigures::runBenchmarks);
}
