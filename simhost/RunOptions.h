// How a run is asked for: the library, its outputs, its window and snapshots.
#pragma once

#include <cstdio>

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <simhost/StepView.h>

namespace simhost {

class OutputFile;
class PathPlan;
class RunObserver;
struct CommandLine;
struct ModelInfo;
struct PreparedRun;
struct RunReport;

struct RunOptions {
    std::string libraryPath;  // empty: defaultLibraryPath(model)
    std::string libraryFor(const ModelInfo& model) const;  // the library the run opens: libraryPath or the default
    int snapshotFlag = 0;     // passed to every Step
    // The files it writes (empty: none; runOutputs() lists them): the CSV,
    // the report as JSON, the plot (".png" or ".svg" says which writer; its
    // panels are set up, and the scenario's plot lines checked, when it is
    // asked for) and the snapshot.
    std::string csvPath, jsonPath, plotPath, savePath;
    // CSV columns after time (empty: every output, then every probe) and the
    // step interval of its rows (a row for each step k with k % csvEvery == 0).
    std::vector<std::string> csvChannels;
    long csvEvery = 1;
    // Min and max of the summary over from <= t <= to.
    double windowFrom = 0.0, windowTo = INFINITY;
    bool progress = false;  // a progress line on stderr once the run has taken a second
    // Snapshots: written at saveAt (s; NaN: at the end of the run) when
    // savePath is set; a run starts from restorePath when that is set.
    std::string restorePath;
    double saveAt = NAN;
    std::vector<StepObserver> observers;  // called after every step
};

// The files a run writes, open from before its first step to its end
// (files/OutputFile.h); nullptr: not written. The CSV gets a row per step, the
// snapshot its bytes at the save step, the plot and the JSON of the report
// their bytes at the end; each is closed, and its close checked, by the
// observer that writes it.
struct RunOutputs {
    OutputFile* csv = nullptr;
    OutputFile* json = nullptr;
    OutputFile* plot = nullptr;
    OutputFile* snapshot = nullptr;
};

// One file a run can write: its option, the word of its "written to" line
// (empty: the summary says it), its path and open file, and the observer that
// writes it (nullptr where the run asks for none) with its stage: 0 before the
// guard of non-finite values (it sees the step that stops a run), 1..3 after.
struct OutputSpec {
    const char* option;
    const char* writtenAs;
    std::string RunOptions::*path;
    OutputFile* RunOutputs::*file;
    std::unique_ptr<RunObserver> (*observer)(PreparedRun& run, OutputFile* file, RunReport& report);
    int stage;
};
// Every output, in the order they are checked, opened and named.
std::span<const OutputSpec> runOutputs();

// The outputs of `o`: checked with everything else in `plan`; opened before
// the first step (false with a one-line `error`, none left open); put in
// place (renamed onto their names) together once the run has ended well and
// every one is complete; their "outputs written to FILE" lines.
struct OpenOutputs {
    std::vector<std::unique_ptr<OutputFile>> files;  // one per row of runOutputs(), null where not asked for
    RunOutputs view;
    OpenOutputs();
    ~OpenOutputs();
    // Every output completed, then all renamed (OutputFile::commitAll): false
    // with `error` at the first that cannot be, and none put in place where one
    // could not be completed.
    bool commit(std::string& error);
    // The output of `path` is not to be put in place: its temporary removed now.
    void drop(std::string RunOptions::*path);
    // None is to be put in place (the run failed): every temporary removed
    // now, and any that could not be named after `error`.
    void dropAll(std::string& error);
    bool failed() const;              // one could not be completed
    FILE* summary() const;            // standard error where an output goes to standard output
};
// (with them the model library of `o` and the files it writes of its own: "" or the refusal)
std::string checkOutputs(const ModelInfo& model, const RunOptions& o, PathPlan& plan);
bool openOutputs(const RunOptions& o, OpenOutputs& files, std::string& error);
std::string writtenLines(const RunOptions& o);
// The options of the outputs `o` names, in their order: "--csv, --json" ("" none).
std::string outputsNamed(const RunOptions& o);

// The options of a run (or of one case of a study, looked at as a run) from
// the command line. -1 when they can be used, else the exit status after
// one line on stderr (two of them that do not go together).
int readRunOptions(const CommandLine& cl, RunOptions& o);

}  // namespace simhost
