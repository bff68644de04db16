// What simhost knows about one model library: its exported name, the sizes of
// the host-owned arrays, its channels (name, unit, meaning), its default parameter
// array and scenario, and what its run summary reports.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <simhost/Names.h>

namespace simhost {

// One panel of a run's plot: a title and the channels (outputs, inputs or
// network probes) by name, and the quantity's natural range where start-up
// values outside it would flatten the panel (PlotPanel's). The units are the
// channels' own.
struct PanelSpec {
    std::string title;
    std::vector<std::string> channels;
    double rangeLo = -INFINITY, rangeHi = INFINITY;
};

struct SummarySpec {
    // Outputs whose every change of value is reported with the time it happened
    // (state machines, enables, flags).
    std::vector<std::string> stateOutputs;
    // Fault outputs, each reported fault with the times it was raised and
    // cleared:
    //   Value   each value other than `noFaultValue` is a fault, raised when the
    //           output takes it and cleared when the output leaves it;
    //   Number  the output is the number of the fault raised last (`codes`
    //           names it and says whether it trips); the model's last-cleared
    //           slot of the state buffer clears it;
    //   Bits    each bit set in the output is a fault named in `bits`.
    struct Fault {
        std::string output;
        double noFaultValue = 0.0;
        enum class Kind { Value, Number, Bits } kind = Kind::Value;
        std::vector<std::string> bits;  // Bits: name of bit k (value 2^k)
        bool trips = false;             // Value and Bits: every fault is a trip
        // An indication the model holds until it is reset, whatever its cause
        // does since: set while the fault is held, not while it is active.
        bool latched = false;
    };
    std::vector<Fault> faultOutputs;
    // Outputs reported by their final value, with their minimum and maximum.
    std::vector<std::string> finalOutputs;
    // Names of codes, states and where the model keeps its last fault and event, or nullptr.
    const CodeTables* codes = nullptr;
};

// How a model runs, for the ride-through verdict and the summary's rule of
// which trips count (a trip raised while the run command is off or before the
// start-up is over belongs to the model's own start and stop: listed, marked,
// not counted): its run command, when its start-up is over, when it is
// running (what its converter does, by the model's own rules), its bridges,
// its DC link, its own low- and high-voltage modes and the quantities whose
// peaks are reported.
// Channels are named as in a plot line: outputs, inputs, then network probes;
// a condition on a probe the run lacks (no network) holds.
struct OperationSpec {
    // A test of one channel's value.
    struct Condition {
        std::string channel;
        enum class Test { AboveHalf, NonZero, OneOf } test = Test::AboveHalf;
        std::vector<double> values;  // OneOf
        bool latched = false;        // once it holds it holds for the rest of the run (the model latches it)
    };
    // The run command is on while this holds. Empty channel: no run command.
    Condition runCommand;
    // Start-up is over while `readyOutput` is at or above `readyValue` (empty: no start-up).
    std::string readyOutput;
    double readyValue = 0;
    // The converter runs while every condition holds (empty: while the run command is on).
    std::vector<Condition> running;
    // Bridge enables: a bridge is blocked while its enable is at or below 0.5.
    std::vector<std::string> bridgeEnables;
    // The DC link and the controller's own reference for it (empty: none), and
    // where there is no reference, why the DC link has no recovery.
    std::string dcLink, dcLinkRef;
    std::string noDcRecovery = "the model reports no DC link";
    // Outputs that are 1 while the model's own low- and high-voltage
    // ride-through mode is active (above 0.5; empty: none).
    std::string lowVoltageMode, highVoltageMode;
    // The network's unit of bus current (the unit of iq's base and of the
    // current peaks' channels).
    std::string currentUnit = "A";
    // A peak reported per grid event: the largest value of its channel, of any
    // of its channels (Max), or of the magnitude of a pair (Magnitude); for a
    // current, the space-vector magnitude of a three-wire set, and `phases`
    // its instantaneous phase values (two: the third is -a - b), whose largest
    // magnitude is reported beside it. `base` is what its per-unit figure
    // refers to: the bus's rated phase peak current, the network's rated DC
    // voltage (BusRating::dcRated), or nothing.
    struct Peak {
        std::string name;  // e.g. "stator current"
        std::vector<std::string> channels;
        enum class Combine { Max, Magnitude } combine = Combine::Max;
        std::vector<std::string> phases;
        enum class Base { None, RatedCurrent, RatedDc } base = Base::None;
    };
    std::vector<Peak> peaks;
    // Set points (inputs) whose change after a grid event starts a new operating
    // point: the watch of the event's recoveries ends there.
    std::vector<std::string> setpoints;
};

// One host channel: its name, unit ("-" for none) and what it carries.
struct ChannelInfo {
    std::string name;
    std::string unit;
    std::string meaning;
};

// The names of `channels`, in channel order.
std::vector<std::string> channelNames(const std::vector<ChannelInfo>& channels);

struct ModelInfo {
    std::string name;         // command-line name, e.g. "quellmark"
    std::string exportName;   // middle of the entry point names: Init<exportName>DLL
    std::string libraryFile;  // file name of the shared library, e.g. "libquellmark.so"
    int stateSlots = 0;       // 8-byte slots of the per-instance state buffer
    std::vector<std::string> inputs;   // one name per input channel, in channel order
    std::vector<std::string> outputs;  // one name per output channel, in channel order
    // Name, unit and meaning of every input, output and (where the library
    // names them) parameter channel; the name lists above are their names.
    std::vector<ChannelInfo> inputChannels, outputChannels, parameterChannels;
    std::vector<double> params;        // default parameter array
    std::string defaultScenario;       // scenario text (see Scenario.h)
    std::string openLoopScenario;      // a run without network, where the model has one (else empty)
    SummarySpec summary;
    OperationSpec operation;
    std::vector<PanelSpec> plotPanels;  // default panels of `--plot`
    // Inputs the model's protections and regulators divide by, compare with or
    // multiply by, in groups ("trip levels", ...): a scenario that leaves one
    // at 0 (neither a line nor its network sets it) is warned about.
    struct NeededInputs {
        std::string what;
        std::vector<std::string> inputs;
    };
    std::vector<NeededInputs> neededInputs;
    // Inputs the model samples at a period of its own, longer than the host
    // step (s; what samples them): a sine at or above half that rate reaches
    // them as an alias, and is warned about. Where what it feeds takes the
    // mean of `picks` values picked `period / picks` apart, each the latest
    // of the samples another task takes every `heldEvery` s (0: the input at
    // the pick), `values` says which values that mean yields and how the
    // tone reaches each before the mean, and the warning names each one's
    // gain at the frequencies the tone reaches it at.
    struct MeanValues {
        enum class Seen {
            AtTone,      // as the input itself: at the tone's frequency f
            InFrame,     // turned into a frame at the grid's frequency f0: at f - f0 and f + f0
            InRotorFrame,  // turned into the rotor currents' frame, at their own frequency fr
                           // (0 to f0 / 3 over the speed range): at f - fr and f + fr
            Squared,     // squared with the input's own f0: at f - f0 and f + f0, and at 2 f
        };
        std::string names{};  // "stator_VdFbkT2, stator_VqFbkT2 and stator_VMagT2"
        Seen seen = Seen::AtTone;
        std::string how{};    // the way there, after the names ("" for none): "through the PLL's proportional gain"
        std::vector<std::string> only{};  // the row's inputs that reach them (none: every one)
        std::string when{};   // the state in which they read the row's inputs ("" always)
        // Where a frame's angle is taken: with the sample; the rotor side's
        // own at the pick (a held line-side sample turned by the rotor side);
        // the grid PLL's latest at the pick, one of its ticks ahead (every
        // `gridPllEvery` s); or either of the last two (the stator PLL, which
        // follows the grid PLL or, synchronising, runs its own loop).
        enum class Angle { OfSample, AtPick, GridPll, GridPllOrAtPick };
        Angle angle = Angle::OfSample;
        double lowPass = 0;  // 1/s: a first-order low-pass at the samples' rate before the mean (0: none)
        std::string lowPassWhat{};  // its name ("the speed's low-pass")
        // A rate limit before the mean (per s, in the input's unit; 0: none),
        // which passes a tone whole up to a size, and a slower one it also runs at.
        double ramp = 0, slowRamp = 0;
        std::string rampWhat{}, slowRampWhen{};
        // A loop of the model's that adds to or takes from the mean's part,
        // as measured: the least and largest share it leaves of that part,
        // over bands of the frequency at which the samples see the tone (its
        // alias at the picks' rate, 0 to half of it), each with what sets it
        // there ("" for nothing to add); none: no loop.
        struct LoopShare {
            double fromHz = 0, toHz = 0;
            double lo = 1, hi = 1;
            std::string why{};
        };
        std::vector<LoopShare> loop{};
        std::string loopWhat{};     // what the loop is
        std::string loopMeasured{}; // what its shares were measured on
    };
    struct SampledInputs {
        double period = 0;
        std::string what{};
        std::vector<std::string> inputs{};
        int picks = 0;  // 0: one sample per period
        double heldEvery = 0;
        std::string when{};  // the state in which the model reads the inputs here ("" always)
        std::vector<MeanValues> values{};  // with picks: what the mean yields
    };
    double frameHz = 50;  // the grid's frequency that a frame of `values` turns at, without a network to say it
    double gridPllEvery = 0;  // s, the tick of the grid PLL whose angle a frame of `values` may read
    // What of a tone on one input alone each of a frame's two parts carries,
    // as the model forms its frames from two of three phases (a line voltage
    // alone: a third of it), by the unit its channel gives the input, for
    // every input of that unit a frame of `values` takes; an input of a unit
    // not listed: all of it. The gains a warning gives of a value in a frame
    // count it.
    struct FrameShare {
        std::string unit{};  // of the inputs' channels: "V"
        double share = 1;
        std::string words{};  // "a third"
        std::string why{};    // "of a line voltage alone, the phases formed from two line voltages"
    };
    std::vector<FrameShare> frameShares;
    std::vector<SampledInputs> sampledInputs;
    // Sign conventions of its channels and probes, a line each in `simhost
    // channels` and each under the legend of a plot line's panel that shows
    // one of its channels: the channels it is of (none for a note of the whole
    // model) and its words.
    struct SignConvention {
        std::vector<std::string> channels;
        std::string text;
        // "a, b: text", or the text alone for a note of the whole model.
        std::string line() const {
            std::string names;
            for (const std::string& c : channels) names += (names.empty() ? "" : ", ") + c;
            return names.empty() ? text : names + ": " + text;
        }
    };
    std::vector<SignConvention> conventions;
    // Empty when a snapshot of the state buffer resumes the model; else why not.
    std::string noSnapshotReason;
    // What a snapshot of this model does not carry, printed with every snapshot written.
    std::string snapshotCaveat;
    // The period (s) of the slowest of the model's tasks that raise its
    // faults. A fault whose cause holds is raised again at each of its runs,
    // so a resumed model raises again, within that period, every fault of the
    // snapshot's record whose cause still holds (SummaryCollector).
    double faultTaskPeriod = 0;
    // That period in host steps of `hostStep` s (one at least).
    long faultTaskSteps(double hostStep) const { return std::max(1L, std::lround(faultTaskPeriod / hostStep)); }
    // Outputs whose values the state buffer does not carry (the model holds
    // them between its own steps): a snapshot whose step shows each at 0, with
    // no fault active, leaves none of them behind (resumeCaveatOf, Snapshot.h).
    std::vector<std::string> uncarriedOutputs;
    // Files of fixed name the library writes in the working directory. Two
    // processes running it in one directory would write the same files, so a
    // study runs such a model's cases one at a time.
    std::vector<std::string> workingDirectoryFiles;

    // Sets the input and output channels and their name lists.
    void setChannels(std::vector<ChannelInfo> in, std::vector<ChannelInfo> out);
};

// Every model simhost can drive, in a fixed order.
const std::vector<const ModelInfo*>& allModels();
// The model of that name, or nullptr.
const ModelInfo* findModel(const std::string& name);

// Per-library descriptions, one file each under models/.
const ModelInfo& quellmarkModel();
const ModelInfo& tarnveilModel();
const ModelInfo& morrowfenModel();

}  // namespace simhost
