// The stretches of the steady values on every network alone, driven as the
// host drives it (measure, apply, advance) with a set point as a scenario
// gives it: a ramp is one stretch named by where it began and where it went,
// and the stretch after it starts at its end; a step makes a new stretch; a
// step at once after or before a ramp is its own and left out of the ramp's
// words; a ramp that turns back is two, the second from the turn; a grid
// event inside a ramp splits it there, each part named with the grid it had.
// The three networks follow alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/Signal.h>
#include <simhost/models/ModelChannels.h>
#include <simhost/plant/Grid.h>
#include <simhost/plant/Network.h>

namespace {

using simhost::Source;
using simhost::plant::GridEvent;
using simhost::plant::SteadyValues;

constexpr double kH = 5e-5;  // host step, s
constexpr int kSteps = 700;  // the last at 0.03495 s

namespace tIn = simhost::channels::tarnveil::in;
namespace mIn = simhost::channels::morrowfen::in;
namespace qIn = simhost::channels::quellmark::in;

// A network, the inputs that run it and the set point it follows, and how
// its stretches name that set point: before its words and after them.
struct Net {
    const char* network;
    const char* model;
    int run, mode, setPoint;  // input channels; mode -1: none
    double modeValue;
    const char* before;
    const char* after;
};
constexpr Net kNets[] = {
    {"svg", "tarnveil", tIn::Start, tIn::ControlMode, tIn::QCmd, 1, "mode 1 QCmd ", ""},
    {"cascaded_svg", "morrowfen", mIn::RunCommand, mIn::ReactiveControlMode, mIn::ReactivePowerSetpoint, 0,
     "setpoint ", ""},
    {"dfig", "quellmark", qIn::Start, -1, qIn::TorqueCommand, 0, "torque ", " N m, Q 0 var, speed 1750 rpm"},
};

Source pwl(std::vector<double> points) {
    Source s;
    s.kind = Source::Kind::Points;
    s.points = std::move(points);
    return s;
}

// The network's stretches after kSteps steps with the set point `setPoint`
// and the grid events `grid`, the converter left off.
SteadyValues stretches(const Net& n, const Source& setPoint, const std::vector<GridEvent>& grid) {
    simhost::plant::PlantSpec spec;
    spec.network = n.network;
    spec.grid = grid;
    if (std::string(n.network) == "dfig") {
        simhost::ChannelPlan speed;
        speed.source.a = 1750;
        speed.given = true;
        spec.signals.emplace_back("speed", speed);
    }
    std::string error;
    const std::unique_ptr<simhost::plant::Network> net = simhost::plant::makeNetwork(n.model, spec, kH, error);
    EXPECT_TRUE(net) << error;
    if (!net) return {};
    const simhost::ModelInfo& model = *simhost::findModel(n.model);
    std::vector<double> in(model.inputs.size(), 0.0), out(model.outputs.size(), 0.0);
    for (size_t ch = 0; ch < in.size(); ++ch) net->defaultInput(static_cast<int>(ch), in[ch]);
    for (int k = 0; k < kSteps; ++k) {
        in[static_cast<size_t>(n.run)] = 1;
        if (n.mode >= 0) in[static_cast<size_t>(n.mode)] = n.modeValue;
        in[static_cast<size_t>(n.setPoint)] = setPoint.value(static_cast<double>(k) * kH);
        net->measure(in.data());
        net->apply(out.data());
        net->advance();
    }
    return net->steadyValues();
}

GridEvent dip(double t0, double duration, double level) {
    GridEvent e;
    e.t0 = t0, e.duration = duration;
    e.level[0] = e.level[1] = e.level[2] = level;
    return e;
}

struct Stretch {
    double from, to;
    const char* setPoint;  // its words
    const char* grid = "grid 1 pu";
};

void expectStretches(const SteadyValues& v, const Net& n, const std::vector<Stretch>& expected) {
    std::string got;
    for (const SteadyValues::Stretch& s : v.stretches)
        got += std::to_string(s.from) + ".." + std::to_string(s.to) + " " + s.label + "\n";
    ASSERT_EQ(v.stretches.size(), expected.size()) << got;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Stretch& e = expected[i];
        EXPECT_NEAR(v.stretches[i].from, e.from, 1e-9) << i;
        EXPECT_NEAR(v.stretches[i].to, e.to, 1e-9) << i;
        EXPECT_EQ(v.stretches[i].label, n.before + std::string(e.setPoint) + n.after + ", " + e.grid);
    }
}

