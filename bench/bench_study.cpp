// Reading a study file: 10,000 and 100,000 cases (every one a grid jump, the
// duplicate-name check included), as the ratio of the two reading times.
// Linear reading gives about 10; a pairwise check would give about 100. The
// program ends with the median of the repetitions beside the READMEs' range
// and its goal (ReadmeFigures.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <simhost/study/Study.h>
#include "MachineLine.h"
#include "StepFigures.h"

namespace {

constexpr const char* kGrowth = "reading 100,000 cases / 10,000 cases";

using Clock = std::chrono::steady_clock;

// Writes a study of `n` cases into the working folder as a new file, its
// name into `path` ("" where none was made: a file of that name is left as it
// was); false, with the reason in `error`, where it was not written whole.
bool studyFile(size_t n, std::string& path, std::string& error) {
    const std::string name = "bench_study_" + std::to_string(n) + ".study";
    FILE* const out = std::fopen(name.c_str(), "wbx");
    if (out == nullptr) {
        error = "cannot write " + name + " in the working folder: " + std::strerror(errno);
        return false;
    }
    path = name;
    bool written = std::fputs("model quellmark\n", out) >= 0;
    for (size_t i = 0; i < n && written; ++i)
        written = std::fprintf(out, "case c%zu: grid jump 0.01 %zu\n", i, i % 90) > 0;
    written = std::fclose(out) == 0 && written;
    if (!written) error = "cannot write " + name + " whole in the working folder";
    return written;
}

// Removes the studies written.
void removeStudies(const std::string& small, const std::string& large) {
    for (const std::string& path : {small, large})
        if (!path.empty()) std::remove(path.c_str());
}

// The seconds a reading of the study at `path` took; false, with the reason in
// `error`, where the study was not read: a figure of a failed reading would time
// the failure.
bool secondsToRead(const std::string& path, double& seconds, std::string& error) {
    simhost::StudySet set;
    const auto t0 = Clock::now();
    const bool read = simhost::readStudy(path, set, error);
    seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return read;
}

void BM_StudyReadingGrowth(benchmark::State& st) {
    std::string small, large, error;
    if (!studyFile(10'000, small, error) || !studyFile(100'000, large, error)) {
        st.SkipWithError(error.c_str());
        removeStudies(small, large);
        return;
    }
    std::vector<double> ratios;
    bool read = true;
    for (auto _ : st) {
        double largeS = 0.0, smallS = 0.0;
        read = secondsToRead(large, largeS, error) && secondsToRead(small, smallS, error);
        if (!read) {
            st.SkipWithError(error.c_str());
            break;
        }
        ratios.push_back(largeS / smallS);
    }
    removeStudies(small, large);
    if (!read || ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    st.counters["large_over_small_median"] = ratios[ratios.size() / 2];
    benchfigures::record(kGrowth, ratios[ratios.size() / 2], st);
}
BENCHMARK(BM_StudyReadingGrowth)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return benchmachine::plainMain(argc, argv, [](FILE* out) {
        benchfigures::printTable(out, "bench_study", "Study reading against linear (10)", {{kGrowth, "x", 1.0, 0.0}});
    }, benchfigures::runBenchmarks);
}
