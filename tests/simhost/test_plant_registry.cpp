// What the registry of networks tells without a library: the messages of the
// plant's ranges, the rated frequency every network can measure, the warnings
// each network gives a scenario (at the line they concern), the networks part
// of the scenario help, the ratings at the point of connection, and that every
// probe a model description names is a probe of one of the model's networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include <simhost/Text.h>
#include <simhost/plant/DfigPlant.h>
#include <simhost/plant/Grid.h>
#include <simhost/plant/MorrowfenPlant.h>
#include <simhost/plant/Network.h>
#include <simhost/plant/TarnveilPlant.h>

namespace {

using simhost::plant::GridEvent;
using simhost::plant::PlantSpec;

constexpr double kH = 50e-6;  // host step, s

PlantSpec spec(const char* network, simhost::plant::Settings settings = {}) {
    PlantSpec s;
    s.network = network;
    s.settings = std::move(settings);
    return s;
}

// A value one ulp beyond its bound reads as itself, never as the bound.
TEST(PlantMessages, ValuesNextToABoundAreShownWithTheDigitsThatTellThemApart) {
    const double above10 = std::nextafter(10.0, 20.0), above100 = std::nextafter(100.0, 200.0);
    struct Case {
        const char* network;
        const char* name;
        double value;
        const char* shown;  // the value as the message must give it
    } cases[] = {
        {"dfig", "generator_R1", above10, "generator_R1 10.000000000000002 is outside its range (0, 10] Ohm"},
        {"svg", "grid_X", above10, "grid_X 10.000000000000002 is outside its range [0, 10] pu"},
        {"cascaded_svg", "cell_C", above100, "cell_C 100.00000000000001 is outside its range (0, 100] F"},
        {"dfig", "generator_PolePairs", std::nextafter(12.0, 13.0), "generator_PolePairs 12.000000000000002 is not"},
    };
    for (const Case& c : cases) {
        std::string warning;
        const std::string why = simhost::plant::checkPlantSetting(c.network, c.name, c.value, warning);
        EXPECT_NE(why.find(c.shown), std::string::npos) << why;
    }
    // The grid events' bounds as well.
    GridEvent level;
    level.level[0] = std::nextafter(2.0, 3.0);
    GridEvent freq;
    freq.kind = GridEvent::Kind::FreqStep;
    freq.value = above100;
    GridEvent jump;
    jump.kind = GridEvent::Kind::Jump;
    jump.value = 180.000001 * simhost::plant::kPi / 180;
    const std::pair<GridEvent, const char*> events[] = {
        {level, "grid level 2.0000000000000004 pu is outside 0..2 pu"},
        {freq, "grid frequency 100.00000000000001 Hz is outside 25..100 Hz"},
        {jump, "phase jump 180.000001 deg is outside -180..180 deg"},
    };
    for (const auto& [e, shown] : events) EXPECT_EQ(simhost::plant::GridSource::check({e}), shown);
}

// Every network refuses a rated frequency below the floor (where a one-cycle
// measurement would need more than 2,000 steps), in its own table.
TEST(PlantRatedFrequency, EveryNetworkRefusesARatedFrequencyBelowTheFloor) {
    for (const simhost::plant::NetworkEntry& e : simhost::plant::networkRegistry()) {
        const simhost::plant::ParamInfo* p = simhost::plant::findParam(e.params(), "grid_FreqRat");
        ASSERT_NE(p, nullptr) << e.name;
        for (double f : {0.0001, 0.001, 1.0, 9.99, 1000.5}) {
            std::string warning;
            const std::string why = simhost::plant::checkPlantSetting(e.name, "grid_FreqRat", f, warning);
            EXPECT_NE(why.find("is outside its range [10, 1000] Hz"), std::string::npos)
                << e.name << " " << f << ": " << why;
            std::string error;
            EXPECT_FALSE(simhost::plant::makeNetwork(e.model, spec(e.name, {{"grid_FreqRat", f}}), kH, error));
        }
        // The floor itself runs, as an unusual value, and the network measures at it.
        std::string warning, error;
        EXPECT_EQ(simhost::plant::checkPlantSetting(e.name, "grid_FreqRat", simhost::plant::kMinRatedFrequency,
                                                    warning),
                  "");
        EXPECT_NE(warning.find("unusual"), std::string::npos) << warning;
        auto net = simhost::plant::makeNetwork(e.model, spec(e.name, {{"grid_FreqRat", 10}}), kH, error);
        ASSERT_TRUE(net) << error;
        EXPECT_EQ(net->busRating().frequency, 10.0) << e.name;
        EXPECT_LE(1 / (net->busRating().frequency * kH), 2000.0);
    }
}

// A control mode far outside the controller's four reaches the label of the
// network's study stretches through a bounded conversion (the sanitizer build
// reports any other).
TEST(TarnveilNetwork, AnyControlModeIsLabelledWithoutAnUnboundedConversion) {
    const simhost::ModelInfo& model = simhost::tarnveilModel();
    const int mode = simhost::channelIndex(model.inputs, "ControlMode");
    const int start = simhost::channelIndex(model.inputs, "Start");
    ASSERT_GE(mode, 0);
    struct Case {
        double value;
        const char* label;
    } cases[] = {{1e10, "mode 1e+10,"}, {-3e9, "mode -3e+09,"}, {1e308, "mode 1e+308,"},
                 {std::numeric_limits<double>::quiet_NaN(), "mode nan,"}, {2, "mode 2 PfCmd"}};
    for (const Case& c : cases) {
        simhost::plant::TarnveilPlant net(spec("svg"), kH);
        std::vector<double> in(model.inputs.size(), 0.0), out(model.outputs.size(), 0.0);
        in[static_cast<size_t>(start)] = 1;
        in[static_cast<size_t>(mode)] = c.value;
        for (int k = 0; k < 3; ++k) {
            net.measure(in.data());
            net.apply(out.data());
            net.advance();
        }
        std::string all;
        for (const auto& stretch : net.steadyValues().stretches) all += stretch.label + "\n";
        EXPECT_NE(all.find(c.label), std::string::npos) << c.value << "\n" << all;
    }
}

// The controller latches its run command the first time Start is exactly 1:
// a stretch after Start falls again is the running one, not "not started",
// and the fall starts no stretch; before that, only an exact 1 starts it.
TEST(TarnveilNetwork, ARunningStretchKeepsItsLabelWhenStartFalls) {
    const simhost::ModelInfo& model = simhost::tarnveilModel();
    const int mode = simhost::channelIndex(model.inputs, "ControlMode");
    const int start = simhost::channelIndex(model.inputs, "Start");
    ASSERT_GE(mode, 0);
    ASSERT_GE(start, 0);
    struct Case {
        std::vector<double> starts;  // Start over the steps, one each
        std::vector<std::string> labels;
    } cases[] = {
        {{0, 1, 1, 0, 0}, {"not started", "mode 1 QCmd 0"}},
        {{0, 0.7, 0, 1, 0}, {"not started", "mode 1 QCmd 0"}},
        {{0.7, 0.7, 0}, {"not started"}},
        {{1, 0, 1, 0}, {"mode 1 QCmd 0"}},
    };
    for (const Case& c : cases) {
        simhost::plant::TarnveilPlant net(spec("svg"), kH);
        std::vector<double> in(model.inputs.size(), 0.0), out(model.outputs.size(), 0.0);
        in[static_cast<size_t>(mode)] = 1;
        for (double v : c.starts) {
            in[static_cast<size_t>(start)] = v;
            net.measure(in.data());
            net.apply(out.data());
            net.advance();
        }
        const auto stretches = net.steadyValues().stretches;
        ASSERT_EQ(stretches.size(), c.labels.size()) << c.labels.front();
        for (size_t i = 0; i < stretches.size(); ++i)
            EXPECT_EQ(stretches[i].label.substr(0, c.labels[i].size()), c.labels[i]) << stretches[i].label;
    }
}

// The warnings a network gives a scenario, through the scenario reader: each
// at the line of what it concerns.
TEST(PlantWarnings, EachNetworkWarnsAtTheLineOfWhatItConcerns) {
    struct Case {
        const char* model;
        const char* text;
        std::vector<std::string> expect;  // each a part of one warning, in line order; empty: none
    } cases[] = {
        {"quellmark", "duration 10\nspeed = const 2100\n",
         {"line 2: warning: speed 2100 rpm is outside the operating range of network dfig, 1000..2000 rpm"}},
        {"quellmark", "duration 10\nspeed = ramp 1 2 1500 900\n", {"line 2: warning: speed 900 rpm is outside"}},
        {"quellmark", "duration 10\nplant generator_PolePairs 3\nspeed = const 1500\n",
         {"line 3: warning: speed 1500 rpm is outside the operating range of network dfig, 666.667..1333.33 rpm"}},
        {"quellmark", "duration 10\nspeed = const 1750\n", {}},
        {"quellmark", "duration 10\nspeed = const 1750\nturbine_torque = const -30000\n",
         {"line 3: warning: turbine_torque drives only the one-mass shaft (plant shaft_mode 1)"}},
        {"quellmark", "duration 10\nplant shaft_mode 1\nspeed = const 1750\nturbine_torque = const -30000\n", {}},
        {"quellmark", "duration 10\nspeed = const 1750\ngrid freq 5 45\n",
         {"line 3: warning: the grid frequency steps from 50 to 45 Hz at once (df -5 Hz, -10 % of the rated 50 Hz): "
          "faster than 4 Hz/s", "natural (DC) stator flux", "at 4 Hz/s: 'grid freq 5 45 ramp 1.25'"}},
        // However it is written: a step of any size, a ramp above the rate
        // (counted from where the event before it leaves the frequency); a
        // ramp at the rate is not warned about. Figures in their short form.
        {"quellmark", "duration 10\nspeed = const 1750\ngrid freq 5 49.4\n",
         {"line 3: warning: the grid frequency steps from 50 to 49.4 Hz at once (df -0.6 Hz, -1.2 % of the rated"}},
        {"quellmark", "duration 10\nspeed = const 1750\ngrid freq 5 44 ramp 0.5\n",
         {"line 3: warning: the grid frequency ramps from 50 to 44 Hz in 0.5 s (12 Hz/s, df -6 Hz, -12 % of the "
          "rated 50 Hz)", "'grid freq 5 44 ramp 1.5'"}},
        {"quellmark", "duration 10\nspeed = const 1750\ngrid freq 5 45 ramp 0.001\n", {"ramps from 50 to 45 Hz"}},
        // A ramp is not a step: what it leaves is small, and the PLL follows
        // it; only a ramp shorter than 1 ms acts as a step.
        {"quellmark", "duration 10\nspeed = const 1750\ngrid freq 5 45 ramp 0.5\n",
         {"on network dfig it leaves a natural (DC) stator flux of at most 0.18 % of rated (f_r |df| / (pi f^3 T), f "
          "the lower frequency; a step: 11.1 %); the controller's PLL (centred one-cycle means of lsc_PllOmegaT2 times "
          "1.0001: the controller takes its 150 µs tick as 1/6666 s, so that it reads 49.995 Hz at 50 Hz) follows it "
          "15.5-18 ms behind", "(at 10 Hz/s: 0.155-0.18 Hz behind at the most, 0.165-0.18 Hz past the end frequency)",
          "the under-frequency alarm (47.25 Hz) acts on the PLL's frequency lagged by 5 s"}},
        {"quellmark", "duration 10\nspeed = const 1750\ngrid freq 5 45 ramp 0.0009\n",
         {"ramps from 50 to 45 Hz in 0.0009 s", "it leaves a natural (DC) stator flux of about df/f of rated"}},
        {"tarnveil", "duration 10\ngrid freq 3 48 ramp 0.2\n",
         {"on network svg the controller's PLL (centred one-cycle means of FrequencyHz) follows it 10.5-11.5 ms behind",
          "(at 10 Hz/s: 0.105-0.115 Hz behind at the most, 0.065-0.115 Hz past the end frequency); at 4 Hz/s"}},
        {"tarnveil", "duration 10\ngrid freq 3 45 ramp 0.5\n",
         {"beyond 47..53 Hz, the limits of the controller's frequency estimate, its PLL slips"}},
        {"morrowfen", "duration 10\ngrid freq 1 48 ramp 0.1\n",
         {"on network cascaded_svg the controller's PLL (centred one-cycle means of FrequencyPu, with the PLL inputs "
          "of its default scenario and its frequency trips (OverFrequencyTripLevel, UnderFrequencyTripLevel) at 60 "
          "and 40 Hz, out of the ramps' way) follows it 18-23 ms behind",
          "(measured on ramps up and down of 1-12.5 Hz/s lasting 0.2-2 s and changing the frequency by at most 2.5 Hz, "
          "at ReactivePowerSetpoint 0.5, 0 and -0.5 pu; at its default scenario's trip levels, 52 and 47.5 Hz, a ramp "
          "that takes its frequency to them trips the converter, and these figures do not hold) (this ramp, 20 Hz/s "
          "over 0.1 s, 2 Hz, is not one of them, and the figures are not scaled to it); at 4 Hz/s"}},
        {"quellmark", "duration 10\nspeed = const 1750\ngrid freq 5 49 ramp 0.25\ngrid freq 6 47 ramp 0.5\n", {}},
        {"quellmark", "duration 10\nspeed = const 1750\ngrid freq 5 47 ramp 2\ngrid freq 8 48 ramp 0.2\n",
         {"line 4: warning: the grid frequency ramps from 47 to 48 Hz in 0.2 s (5 Hz/s"}},
        {"quellmark", "duration 10\nplant grid_FreqRat 60\nspeed = const 2100\ngrid freq 5 58 ramp 0.5\n", {}},
        {"quellmark", "duration 10\nplant grid_FreqRat 60\nspeed = const 2100\ngrid freq 5 59\n",
         {"df -1 Hz, -1.67 % of the rated 60 Hz"}},
        // After the end: not applied, and said so once.
        {"quellmark", "duration 4\nspeed = const 1750\ngrid freq 5 45\n",
         {"line 3: warning: the grid event starts at 5 s, after the end"}},
        {"tarnveil", "duration 10\ngrid freq 3 51\n",
         {"line 2: warning: the grid frequency steps from 50 to 51 Hz at once", "on network svg the controller's PLL"}},
        {"morrowfen", "duration 10\ngrid freq 3 47 ramp 1\ngrid freq 5 50\n",
         {"line 3: warning: the grid frequency steps from 47 to 50 Hz at once", "on network cascaded_svg"}},
    };
    for (const Case& c : cases) {
        const simhost::ModelInfo& model = *simhost::findModel(c.model);
        simhost::Scenario sc;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(c.text, model, sc, error)) << c.text << error;
        std::string all;
        for (const std::string& w : sc.warnings) all += w + "\n";
        if (c.expect.empty()) {
            EXPECT_EQ(sc.warnings.size(), 0u) << all;
        }
        size_t at = 0;
        for (const std::string& part : c.expect) {
            const size_t found = all.find(part, at);
            EXPECT_NE(found, std::string::npos) << c.text << "\nwants: " << part << "\nhas:\n" << all;
            if (found != std::string::npos) at = found;
        }
        // (Inputs the model needs left at 0: another test's.)
        const auto own = std::count_if(sc.warnings.begin(), sc.warnings.end(),
                                       [](const std::string& w) { return w.find("are left at 0") == std::string::npos; });
        if (!c.expect.empty()) {
            EXPECT_EQ(own, 1) << all;
        }
    }
}

