// A run's snapshot: the instance's state buffer, the network's state and what
// the host needs to resume (step count, time, the model and its array sizes,
// the parameters and the network settings the run had).
//
// File (`simhost help run` describes it for users): a text header of "key
// value" lines ended by an empty line, then the state buffer and the network
// state as raw bytes. The current format, 5:
//   simhost-snapshot 5
//   model quellmark
//   sizes <params> <inputs> <outputs> <state slots>
//   step <k>
//   time <s>                          exactly k × 5e-5, as the host steps
//   params <p0> <p1> ...              one per parameter
//   network <name> <setting>=<value> ...
//   dips <n> <t0> <duration> <level a> <level b> <level c> <ramp> ...
//                                     the grid dips of the run that saved it
//                                     which act before its step, 6 numbers each
//   faults <n> <output> <value> <trip> <raised> <not counted> ...
//                                     the host's record of the faults active at
//                                     its step, 5 fields each: the fault output,
//                                     its value, trip 1 or 0, the time it was
//                                     raised (by its run or one that run resumed
//                                     from), why it did not count (a token of
//                                     `not_counted`, "no": it counted, and of
//                                     every fault that is no trip); each fault
//                                     once
//   first_trip none | <output> <value> <raised>
//                                     the first counted trip-class fault raised
//                                     by its step (by its run or one it resumed
//                                     from); none only where the record holds no
//                                     counted trip, raised no later than any it holds
//   uncarried_outputs zero | nonzero  whether the outputs the state buffer does
//                                     not carry (ModelInfo::uncarriedOutputs)
//                                     read anything but 0 at its step
//   bytes <state bytes> <network bytes>
//   checksum <16 hex digits>          FNV-1a 64 of the lines above and the payload
// Numbers are written with 17 digits, so they read back bit for bit. Every line
// of its format is required once; the state bytes are 8 per state slot, and the
// payload is exactly as long as the header says. The older formats are read
// (and one read is written again in its format): 4 has no uncarried_outputs
// line (whether its outputs held anything is unknown), 3 no faults and
// first_trip lines either (its record of faults is unknown), 2 no dips line
// either (its run's dips are unknown). A run resumed from one writes the
// snapshot of its own step in format 3 where the record it resumed from is
// unknown (formats 2 and 3), else in format 5. Format 1 (no checksum) is
// refused: such a snapshot is taken again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <simhost/plant/Grid.h>
#include <simhost/report/RunReport.h>

namespace simhost {

struct ModelInfo;
struct Scenario;

struct Snapshot {
    std::string model;
    int64_t params = 0, inputs = 0, outputs = 0, stateSlots = 0;
    int64_t step = 0;
    double time = 0;
    std::vector<double> paramValues;
    std::string network;  // name and settings, as one line (snapshotNetworkLine)
    // The grid dips of its run that act before its step (gridDipsBefore);
    // `dipsKnown` false for a snapshot of format 2, which does not list them.
    std::vector<plant::GridEvent> dips;
    bool dipsKnown = true;
    // The host's record of the faults of its run (`faults.known` false for a
    // snapshot of format 2 or 3, which does not carry it).
    SnapshotFaults faults{true, {}, false, {}};
    // Whether the outputs the state buffer does not carry read 0 at its step
    // (Unknown: a snapshot of format 4 or older, which does not say).
    enum class Uncarried { Unknown, Zero, NonZero } uncarried = Uncarried::Zero;
    std::vector<char> state, networkState;
};

// The grid dips of `scenario` that act before step `step` (a snapshot of that step lists them).
std::vector<plant::GridEvent> gridDipsBefore(const Scenario& scenario, int64_t step);

// Why a run of `scenario` must not start from `s`: one of its grid events that
// `had` says the snapshot's run did not have acts before the snapshot's step,
// and would never be applied; `whose` names its lines ("the case's", "the
// scenario's"). "" where none does. The study and a run both refuse by it.
std::string earlyGridEvent(const Scenario& scenario, const Snapshot& s, const char* whose,
                           const std::function<bool(const plant::GridEvent&)>& had);

// The bytes of the file of `s`, with its checksum.
std::string formatSnapshot(const Snapshot& s);
// Writes `s` with its checksum. False with a one-line `error` when the file
// cannot be written.
bool writeSnapshot(const std::string& path, const Snapshot& s, std::string& error);

// Reads a snapshot file and verifies it as a file: format version, checksum,
// every header line present once and well formed, time = step × host step,
// the parameter count and state bytes as the sizes say, the payload as long as
// the header says. Nothing is allocated from a count the file does not hold.
// False with a one-line `error` naming the path and the fault.
bool readSnapshot(const std::string& path, Snapshot& s, std::string& error);
// The same from the file's bytes; `path` only names it in the error.
bool parseSnapshot(std::string_view bytes, const std::string& path, Snapshot& s, std::string& error);

// What a restore checks before Init: readSnapshot, then that the snapshot is of
// this model (name and array sizes), of this scenario's network and settings
// (compared as values: the same settings in another order, or a setting at its
// default, are the same network) and parameters, and taken before the
// scenario's end; then its network state, restored into the network the
// scenario builds, must be sound (field by field and as a whole, the network's
// own restoreState: its grid source as the scenario's grid is at that step,
// its DC-link voltage that of its stored energy, ...) and at the header's step.
bool readSnapshotFor(const std::string& path, const ModelInfo& model, const Scenario& scenario, Snapshot& s,
                     std::string& error);

// What a run resumed from `s` cannot carry of `model`'s state: nothing to
// say for a model whose snapshot carries all; none of it where the snapshot
// was taken with none held (the outputs the buffer does not carry at 0, a
// record of faults that holds none active: it resumes bit for bit); else the
// held state (ModelInfo::snapshotCaveat).
ResumeCaveat resumeCaveatOf(const ModelInfo& model, const Snapshot& s);

// The scenario's network name and settings as one line, to tell snapshots of
// another network apart.
std::string snapshotNetworkLine(const Scenario& scenario);
// The parameter array a run of `scenario` has: the model's defaults with the
// scenario's overrides.
std::vector<double> scenarioParameters(const ModelInfo& model, const Scenario& scenario);

// FNV-1a, 64 bits, continued from `h` (start with kFnvOffset).
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
uint64_t fnv1a64(std::string_view bytes, uint64_t h = kFnvOffset);

}  // namespace simhost
