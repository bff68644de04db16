/*
 * Turns a model's operation spec into a judgement of the converter at a step, and keeps the run's
 * list of stops. The constructor binds the spec's conditions to channels once; at() tests them
 * against a step's values, and noteStops() compares the outcome with the step before to open or
 * close a stop. Both rely on state carried between steps, the latches and the last running flag,
 * so one watch must see its steps in time order. rules() words the same logic as text, from the
 * spec alone.
 */
#include <simhost/measure/Operation.h>

#include <algorithm>
#include <cmath>

#include <simhost/Text.h>
#include <simhost/report/RideThroughTable.h>

namespace simhost {

// On false, ref keeps what it held, so callers must look at the result before they use it.
bool resolveOne(const ModelInfo& model, const Scenario& scenario, const std::string& name, ChannelRef& ref) {
    std::vector<ChannelRef> refs;
    std::string bad;
    if (name.empty() || !resolveChannels(model, scenario.plant.network, {name}, refs, bad)) return false;
    ref = refs.front();
    return true;
}

namespace {

// A condition as a reader checks it: "seq_Status SEQ_RUNNING", "Start > 0.5".
std::string conditionText(const OperationSpec::Condition& c, const CodeTables* codes) {
    using Test = OperationSpec::Condition::Test;
    switch (c.test) {
    case Test::AboveHalf: return c.channel + " > 0.5";
    case Test::NonZero: return c.channel + " not 0";
    case Test::OneOf: {
        const StateNames* names = codes ? codes->statesOf(c.channel) : nullptr;
        std::string s;
        for (double v : c.values) s += (s.empty() ? "" : " or ") + stateLabel(names, v);
        return c.channel + " " + s + (c.latched ? " once (latched: on from then to the end of the run)" : "");
    }
    }
    return c.channel;
}

}  // namespace

OperationWatch::OperationWatch(const ModelInfo& model, const Scenario& scenario) : codes_(model.summary.codes) {
    const OperationSpec& op = model.operation;
    using Test = OperationSpec::Condition::Test;
    // A channel the run lacks still yields a Cond, with present false, which holds() takes as met.
    auto cond = [&](const OperationSpec::Condition& c) {
        Cond out;
        out.spec = c;
        out.present = resolveOne(model, scenario, c.channel, out.ref);
        return out;
    };
    runCommand_ = cond(op.runCommand);
    // Only the channel of this condition is used: at() compares its value with readyValue_ instead
    // of applying the AboveHalf test.
    ready_ = cond({op.readyOutput, Test::AboveHalf, {}});
    for (const auto& c : op.running) running_.push_back(cond(c));
    for (const std::string& b : op.bridgeEnables) bridges_.push_back(cond({b, Test::AboveHalf, {}}));
    readyValue_ = op.readyValue;
}

// Static and taking a const Cond, yet it can set the mutable latch, so a call from the const at()
// may change what later steps return.
bool OperationWatch::holds(const Cond& c, const StepView& v) {
    if (!c.present || c.latched) return true;
    const double x = v.value(c.ref);
    bool now = false;
    switch (c.spec.test) {
    case OperationSpec::Condition::Test::AboveHalf: now = x > 0.5; break;
    // NaN compares unequal to 0, so it has to be ruled out here; the other two tests are already
    // false for NaN.
    case OperationSpec::Condition::Test::NonZero: now = x != 0.0 && !std::isnan(x); break;
    case OperationSpec::Condition::Test::OneOf:
        now = std::find(c.spec.values.begin(), c.spec.values.end(), x) != c.spec.values.end();
    }
    c.latched = now && c.spec.latched;
    return now;
}

OperationState OperationWatch::at(const StepView& v) const {
    OperationState s;
    s.runCommand = holds(runCommand_, v);
    s.ready = !ready_.present || v.value(ready_.ref) >= readyValue_;
    // The run command decides only where the model lists no running conditions; otherwise the loop
    // below starts from true and each condition can only turn it false.
    s.running = running_.empty() ? s.runCommand : true;
    for (const Cond& c : running_) s.running = s.running && holds(c, v);
    for (const Cond& c : bridges_) s.blocked = s.blocked || (c.present && !holds(c, v));
    return s;
}

NotCounted OperationWatch::notCounted(const OperationState& s) {
    // The run command is tested first, so a trip with the command off during start-up is put down
    // to the command.
    if (!s.runCommand) return NotCounted::RunCommandOff;
    if (!s.ready) return NotCounted::StartUp;
    return NotCounted::No;
}

std::string OperationWatch::describe(const StepView& v) const {
    std::string s;
    for (const Cond& c : running_) {
        if (!c.present) continue;
        s += (s.empty() ? "" : ", ") + c.ref.name + " " +
             stateLabel(codes_ ? codes_->statesOf(c.ref.name) : nullptr, v.value(c.ref));
    }
    return s.empty() ? "-" : s;
}

double OperationWatch::minRunning(const plant::Network* network) {
    const double f = network ? network->busRating().frequency : 0.0;
    // A missing, zero, negative, NaN or infinite frequency falls back to the default, which keeps
    // the quotient finite and positive. One cycle at 50 Hz gives 0.02 s.
    return ridethrough::kMinRestartCycles / (f > 0 && std::isfinite(f) ? f : ridethrough::kDefaultFrequency);
}

// At most the last stop is open (runningAgain NaN). With a minimum of 0.02 s, a stop at 1.000, a
// run from 1.100 to 1.105 and a lasting run from 1.200 make one stop, running again at 1.200.
void OperationWatch::noteStops(const StepView& v, const OperationState& s, RunReport& r) {
    if (s.running && std::isnan(r.firstRunning)) r.firstRunning = v.t;
    // wasRunning_ is -1 at the first step and the list is empty until a stop, so a converter's
    // first start is not taken for a restart.
    if (s.running && wasRunning_ == 0 && !r.stops.empty() && std::isnan(r.stops.back().runningAgain))
        restartFrom_ = v.t;
    // Running again once it has run long enough; the first step it ran is the restart.
    if (s.running && !std::isnan(restartFrom_) && v.t - restartFrom_ >= minRunning(v.network) - 0.5 * kHostStep) {
        // restartFrom_ is set only while a stop is open, so back() exists here and is that stop.
        r.stops.back().runningAgain = restartFrom_;
        restartFrom_ = NAN;
    }
    if (!s.running && wasRunning_ == 1) {
        if (!std::isnan(restartFrom_)) {
            restartFrom_ = NAN;  // too short a run: the stop goes on
        } else {
            ConverterStop c;
            c.at = v.t, c.runCommand = s.runCommand, c.state = describe(v);
            // Faults are kept as indices into r.faults with their latched flag as of now, so the
            // order of that list must not change afterwards.
            for (std::size_t k = 0; k < r.faults.size(); ++k)
                // A recorded fault the resumed model did not show is active no more.
                if (std::isnan(r.faults[k].cleared) && r.faults[k].shownOnResume)
                    c.faultsActive.push_back({k, r.faults[k].latched});
            r.stops.push_back(std::move(c));
        }
    }
    // Has to come last: the tests above need the value of the previous step.
    wasRunning_ = s.running;
}

std::string OperationWatch::rules(const ModelInfo& model) {
    const OperationSpec& op = model.operation;
    const CodeTables* codes = model.summary.codes;
    std::string running;
    for (const auto& c : op.running) running += (running.empty() ? "" : " and ") + conditionText(c, codes);
    std::string s = "operation (the summary's trips and stops, the ride-through verdict):\n";
    s += "  run command: " + (op.runCommand.channel.empty() ? std::string("none") : conditionText(op.runCommand, codes)) +
         "\n";
    if (!op.readyOutput.empty())
        s += "  start-up over: " + op.readyOutput + " at " +
             stateLabel(codes ? codes->statesOf(op.readyOutput) : nullptr, op.readyValue) + " or above\n";
    // The fallback text mirrors at(), which uses the run command when there are no running
    // conditions; change both together.
    s += "  running: " + (running.empty() ? std::string("while the run command is on") : running) + "\n";
    std::string bridges;
    for (const std::string& b : op.bridgeEnables) bridges += (bridges.empty() ? "" : ", ") + b;
    if (!bridges.empty()) s += "  a bridge is blocked while its enable is 0: " + bridges + "\n";
    if (!op.dcLinkRef.empty()) s += "  DC link " + op.dcLink + " against the controller's reference " + op.dcLinkRef + "\n";
    if (!op.lowVoltageMode.empty() || !op.highVoltageMode.empty())
        s += "  its own ride-through modes (active above 0.5): low voltage " +
             (op.lowVoltageMode.empty() ? std::string("none") : op.lowVoltageMode) + ", high voltage " +
             (op.highVoltageMode.empty() ? std::string("none") : op.highVoltageMode) + "\n";
    s += std::string("  trips that count (\"tripped\", exit 3 with --fail-on-trip): trip-class faults raised while the "
                     "run command is on") +
         (op.readyOutput.empty() ? "" : " and the start-up is over") +
         "; others are listed as not counted. A trip-class fault and a stop of the converter (it leaves its running "
         "state with the run command on) are reported apart.\n";
    // What cuts a ride-through event's before-span and ends the watch of its recoveries.
    std::string points, drives;
    for (const std::string& p : op.setpoints) points += (points.empty() ? "" : ", ") + p;
    // Goes through the networks known for the model's name, not the one a scenario picked, and
    // leaves out those without drive signals.
    for (const std::string& net : plant::networksFor(model.name)) {
        std::string list;
        for (const std::string& d : plant::networkSignals(net)) list += (list.empty() ? "" : ", ") + d;
        if (!list.empty()) drives += (drives.empty() ? "" : "; ") + list + " (network " + net + ")";
    }
    s += "  setpoints: " + (points.empty() ? std::string("none") : points) + "; drive signals: " +
         (drives.empty() ? std::string("none") : drives) +
         " (a change of one cuts a ride-through event's span before it and ends the watch of its recoveries)\n";
    // A restart counts once the converter has run this long.
    s += "  running again after a stop: once it has run " + formatG(ridethrough::kMinRestartCycles, 6) +
         " cycle(s) of the rated frequency (a shorter run is part of the stop)\n";
    return s;
}

}  // namespace simhost