// A fast ramp's warning on network dfig names the under-frequency alarm
// only where the ramp goes below its level (47.25 Hz; cleared from 47.5 Hz):
// a ramp to a frequency at or above it never raises it.
TEST(PlantWarnings, AFastRampNamesTheUnderFrequencyAlarmOnlyBelowItsLevel) {
    struct Case {
        double f1;
        bool named;
    } cases[] = {{47.4, false}, {47.25, false}, {47.2, true}, {45, true}, {55, false}};
    for (const Case& c : cases) {
        const std::string text = "duration 10\nspeed = const 1750\ngrid freq 5 " + simhost::formatG(c.f1, 6) +
                                 " ramp 0.2\n";
        simhost::Scenario sc;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(text, *simhost::findModel("quellmark"), sc, error)) << error;
        std::string ramp;
        for (const std::string& w : sc.warnings)
            if (w.find("ramps from 50 to") != std::string::npos) ramp = w;
        ASSERT_FALSE(ramp.empty()) << text;
        EXPECT_EQ(ramp.find("the under-frequency alarm (47.25 Hz) acts on the PLL's frequency lagged by 5 s, so it "
                            "comes seconds after the grid's") != std::string::npos,
                  c.named)
            << ramp;
    }
}

// The natural stator flux the warning gives for a fast ramp bounds what an
// ideal winding (no resistance) driven by the network's own grid source
// keeps during that ramp and after it, at any rated frequency and over the
// whole range of grid frequencies, and lies near it for the ramps a study
// uses; only a ramp of under 1 ms is warned as a step.
TEST(PlantWarnings, TheNaturalFluxOfARampIsWhatAWindingKeepsAtMost) {
    struct Case {
        double rated, f0, f1, ramp;
        bool near;  // a ramp of a few cycles and a few Hz: the bound within 20 % of it
    } cases[] = {
        {50, 50, 45, 0.001, false}, {50, 50, 45, 0.01, true},  {50, 50, 45, 0.1, true},  {50, 50, 45, 0.5, true},
        {50, 50, 44, 0.5, true},    {50, 50, 48, 0.02, true},  {50, 50, 55, 0.2, true},  {50, 50, 47.5, 0.25, true},
        {60, 60, 59, 0.1, true},    {50, 50, 45, 0.005, false}, {10, 25, 100, 1, false}, {1000, 25, 26, 0.1, true},
        {1000, 100, 25, 2, false},  {50, 25, 100, 0.2, false}, {50, 100, 25, 0.05, false}, {10, 100, 98, 0.3, true},
    };
    using cplx = std::complex<double>;
    const double h = 5e-5;
    for (const Case& c : cases) {
        simhost::plant::PlantSpec spec;
        spec.network = "dfig";
        spec.settings = {{"grid_FreqRat", c.rated}};
        simhost::plant::GridEvent ramp;
        ramp.kind = simhost::plant::GridEvent::Kind::FreqRamp;
        ramp.t0 = 0.01, ramp.value = c.f1, ramp.duration = c.ramp;
        spec.grid = {ramp};
        if (c.f0 != c.rated) {
            simhost::plant::GridEvent step;
            step.kind = simhost::plant::GridEvent::Kind::FreqStep;
            step.t0 = 0, step.value = c.f0;
            spec.grid.insert(spec.grid.begin(), step);
        }
        const std::string what = std::to_string(c.rated) + " Hz rated, " + std::to_string(c.f0) + " to " +
                                 std::to_string(c.f1) + " Hz in " + std::to_string(c.ramp) + " s";
        std::string w;
        for (const auto& warning : simhost::plant::DfigPlant::warnTogether(spec, 10))
            if (warning.text.find("ramps from") != std::string::npos) w = warning.text;
        const std::string head = "flux of at most ";
        const size_t at = w.find(head);
        ASSERT_NE(at, std::string::npos) << what << "\n" << w;
        const double warned = std::stod(w.substr(at + head.size())) / 100;
        // Written out, as a share of rated flux reads: "150 %", never "1.5e+02 %".
        EXPECT_EQ(w.substr(at + head.size(), w.find(" %", at) - at - head.size()).find('e'), std::string::npos) << w;
        const double bound = simhost::plant::DfigPlant::rampFluxBound(c.f0, c.f1, c.ramp, c.rated);
        EXPECT_GE(warned, bound) << what << "\n" << w;  // rounded up
        EXPECT_LE(warned, bound * 1.1) << what << "\n" << w;
        // The grid source's voltage space vector, summed step by step as the
        // flux of an ideal winding; its forced part at a frequency w, the sum
        // of the steps before the one at angle theta, is e^(j theta) h / (e^(j w h) - 1).
        simhost::plant::GridSource grid(1, c.rated, 0, h, spec.grid);
        const auto forced = [&](cplx v, double w) { return v * h / (std::exp(cplx(0, w * h)) - 1.0); };
        const double wr = 2 * M_PI * c.rated;
        cplx psi = forced(grid.emf(grid.sample(0)), grid.sample(0).omega);
        const long steps = std::lround((ramp.t0 + c.ramp + 0.05) / h);
        double most = 0;  // per unit of the rated flux 1/w_r, over the ramp and after it
        for (long k = 0; k < steps; ++k) {
            psi += grid.emf(grid.sample(k)) * h;
            grid.advance();
            const simhost::plant::GridSource::Sample s = grid.sample(k + 1);
            most = std::max(most, std::abs(psi - forced(grid.emf(s), s.omega)) * wr);
        }
        EXPECT_LE(most, bound) << what;
        if (c.near) {
            EXPECT_GE(most, 0.8 * bound) << what;
        }
    }
}

