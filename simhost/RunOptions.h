// How a run is asked for: the library, its outputs, its window and snapshots.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <simhost/StepView.h>

namespace simhost {

class OutputFile;

struct RunOptions {
    std::string libraryPath;  // empty: defaultLibraryPath(model)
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
    // The plot: its panels are set up (and the scenario's plot lines checked)
    // when a plot is asked for; ".png" or ".svg" says which writer.
    std::string plotPath;
    std::vector<StepObserver> observers;  // called after every step
};

// The files a run writes, open from before its first step to its end
// (Paths.h); nullptr: not written. The CSV gets a row per step, the
// snapshot its bytes at the save step, the plot and the JSON of the report
// their bytes at the end; each is closed, and its close checked, by the
// observer that writes it.
struct RunOutputs {
    OutputFile* csv = nullptr;
    OutputFile* json = nullptr;
    OutputFile* plot = nullptr;
    OutputFile* snapshot = nullptr;
};

}  // namespace simhost
