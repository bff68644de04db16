// How a run is asked for: the library, its outputs, its window and snapshots.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <simhost/StepView.h>

namespace simhost {

struct RunOptions {
    std::string libraryPath;  // empty: defaultLibraryPath(model)
    FILE* csv = nullptr;      // outputs of every step, or nullptr
    int snapshotFlag = 0;     // passed to every Step
    // CSV columns after time (empty: every output, then every probe) and the
    // step interval of its rows (a row for each step k with k % csvEvery == 0).
    std::vector<std::string> csvChannels;
    long csvEvery = 1;
    // Min and max of the summary over from <= t <= to.
    double windowFrom = 0.0, windowTo = INFINITY;
    bool progress = false;  // a progress line on stderr once the run has taken a second
    // Snapshots: written at saveAt (s; NaN: at the end of the run) when
    // savePath is set; a run starts from restorePath when that is set.
    std::string savePath, restorePath;
    double saveAt = NAN;
    std::vector<StepObserver> observers;  // called after every step
};

}  // namespace simhost