// The networks part of `simhost help scenario` comes from the registry: each
// network with its model, its drive signals, every grid line with its ranges
// and what a frequency step does; within 100 columns.
TEST(PlantHelp, TheScenarioHelpOfTheNetworksComesFromTheRegistry) {
    const std::string all = simhost::plant::scenarioHelpNetworks();
    for (const char* part : {"dfig (quellmark)", "svg (tarnveil)", "cascaded_svg (morrowfen)", "speed = <source>",
                             "turbine_torque in N m", "grid dip ", "grid swell ", "levels 1..2 pu", "grid jump ",
                             "-180..180 deg", "grid freq ", "25..100 Hz", "Hz/s (any step, a ramp of df Hz in less than df/4 s) is",
                             "Network dfig warns of a speed outside", "1000..2000 rpm", "10..1000 Hz",
                             "A frequency step on network dfig: ", "A frequency step on network svg: ",
                             "A frequency step on network cascaded_svg: ", "plant <name> <value>"})
        EXPECT_NE(all.find(part), std::string::npos) << part << "\n" << all;
    for (size_t at = 0; at < all.size();) {
        const size_t nl = all.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        EXPECT_LE(nl - at, 100u) << all.substr(at, nl - at);
        at = nl + 1;
    }
    // For one model: its own networks only.
    const std::string tarnveil = simhost::plant::scenarioHelpNetworks("tarnveil");
    EXPECT_NE(tarnveil.find("network svg"), std::string::npos) << tarnveil;
    EXPECT_EQ(tarnveil.find("dfig"), std::string::npos) << tarnveil;
    EXPECT_EQ(tarnveil.find("speed"), std::string::npos) << tarnveil;
}

