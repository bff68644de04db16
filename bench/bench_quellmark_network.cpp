// Cost of Quellmark's network: the default 15 s study through simhost's closed
// loop, next to the library alone stepped with the same inputs in the same run
// (the difference is what the scenario and the plant add per host step; where
// the closed loop did not take longer, that cost is below the noise and is
// said so, beside the ratio of the two times).
// Goals: the plant adds at most 1 us per host step; the whole study (without
// CSV writing) takes under 2 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include "LibraryConsole.h"
#include "MachineLine.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_QuellmarkDefaultStudy(benchmark::State& st) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    std::string error;
    auto lib = simhost::Library::open(std::string(EMT_LIB_DIR) + "/" + model.libraryFile, model.exportName, error);
    if (!lib) {
        st.SkipWithError(error.c_str());
        return;
    }
    simhost::Scenario sc;
    if (!simhost::parseScenario(model.defaultScenario, model, sc, error)) {
        st.SkipWithError(error.c_str());
        return;
    }
    const long n = sc.steps();
    const size_t nIn = model.inputs.size();
    std::vector<double> recorded(static_cast<size_t>(n + 1) * nIn);
    double closedS = 0, aloneS = 0;
    for (auto _ : st) {
        // The study in its network, every input recorded.
        auto start = Clock::now();
        {
            simhost::ClosedLoop loop;
            loop.net = simhost::plant::makeNetwork(model.name, sc.plant, simhost::kHostStep, error);
            simhost::Instance q(*lib, model);
            loop.inputs(sc, 0.0, q.inputs.data());
            std::copy(q.inputs.begin(), q.inputs.end(), recorded.begin());
            q.init(0.0, 0);
            loop.outputs(q.outputs.data());
            for (long k = 1; k <= n; ++k) {
                const double t = k * simhost::kHostStep;
                loop.inputs(sc, t, q.inputs.data());
                std::copy(q.inputs.begin(), q.inputs.end(), recorded.begin() + static_cast<long>(k * nIn));
                q.step(t, 0);
                loop.outputs(q.outputs.data());
            }
            benchconsole::endInstances(model.name, [&] { q.terminate(); });
        }
        closedS += std::chrono::duration<double>(Clock::now() - start).count();
        // The library alone, stepped with the same inputs.
        start = Clock::now();
        {
            simhost::Instance q(*lib, model);
            std::copy(recorded.begin(), recorded.begin() + static_cast<long>(nIn), q.inputs.begin());
            q.init(0.0, 0);
            for (long k = 1; k <= n; ++k) {
                std::copy(recorded.begin() + static_cast<long>(k * nIn),
                          recorded.begin() + static_cast<long>((k + 1) * nIn), q.inputs.begin());
                q.step(k * simhost::kHostStep, 0);
            }
            benchconsole::endInstances(model.name, [&] { q.terminate(); });
        }
        aloneS += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double runs = static_cast<double>(st.iterations());
    const double steps = runs * static_cast<double>(n);
    st.counters["study_s"] = closedS / runs;
    st.counters["study_goal_s"] = 2.0;
    st.counters["library_alone_us_per_step"] = aloneS / steps * 1e6;
    st.counters["study_over_library_alone"] = closedS / aloneS;
    if (closedS > aloneS) st.counters["network_adds_us_per_step"] = (closedS - aloneS) / steps * 1e6;
    else st.SetLabel("network cost below the noise (the closed loop took no longer than the library alone)");
    st.counters["network_goal_us"] = 1.0;
}
BENCHMARK(BM_QuellmarkDefaultStudy)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The plant alone in its running state (breaker, contactors and both bridges on,
// constant references), without the library: the floor of the figure above.
void BM_DfigPlantAlone(benchmark::State& st) {
    simhost::plant::PlantSpec spec;
    spec.network = "dfig";
    simhost::ChannelPlan speed;
    speed.source.a = 1750;
    spec.signals.emplace_back("speed", speed);
    std::string error;
    auto net = simhost::plant::makeNetwork("quellmark", spec, simhost::kHostStep, error);
    double in[29] = {}, out[32] = {};
    out[0] = 0.2, out[1] = -0.1, out[2] = -0.1, out[3] = 1;
    out[4] = 0.9, out[5] = -0.45, out[6] = -0.45, out[7] = 1;
    out[12] = out[16] = out[19] = 1;
    for (auto _ : st) {
        net->measure(in);
        net->apply(out);
        net->advance();
        benchmark::DoNotOptimize(in);
    }
}
BENCHMARK(BM_DfigPlantAlone);

}  // namespace

int main(int argc, char** argv) { return benchmachine::plainMain(argc, argv); }
