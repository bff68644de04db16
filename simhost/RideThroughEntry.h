// One grid event's ride-through figures (RideThrough.h measures them).
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace simhost {

enum class Verdict { RideThrough, Stopped, Restarted, NotRunning };
const char* verdictName(Verdict v);  // "ride-through", "stopped", "restarted", "not running"

// A change of the converter's running state or run command (the first entry is
// the run's first step).
struct RunningChange {
    double t;
    bool running;
    bool runCommand;
};
struct VerdictResult {
    Verdict verdict = Verdict::NotRunning;
    double stoppedAt = NAN, restartedAt = NAN;  // s, NaN: did not
};
// The verdict for an event from t0 whose window ends at windowEnd (1 s after the event).
VerdictResult judge(const std::vector<RunningChange>& trace, double t0, double windowEnd);

// A time to recover after the event's end. Measured: `seconds` is finite;
// recovered false: the run ended first, `seconds` is then the time from the
// event end to the end of the run.
struct Recovery {
    double seconds = NAN;
    bool recovered = false;
};

struct RideThroughFault {
    std::string name;   // "Fault_GridAcLineTran (48)"
    double number = 0;  // fault number, output value or bit weight
    bool trip = false;  // class: trip, else alarm
    double raised = 0;  // s
};

struct RideThroughPeak {
    std::string name, unit;
    double value = NAN;
};

struct RideThroughEntry {
    std::string kind;  // dip, swell, jump, freq
    double t0 = 0, t1 = 0;
    VerdictResult verdict;
    double blockedS = 0;
    std::vector<RideThroughFault> faults;
    double vResidualPu = NAN, iqPu = NAN, iqRiseS = NAN;
    Recovery pRecovery, vdcRecovery;
    std::vector<RideThroughPeak> peaks;
    // At the stop: the running conditions' channels by state name, and the
    // faults active then ("no fault active"); empty without a stop in the window.
    std::string stopState;
    double runEnd = 0;      // s, the end of the run
    double measuredTo = 0;  // s, recoveries measured up to here: the end of the run or what ended the watch
    std::string measuredToWhy;  // what ended the watch before the end of the run ("the next grid event"), or empty
};

}  // namespace simhost