// Where each network measures the currents it gives the host, and the DC
// voltage it is rated for.
TEST(PlantRatings, EachNetworkSaysWhereItsCurrentsAreAndItsDcRating) {
    struct Case {
        const char* model;
        const char* network;
        simhost::plant::Settings settings;
        const char* measuredAt;
        double dcRated;
    } cases[] = {
        {"quellmark", "dfig", {}, "grid", 1700},
        {"quellmark", "dfig", {{"lsc_VdcRefNom", 1400}}, "grid", 1400},
        {"tarnveil", "svg", {}, "converter", 2.4 * std::sqrt(2.0 / 3.0)},  // in the controller's voltage unit
        {"tarnveil", "svg", {{"dc_Voltage", 2}}, "converter", 2 * std::sqrt(2.0 / 3.0)},
        {"morrowfen", "cascaded_svg", {}, "converter", 780},
        {"morrowfen", "cascaded_svg", {{"cluster_Cells", 39}}, "converter", 31980.0 / 39},
    };
    for (const Case& c : cases) {
        std::string error;
        auto net = simhost::plant::makeNetwork(c.model, spec(c.network, c.settings), kH, error);
        ASSERT_TRUE(net) << error;
        EXPECT_STREQ(net->busRating().measuredAt, c.measuredAt) << c.network;
        EXPECT_DOUBLE_EQ(net->busRating().dcRated, c.dcRated) << c.network;
    }
}

