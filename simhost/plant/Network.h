// A network closes a model's loops inside simhost. Per host step k (t_k = k*h):
//   measure(in)   apply the events due at t_k and form the measured input
//                 channels from the plant state x_k;
//   (the host calls the library with those inputs)
//   apply(out)    switch at t_k+ from the library's outputs;
//   advance()     integrate x_k -> x_k+1 with the outputs held over the step,
//                 then book the energy ledger and the probes.
// A network knows its model only through the channel numbers of its mapping.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../Signal.h"
#include "Grid.h"

namespace simhost::plant {

// What a scenario says about the network.
struct PlantSpec {
    std::string network = "none";                          // "none": inputs come from the scenario alone
    std::vector<std::pair<std::string, double>> settings;  // plant parameter overrides, by name
    std::vector<GridEvent> grid;                           // grid events
    std::vector<std::pair<std::string, ChannelPlan>> signals;  // drive signals (speed, ...)
};

struct ParamInfo {
    const char* name;
    double value;       // default
    const char* unit;
    const char* meaning;
};

// The point of connection at one instant: phase-to-neutral voltages (V) and
// the phase currents delivered into the grid (A).
struct BusPhases {
    double v[3];
    double i[3];
};

// Rated phase-to-neutral voltage and phase current (peak), frequency and power.
struct BusRating {
    double vPeak = 0, iPeak = 0;  // V, A
    double frequency = 0;         // Hz
    double power = 0;             // W
};

class Network {
public:
    virtual ~Network() = default;
    // Forms the channels the network owns; `in` holds the scenario's values for the others.
    virtual void measure(double* in) = 0;
    virtual void apply(const double* out) = 0;
    virtual void advance() = 0;

    // Input channels the network writes (a scenario statement on one of them overrides it).
    virtual const std::vector<int>& ownedInputs() const = 0;
    // Value the network gives an input channel the scenario leaves unset, or false for none.
    virtual bool defaultInput(int channel, double& value) const = 0;
    // Probes: named plant quantities after the last advance(), for the CSV and the summary.
    const std::vector<std::string>& probeNames() const { return probeNames_; }
    const std::vector<std::string>& probeUnits() const { return probeUnits_; }
    const std::vector<std::string>& probeMeanings() const { return probeMeanings_; }
    const std::vector<double>& probes() const { return probes_; }
    // Conditions the plant flagged during the run, one line each (first time seen).
    std::vector<std::string> warnings() const;
    // Lines for the run summary beyond the probes (intervals, ledger).
    virtual std::vector<std::string> summaryLines() const { return {}; }
    // The network's state after advance(), so that a run can resume from it
    // bit for bit; false where a network cannot.
    virtual bool saveState(std::vector<char>& out) const { (void)out; return false; }
    // Restores a state of the same network with the same settings; false when `in` is not one.
    virtual bool restoreState(const std::vector<char>& in) { (void)in; return false; }
    // Name of the first quantity of the network's state or probes that is not
    // finite after the last advance(), or nullptr when all are.
    virtual const char* firstNonFinite() const { return nullptr; }
    // The three phases at the point of connection after the last advance(), for
    // measurements of the host's own: false where the network has no such bus.
    virtual bool busPhases(BusPhases& out) const { (void)out; return false; }
    // Ratings that per-unit figures at that bus refer to.
    virtual BusRating busRating() const { return {}; }

protected:
    void addProbe(const char* name, const char* unit, const char* meaning = "") {
        probeNames_.emplace_back(name);
        probeUnits_.emplace_back(unit);
        probeMeanings_.emplace_back(meaning);
        probes_.push_back(0.0);
    }
    // Records a warning once per kind (0..kMaxWarnings-1) with the time first seen;
    // `what` must be a literal. Nothing is allocated in the step.
    static constexpr int kMaxWarnings = 16;
    void warn(int kind, double t, const char* what) {
        if (kind < 0 || kind >= kMaxWarnings || warned_[kind].what) return;
        warned_[kind] = {what, t};
    }

    std::vector<double> probes_;

private:
    std::vector<std::string> probeNames_, probeUnits_, probeMeanings_;
    struct Warned {
        const char* what = nullptr;
        double t = 0;
    };
    Warned warned_[kMaxWarnings];
};

// The steady values of a study: means of a few plant quantities over the
// closing window of each stretch of a run in which the scenario holds still
// (commands and grid state unchanged), one summary line per stretch.
class SegmentLog {
public:
    SegmentLog() = default;
    // window: steps averaged at the end of each stretch; h: step, s.
    SegmentLog(std::vector<std::string> names, int window, double h);
    // A new stretch from t described by `label` (closes the one before).
    void start(double t, std::string label);
    // The quantities of one step (names().size() values).
    void add(const double* values);
    // One line per stretch, the open one up to tEnd.
    std::vector<std::string> lines(double tEnd) const;

private:
    std::string close(double tEnd) const;
    std::vector<std::string> names_;
    int window_ = 1;
    double h_ = 0;
    std::vector<double> ring_;  // window_ rows of names_.size() values
    long count_ = 0;            // steps in the open stretch
    double t0_ = -1;
    std::string label_;
    std::vector<std::string> closed_;
};

// A plant parameter: the scenario's last setting of it, else the table's
// default (NaN for a name the table lacks).
double paramValue(const std::vector<ParamInfo>& table,
                  const std::vector<std::pair<std::string, double>>& settings, const char* name);

// The networks a model can run in; the first is its default. Empty: none.
std::vector<std::string> networksFor(const std::string& model);
// Plant parameters of a network with their defaults, in table order.
const std::vector<ParamInfo>& networkParams(const std::string& network);
// Names of the drive signals a network reads.
std::vector<std::string> networkSignals(const std::string& network);

// Checks one `plant <name> <value>` setting of `network`: "" when the network
// has the parameter and can take the value, else why not (the parameter, its
// range and unit). `warning` is set when the value is possible but unusual.
std::string checkPlantSetting(const std::string& network, const std::string& name, double value,
                              std::string& warning);

// Builds the network a scenario selects for `model`, or nullptr with `error`
// (unknown network or setting). spec.network == "none" gives nullptr and no error.
std::unique_ptr<Network> makeNetwork(const std::string& model, const PlantSpec& spec, double h,
                                     std::string& error);

}  // namespace simhost::plant
