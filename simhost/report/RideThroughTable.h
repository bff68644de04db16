// The thresholds and windows of the ride-through measurement and its verdicts
// with their definitions, stated once: the measurement (measure/RideThrough.h)
// applies them, the figure table (RideThroughEntry.h) and `simhost help study`
// quote them.
#pragma once

#include <string>
#include <vector>

#include <simhost/report/RideThroughEntry.h>

namespace simhost {

// The thresholds and windows of the measurement, stated once.
namespace ridethrough {
constexpr double kWindowAfter = 1.0;     // s after the event's end: the verdict's, peaks' and faults' window
constexpr double kInstantSpan = 0.1;     // s: the held part of a phase jump or frequency step
constexpr double kPreWindow = 1.0;       // s: the longest reference span before the event
constexpr double kMinReference = 0.2;    // s: the shortest
constexpr double kSettle = 0.2;          // s after the converter begins to run: its start, not a reference
constexpr double kPowerBack = 0.9;       // of the reference power: power back
constexpr double kNoPower = 0.05;        // of the rated power: below it there is no power to recover
constexpr double kDcBand = 0.05;         // of the DC-link reference: DC link back
constexpr double kIqRise = 0.9;          // of the change of iq: its rise time
constexpr double kIqRiseFloor = 0.1;     // pu: a smaller change of iq is not timed
constexpr double kIqBand = 0.1;          // pu: iq back within this of its value before the event
constexpr double kKFactorFloor = 0.1;    // pu: the dead band; a smaller change of voltage gives no k-factor
constexpr double kMinHeldMean = 0.02;    // s: the shortest mean during an event that its own span leaves
constexpr double kMinRestartCycles = 1;  // cycles of the rated frequency a converter runs before it counts as running again
constexpr double kDefaultFrequency = 50; // Hz: the rated frequency of a run without a network
constexpr double kFrameFloor = 0.02;     // pu of the rated voltage: below it iq's frame is held
constexpr double kMinFrequency = 1.0;    // Hz: the lowest rated frequency the one-cycle DFT takes
constexpr double kMaxFrequency = 2000.0; // Hz: the highest (at least 10 steps a cycle)
}  // namespace ridethrough

// One verdict: its name and what it means.
struct RideThroughVerdictDef {
    Verdict verdict;
    const char* name;
    std::string definition;
};
const std::vector<RideThroughVerdictDef>& rideThroughVerdicts();

}  // namespace simhost