// Every probe that a model's description names (plot panels, what its
// operation reads, the summary's outputs) is a probe of one of its networks.
TEST(PlantProbes, EveryProbeAModelNamesIsInTheRegistryOfItsNetworks) {
    for (const simhost::ModelInfo* m : simhost::allModels()) {
        std::set<std::string> probes;
        for (const std::string& n : simhost::plant::networksFor(m->name))
            for (const simhost::plant::ProbeInfo& p : simhost::plant::findNetwork(n)->probes) probes.insert(p.name);
        std::vector<std::string> named;
        for (const simhost::PanelSpec& p : m->plotPanels)
            named.insert(named.end(), p.channels.begin(), p.channels.end());
        const simhost::OperationSpec& o = m->operation;
        named.push_back(o.runCommand.channel);
        for (const auto& c : o.running) named.push_back(c.channel);
        for (const auto& p : o.peaks) named.insert(named.end(), p.channels.begin(), p.channels.end());
        named.insert(named.end(), o.bridgeEnables.begin(), o.bridgeEnables.end());
        named.insert(named.end(), o.setpoints.begin(), o.setpoints.end());
        for (const std::string& n : {o.readyOutput, o.dcLink, o.dcLinkRef}) named.push_back(n);
        const simhost::SummarySpec& s = m->summary;
        named.insert(named.end(), s.finalOutputs.begin(), s.finalOutputs.end());
        named.insert(named.end(), s.stateOutputs.begin(), s.stateOutputs.end());
        for (const auto& f : s.faultOutputs) named.push_back(f.output);
        int probesNamed = 0;
        for (const std::string& n : named) {
            if (n.empty()) continue;
            const bool channel = simhost::channelIndex(m->outputs, n) >= 0 || simhost::channelIndex(m->inputs, n) >= 0;
            if (channel) continue;
            ++probesNamed;
            EXPECT_TRUE(probes.count(n)) << m->name << ": '" << n
                                         << "' is neither a channel nor a probe of its networks";
        }
        if (!simhost::plant::networksFor(m->name).empty()) {
            EXPECT_GT(probesNamed, 0) << m->name;
        }
    }
}