// Ramps from 0.010025 s (between steps 200 and 201) by -0.004 per step: the
// first step that asks something else is 201 (0.01005 s), and a ramp of 200
// steps reaches its end at step 401 (0.02005 s).
TEST(PlantStretches, ARampIsOneStretchOnEveryNetworkAndTheNextStartsAtItsEnd) {
    struct Case {
        const char* what;
        std::vector<double> points;  // the set point's pwl
        std::vector<GridEvent> grid;
        std::vector<Stretch> expected;
    } cases[] = {
        {"a ramp", {0, 0.3, 0.010025, 0.3, 0.020025, -0.5}, {},
         {{0, 0.01005, "0.3"}, {0.01005, 0.02005, "0.3 -> -0.5"}, {0.02005, 0.03495, "-0.5"}}},
        {"a step, two points at one time", {0, 0.3, 0.010025, 0.3, 0.010025, -0.5}, {},
         {{0, 0.01005, "0.3"}, {0.01005, 0.03495, "-0.5"}}},
        // The ramp reaches -0.5 at step 401; the step to 0 comes at the next one.
        {"a ramp followed at once by a step", {0, 0.3, 0.010025, 0.3, 0.020025, -0.5, 0.020075, -0.5, 0.020075, 0}, {},
         {{0, 0.01005, "0.3"}, {0.01005, 0.0201, "0.3 -> -0.5"}, {0.0201, 0.03495, "0"}}},
        // The step to 0.3 at step 201, the ramp from the next one to step 402.
        {"a step followed at once by a ramp", {0, 0, 0.010025, 0, 0.010025, 0.3, 0.010075, 0.3, 0.020075, -0.5}, {},
         {{0, 0.01005, "0"}, {0.01005, 0.0201, "0.3 -> -0.5"}, {0.0201, 0.03495, "-0.5"}}},
        // The dip's edges at steps 300 and 340: -0.094 and -0.254 asked at the steps before.
        {"a dip inside a ramp", {0, 0.3, 0.010025, 0.3, 0.020025, -0.5}, {dip(0.015, 0.002, 0.5)},
         {{0, 0.01005, "0.3"},
          {0.01005, 0.015, "0.3 -> -0.094"},
          {0.015, 0.017, "-0.094 -> -0.254", "grid 0.5 pu"},
          {0.017, 0.02005, "-0.254 -> -0.5"},
          {0.02005, 0.03495, "-0.5"}}},
        // Down by 0.004 per step to -0.5 at step 400 (0.02 s), at once back up
        // to 0.3 at step 600: two ramps, the second from the turn.
        {"a ramp down and at once back up", {0, 0.3, 0.01, 0.3, 0.02, -0.5, 0.03, 0.3}, {},
         {{0, 0.01005, "0.3"}, {0.01005, 0.02005, "0.3 -> -0.5"}, {0.02005, 0.03, "-0.5 -> 0.3"},
          {0.03, 0.03495, "0.3"}}},
        // From the run's first step: what the first step asked is where it began.
        {"a ramp from the run's first step", {0, 0.3, 0.01, -0.5}, {},
         {{0, 0.01, "0.3 -> -0.5"}, {0.01, 0.03495, "-0.5"}}},
        {"a ramp that ends at the run's last step", {0, 0.3, 0.010025, 0.3, 0.03495, -0.5}, {},
         {{0, 0.01005, "0.3"}, {0.01005, 0.03495, "0.3 -> -0.5"}}},
        {"a ramp still going at the run's end", {0, 0.3, 0.010025, 0.3, 0.050025, -0.5}, {},
         {{0, 0.01005, "0.3"}, {0.01005, 0.03495, "0.3 -> -0.1985"}}},
    };
    for (const Net& n : kNets)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(n.network) + ": " + c.what);
            expectStretches(stretches(n, pwl(c.points), c.grid), n, c.expected);
        }
}

}  // namespace
