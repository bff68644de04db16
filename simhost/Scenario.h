// Scenarios: the host inputs of a run as functions of time, the network that
// closes the model's loops and what drives it, the grid events and the run
// length. The text format, what is refused and what is warned about are
// described once, in `simhost help scenario`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/Signal.h>
#include <simhost/plant/Network.h>

namespace simhost {

// The longest run a scenario may ask for, s.
constexpr double kMaxDuration = 3600.0;
// The most grid events and the most dips (a dip line counts once per channel)
// one run may have. A grid-code study uses a few events per run and a long
// test sequence a few hundred; 10,000 is one every 0.36 s over the longest run
// and keeps the tables of the grid source and of the ride-through measurement
// small.
constexpr size_t kMaxGridEvents = 10000;
constexpr size_t kMaxDips = 10000;

// A panel of the run's plot: its channels (outputs, inputs or network probes) by name.
struct PlotLine {
    int line = 0;
    std::vector<std::string> channels;
};

struct Scenario {
    double duration = 0.0;
    long steps() const;
    std::vector<ChannelPlan> inputs;                    // one per model input
    std::vector<std::pair<int, double>> params;         // overrides of the default parameters
    plant::PlantSpec plant;                             // the network and what drives it
    std::vector<PlotLine> plots;                        // empty: the model's default panels
    // Lines that are possible but probably not meant, in line order, for the
    // caller to print: "<origin>: line N: warning: ..." (a line without an
    // origin: "line N: warning: ...").
    std::vector<std::string> warnings;
    void fillInputs(double t, double* in) const;        // all inputs at time t

    // Where a line number the reader gave (GridEvent::line, Dip::line,
    // PlotLine::line) was written: "<origin>: line N", or "line N" for a line
    // without an origin.
    std::string at(int line) const;
    // The table at() reads: runs of consecutive lines of one origin, each
    // from its first line number on (in the reader's numbering, which counts
    // the lines of every layer in turn).
    struct LineRun {
        int first = 1;   // the reader's number of its first line
        int origin = 0;  // index into origins
        int line = 1;    // that line's number in its origin
    };
    std::vector<std::string> origins{""};  // as messages show them (quoted); "": none
    std::vector<LineRun> lineRuns{LineRun{}};
};

// Parses scenario text for `model` and checks every plant setting against the
// network it selects. On error returns false and sets `error` to one line
// naming the line number and the fault ("line N: why").
bool parseScenario(const std::string& text, const ModelInfo& model, Scenario& out,
                   std::string& error);

// One line of scenario text and where it was written, for messages ("base.scn", line 7).
struct ScenarioLine {
    std::string text;
    std::string origin;
    int line = 0;
};
// Reads `lines` in order. Lines from index `overlayFrom` on are a case's: each
// replaces the earlier line of the same key (duration, a channel's source, a
// sine3's channels, a param index, a plant setting, a drive signal, the
// network) instead of clashing with it, and with it that line's claim and
// warnings; two lines of one key within the case still clash. Dip, grid and
// plot lines add. Errors and warnings name the origin and line:
// "<origin>: line N: why" (no origin: "line N: why").
bool parseScenarioLines(const std::vector<ScenarioLine>& lines, const ModelInfo& model, Scenario& out,
                        std::string& error, size_t overlayFrom = SIZE_MAX);
// Splits a whole text into lines of one origin. Lines that say nothing (blank,
// or a comment without control bytes) are left out; every line keeps its number.
std::vector<ScenarioLine> scenarioLines(const std::string& text, const std::string& origin);

// Writes the scenario's warnings to standard error, one line each:
// "simhost: <source>: line N: warning: ..." for a warning without an origin,
// "simhost: <origin>: line N: warning: ..." for one with.
void printWarnings(const Scenario& scenario, const std::string& source);

// For tests that reading stays within n log n of its lines: the comparisons
// that the last scenario read on this thread made in its indexes (the spans
// of dips and grid events, the keys of its lines, the sorts of its tables).
uint64_t scenarioReadComparisons();

}  // namespace simhost