// The phases at the point of connection are probes of every network (so the
// CSV and `simhost channels` show them): the three voltages and the three
// currents of busPhases, with a unit and a meaning each.
TEST(PlantProbes, EveryNetworkGivesItsBusPhasesAsProbes) {
    const char* const names[6] = {"plant_BusVa", "plant_BusVb", "plant_BusVc",
                                  "plant_BusIa", "plant_BusIb", "plant_BusIc"};
    for (const simhost::plant::NetworkEntry& e : simhost::plant::networkRegistry()) {
        SCOPED_TRACE(e.name);
        PlantSpec s = spec(e.name);
        GridEvent dip;
        dip.t0 = 0.004, dip.duration = 0.01, dip.level[0] = 0.3;  // one phase: the three differ
        s.grid = {dip};
        std::string error;
        auto net = simhost::plant::makeNetwork(e.model, s, kH, error);
        ASSERT_TRUE(net) << error;
        const simhost::ModelInfo& m = *simhost::findModel(e.model);
        std::vector<double> in(m.inputs.size(), 0.0), out(m.outputs.size(), 0.0);
        for (size_t ch = 0; ch < in.size(); ++ch) net->defaultInput(static_cast<int>(ch), in[ch]);
        const std::string model = e.model;
        size_t at[6];
        for (int q = 0; q < 6; ++q) {
            auto it = std::find(net->probeNames().begin(), net->probeNames().end(), names[q]);
            ASSERT_NE(it, net->probeNames().end()) << names[q];
            at[q] = static_cast<size_t>(it - net->probeNames().begin());
            EXPECT_FALSE(net->probeUnits()[at[q]].empty() && model != "tarnveil") << names[q];
            EXPECT_FALSE(net->probeMeanings()[at[q]].empty()) << names[q];
            EXPECT_EQ(std::string(e.probes[at[q]].name), names[q]) << "the registry lists the built network's probes";
        }
        for (int k = 0; k < 300; ++k) {
            net->measure(in.data());
            if (model == "quellmark") {
                out[12] = out[19] = out[7] = 1;  // breaker, main contactor, line bridge
                out[4] = 0.01 * std::sin(0.02 * k);
            } else if (model == "tarnveil") {
                for (int p = 0; p < 3; ++p) out[size_t(p)] = 0.3 * in[15 + size_t(p)];
            } else {
                out[14] = 1;  // run permission; a, c, b just below the bus phases
                out[17] = 0.9 * in[9] / in[5], out[18] = 0.9 * in[11] / in[3], out[19] = 0.9 * in[10] / in[4];
            }
            net->apply(out.data());
            net->advance();
            simhost::plant::BusPhases b;
            ASSERT_TRUE(net->busPhases(b));
            for (int p = 0; p < 3; ++p) {
                ASSERT_EQ(net->probes()[at[p]], b.v[p]) << k;
                ASSERT_EQ(net->probes()[at[3 + p]], b.i[p]) << k;
            }
        }
        EXPECT_NE(net->probes()[at[0]], net->probes()[at[1]]);
        EXPECT_NE(net->probes()[at[3]], 0.0);
    }
}

}  // namespace

