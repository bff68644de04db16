// What a run shows: states, faults, events, values in the window, the
// network's probes, non-finite values and the snapshot it wrote.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <simhost/plant/Network.h>
#include <simhost/report/RideThroughEntry.h>

namespace simhost {

struct StateChange {
    double time;
    double value;
};

// One fault of the run: raised at `raised`, cleared at `cleared` (NaN: still active at the end).
struct FaultRecord {
    std::string output;  // the fault output that shows it
    std::string name;    // "Fault_GridAcLineTran (48)", "OvTrip = 1", "OverFrequencyFlag (bit 2)"
    double value = 0;    // fault number, output value or bit weight
    bool trip = false;
    std::string expected;  // why a trip does not count ("during start-up", "run command off"), or empty
    bool running = false;  // the converter was running before the step it was raised in
    bool latched = false;  // an indication the model holds until it is reset
    double raised = 0, cleared = NAN;
};

// An event the model recorded (its last-event word took this code).
struct EventRecord {
    long code;
    std::string name;
    double time;
};

// Where a value first was NaN or infinite: the quantity, the step and its time.
struct NonFiniteAt {
    std::string quantity;  // empty: none was
    std::string kind;      // "network quantity", "model input", "model output"
    long step = 0;
    double time = NAN;
    bool seen() const { return !quantity.empty(); }
};

// The converter left its running state: when, with its run command on or off,
// its running conditions then ("seq_Status SEQ_FAULT, gsc_SeqStatus 3"), the
// faults active at that step ("TRIP GridUnderVoltage (bit 5)", "(held)" after
// an indication held until reset), and when it was running again (NaN: not
// by the end). OperationWatch::noteStops finds them, once for every reader.
struct ConverterStop {
    double at = 0;
    bool runCommand = true;
    std::string state;
    std::vector<std::string> faultsActive;
    double runningAgain = NAN;
};

// The one record of a run: every rendering (the summary text, the JSON of
// `--json`, a study's row and its JSON) is made from it, and a study's case
// hands it to the study as that JSON (ReportJson.h).
struct RunReport {
    std::string model;         // the model's name
    // Why the run did not start or did not end (an entry point failed, an
    // output could not be written), or empty. A stop at a non-finite network
    // value is no failure: stoppedNonFinite says it.
    std::string failure;
    // What the scenario warned about, one line each ("base.scn: line 7: warning: ...").
    std::vector<std::string> warnings;
    long steps = 0;            // steps taken in this run
    double startTime = 0.0;    // s: 0, or the time of the snapshot it resumed from
    double endTime = 0.0;
    double windowFrom = 0.0, windowTo = INFINITY;
    std::vector<std::vector<StateChange>> stateHistory;  // per SummarySpec::stateOutputs
    std::vector<std::vector<StateChange>> faultsRaised;  // per SummarySpec::faultOutputs: first time of each value
    std::vector<FaultRecord> faults;                     // in the order they were raised
    std::vector<EventRecord> events;
    bool tripped = false;                                // a counted trip-class fault was raised in the window
    std::vector<ConverterStop> stops;                    // every stop of the run, in time order
    double runningFrom = NAN;                            // s: the converter first ran (NaN: never)
    // Per SummarySpec::finalOutputs: the last value, the min and max in the
    // window (NaN where it held no number), and the steps in it that were NaN.
    std::vector<double> finalValue, minValue, maxValue;
    std::vector<long> nanSteps;
    std::vector<double> lastOutputs;
    // With a network: its probes (final, min, max in the window), warnings and summary lines.
    std::string network = "none";
    std::vector<std::string> probeNames, probeUnits;
    std::vector<double> probeFinal, probeMin, probeMax;  // as finalValue, minValue, maxValue, nanSteps
    std::vector<long> probeNan;
    std::vector<std::string> networkLines;
    plant::SteadyValues steady;
    std::string savedState;  // file the run wrote its snapshot to, with the time
    // Model outputs that were NaN or infinite (one count per output and step;
    // a model may prescribe them, so they do not stop the run) and the first.
    long nonFiniteOutputs = 0;
    NonFiniteAt firstNonFiniteOutput;
    // The network quantity whose first non-finite value stopped the run.
    NonFiniteAt stoppedNonFinite;
    // One entry per grid event, where the run measured them (RideThroughCollector).
    std::vector<RideThroughEntry> rideThrough;
    bool rideThroughMeasured = false;
    // What the library wrote to standard output during the run, captured,
    // decoded from GBK and split into lines (consoleText).
    std::vector<std::string> console;
};

}  // namespace simhost
