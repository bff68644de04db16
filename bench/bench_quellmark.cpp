// Cost of one Quellmark host step through the exported entry points, next to
// the cost of copying the 27,384-byte state buffer in and out and of the state
// restore and save themselves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "Loader.h"
#include "ModelInfo.h"
#include "Scenario.h"
#include "state/varInput.h"

namespace {

constexpr size_t kStateBytes = 3423 * 8;

void BM_QuellmarkHostStep(benchmark::State& st) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    std::string error;
    auto lib = simhost::Library::open(std::string(EMT_LIB_DIR) + "/" + model.libraryFile,
                                      model.exportName, error);
    if (!lib) {
        st.SkipWithError(error.c_str());
        return;
    }
    simhost::Scenario scenario;
    simhost::parseScenario(model.defaultScenario, model, scenario, error);
    simhost::Instance q(*lib, model);
    q.init(0.0, 0);
    long k = 0;
    double worst = 0.0;
    for (auto _ : st) {
        ++k;
        const double t = k * simhost::kHostStep;
        scenario.fillInputs(t, q.inputs.data());
        const auto t0 = std::chrono::steady_clock::now();
        q.step(t, 0);
        const auto t1 = std::chrono::steady_clock::now();
        worst = std::max(worst, std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    st.counters["worst_step_us"] = worst;
    st.counters["steps"] = double(k);
}
// At least 4,000 steps: twenty Task3 ticks and two hundred Task2 ticks.
BENCHMARK(BM_QuellmarkHostStep)->Iterations(40000);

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

void BM_StateRestoreAndSave(benchmark::State& st) {
    std::vector<char> buffer(kStateBytes, 0);
    for (auto _ : st) {
        DataRestore(buffer.data());
        benchmark::ClobberMemory();
        DataBackup(buffer.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StateRestoreAndSave);

}  // namespace

BENCHMARK_MAIN();