namespace {

// Each network's steady values are of the one table of its measured
// quantities the registry shows: every quantity with its value per stretch,
// named and with the unit the help gives, a finite mean of its own sample.
TEST(PlantSteadyQuantities, EveryNetworksSteadyValuesAreThoseOfItsOneTable) {
    for (const simhost::plant::NetworkEntry& e : simhost::plant::networkRegistry()) {
        SCOPED_TRACE(e.name);
        std::string error;
        auto net = simhost::plant::makeNetwork(e.model, spec(e.name), kH, error);
        ASSERT_TRUE(net) << error;
        const simhost::ModelInfo& m = *simhost::findModel(e.model);
        std::vector<double> in(m.inputs.size(), 0.0), out(m.outputs.size(), 0.0);
        for (size_t ch = 0; ch < in.size(); ++ch) net->defaultInput(static_cast<int>(ch), in[ch]);
        for (int k = 0; k < 100; ++k) {
            net->measure(in.data());
            net->apply(out.data());
            net->advance();
        }
        const simhost::plant::SteadyValues v = net->steadyValues();
        ASSERT_EQ(v.names.size(), e.steady.size());
        ASSERT_EQ(v.units.size(), e.steady.size());
        for (size_t q = 0; q < e.steady.size(); ++q) {
            EXPECT_EQ(v.names[q], e.steady[q].name);
            EXPECT_EQ(v.units[q], e.steady[q].unit);
            EXPECT_NE(std::string(e.steady[q].rating), "");
        }
        ASSERT_FALSE(v.stretches.empty());
        ASSERT_EQ(v.stretches[0].values.size(), e.steady.size());
        for (const auto& x : v.stretches[0].values) EXPECT_TRUE(std::isfinite(x.mean));
    }
}

// A log of steady values refuses ratings that are not one per quantity: a
// quantity added to the names alone had been judged against a silent rating
// of 1, and a rating left over had been dropped.
TEST(PlantSteadyQuantities, ALogRefusesRatingsNotOnePerQuantity) {
    struct Case {
        std::vector<std::string> names;
        std::vector<double> rated;
        bool refused;
    } cases[] = {
        {{"Pbus", "Qbus"}, {1e6, 1e6}, false},
        {{"Pbus", "Qbus", "IrMag"}, {1e6, 1e6}, true},
        {{"Pbus"}, {1e6, 1e6}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.size());
        bool refused = false;
        try {
            simhost::plant::SegmentLog log(c.names, c.rated, 1000, kH, 50);
        } catch (const std::invalid_argument&) {
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
    }
}

}  // namespace
