// Reading a study file: 10,000 and 100,000 cases (every one a grid jump, the
// duplicate-name check included), as the ratio of the two reading times.
// Linear reading gives about 10; a pairwise check would give about 100. The
// program ends with the median of the repetitions beside the READMEs' range
// and its goal (ReadmeFigures.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <simhost/study/Study.h>
#include "MachineLine.h"
#include "StepFigures.h"

namespace {

constexpr const char* kGrowth = "reading 100,000 cases / 10,000 cases";

using Clock = std::chrono::steady_clock;

std::string studyFile(size_t n) {
    const std::string path = "bench_study_" + std::to_string(n) + ".study";
    std::ofstream out(path, std::ios::binary);
    out << "model quellmark\n";
    for (size_t i = 0; i < n; ++i) out << "case c" << i << ": grid jump 0.01 " << i % 90 << "\n";
    return path;
}

double secondsToRead(const std::string& path) {
    simhost::StudySet set;
    std::string error;
    const auto t0 = Clock::now();
    simhost::readStudy(path, set, error);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_StudyReadingGrowth(benchmark::State& st) {
    const std::string small = studyFile(10'000), large = studyFile(100'000);
    std::vector<double> ratios;
    for (auto _ : st) ratios.push_back(secondsToRead(large) / secondsToRead(small));
    std::sort(ratios.begin(), ratios.end());
    st.counters["large_over_small_median"] = ratios[ratios.size() / 2];
    benchfigures::record(kGrowth, ratios[ratios.size() / 2], st);
    std::remove(small.c_str());
    std::remove(large.c_str());
}
BENCHMARK(BM_StudyReadingGrowth)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return benchmachine::plainMain(argc, argv, [](FILE* out) {
        benchfigures::printTable(out, "bench_study", "Study reading against linear (10)", {{kGrowth, "x", 1.0, 0.0}});
    });
}
