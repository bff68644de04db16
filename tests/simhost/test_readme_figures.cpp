// Figures the READMEs give, read from the README text itself and measured
// again on a run: a sentence that names a figure holds the figure the run
// shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/Text.h>
#include <simhost/plant/AcBus.h>
#include <simhost/plant/DfigPlant.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/models/ModelChannels.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>

#include "ClosedLoopRun.h"

namespace {

using testsupport::ClosedLoopRun;

constexpr double kPi = 3.14159265358979323846;

// A README with its line breaks and runs of blanks read as one blank.
std::string readme(const std::string& relative) {
    std::ifstream in(std::string(EMT_SOURCE_DIR) + "/" + relative);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string out;
    for (char c : whole.str()) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// The index of network dfig's probe `name` (the probes' count where it has none).
size_t dfigProbe(const std::string& name) {
    const auto probes = simhost::plant::findNetwork("dfig")->probes;
    for (size_t i = 0; i < probes.size(); ++i)
        if (probes[i].name == name) return i;
    return probes.size();
}

// The `length` characters of a README from `head` on (empty where `head` is not there).
std::string readmeParagraph(const std::string& relative, const std::string& head, size_t length) {
    const std::string whole = readme(relative);
    const size_t at = whole.find(head);
    return at == std::string::npos ? std::string() : whole.substr(at, length);
}

// The number that follows `before` in `text` (NAN where `before` is not there).
double figureAfter(const std::string& text, const std::string& before) {
    const size_t at = text.find(before);
    if (at == std::string::npos) return NAN;
    std::string number = text.substr(at + before.size(), 16);
    // The README writes a minus sign as U+2212.
    if (number.rfind("\xe2\x88\x92", 0) == 0) number = "-" + number.substr(3);
    try {
        return std::stod(number);
    } catch (...) {
        return NAN;
    }
}

// The fundamental of phase a of three references over [t0, t1] after the
// network's three-wire limit (`spread`: the spread standing for V_dc),
// relative to a leg clamp's sine range, half that spread.
template <class Phase>
double fundamentalOfLimited(double t0, double t1, double spread, Phase phase) {
    double re = 0, im = 0;
    long n = 0;
    for (double t = t0; t < t1 - 1e-9; t += simhost::kHostStep, ++n) {
        double m[3];
        phase(t, m);
        simhost::plant::VoltageLimit limit;
        limit.applyThreeWire(m, spread);
        const double a = m[0] - (m[0] + m[1] + m[2]) / 3, th = 2 * kPi * 50 * t;
        re += a * std::cos(th), im += a * std::sin(th);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(n) / (spread / 2);
}

// Tarnveil's converter, limited as a three-wire bridge: its phase voltages
// reach 1.155 times a leg clamp's range undistorted, and at most 1.211 times
// it overmodulated, on sines and on the closed loop at dc_Voltage 1.9.
TEST(ReadmeFigures, TheThreeWireLimitOvermodulatesToItsFundamental) {
    const std::string text = readme("README.md");
    const double linear = figureAfter(text, "which lets its phase voltages reach ");
    const double most = figureAfter(text, "grows more slowly, to at most ");
    const double corner = figureAfter(text, "at every instant (an amplitude of ");
    const double at07 = figureAfter(text, "command of −0.7 pu makes ");
    const double at10 = figureAfter(text, "times and one of −1 pu ");
    ASSERT_FALSE(std::isnan(linear + most + corner + at07 + at10)) << text.substr(text.find("phase voltages reach"), 600);
    EXPECT_NE(text.find("1.155 times the sine range of a leg clamp undistorted"), std::string::npos);
    EXPECT_NE(text.find("with `plant dc_Voltage 1.9` on network svg, a reactive-power command of"), std::string::npos);

    // Sines of amplitude A in the unit of the leg clamp (spread 2 for V_dc).
    const auto sines = [](double amplitude) {
        return [amplitude](double t, double m[3]) {
            for (int p = 0; p < 3; ++p) m[p] = amplitude * std::cos(2 * kPi * 50 * t - 2 * kPi * p / 3);
        };
    };
    const double cycle = 0.02;
    // Up to 1.155: passed whole; just beyond it, clipped.
    const double undistorted = 2 / std::sqrt(3.0);
    EXPECT_NEAR(linear, undistorted, 5e-4);
    EXPECT_NEAR(fundamentalOfLimited(0, cycle, 2, sines(undistorted * 0.9999)), undistorted * 0.9999, 1e-9);
    EXPECT_LT(fundamentalOfLimited(0, cycle, 2, sines(1.2)), 1.2 - 0.01);
    // From the hexagon's corners on, the references are scaled at every
    // instant: the fundamental no longer grows.
    EXPECT_NEAR(corner, 4 / 3.0, 5e-4);
    for (double a : {corner * 1.0001, 2.0, 10.0, 1000.0})
        EXPECT_NEAR(fundamentalOfLimited(0, cycle, 2, sines(a)), most, 5e-4) << a;
    EXPECT_LT(fundamentalOfLimited(0, cycle, 2, sines(corner * 0.97)), most - 1e-3);

    // The closed loop: the controller's references through the network's limit.
    struct Case {
        double qCmd, readme;
    } cases[] = {{-0.7, at07}, {-1.0, at10}};
    for (const Case& c : cases) {
        const std::string scenario = "network svg\nduration 2\nStart = step 0.5 0 1\nControlMode = const 1\nQCmd = const " +
                                     std::to_string(c.qCmd) + "\nplant dc_Voltage 1.9\n";
        ClosedLoopRun r("tarnveil", scenario);
        ASSERT_TRUE(r.ok()) << r.error();
        double km = NAN;
        for (const std::string& line : r.report().networkLines)
            if (line.find("modulation unit ") != std::string::npos) km = figureAfter(line, "modulation unit ");
        ASSERT_GT(km, 0) << scenario;
        const double vdc = 1.9 * std::sqrt(2.0 / 3.0);  // dc_Voltage is per unit of the rated phase peak
        const double f = fundamentalOfLimited(1.8, 2.0, vdc / km, [&](double t, double m[3]) {
            m[0] = r.at(t, "ModulationA"), m[1] = r.at(t, "ModulationB"), m[2] = r.at(t, "ModulationC");
        });
        EXPECT_NEAR(f, c.readme, 0.002) << scenario;
        EXPECT_LE(f, most + 5e-4) << scenario;
    }
}

// At its voltage limit with a command of -1 pu the svg converter is out of
// control: the README's current, active and reactive power are the run's
// steady values, and the summary names the stretch beyond the rated current;
// at -0.7 pu, overmodulated too but within its rating, it does not.
TEST(ReadmeFigures, AtItsVoltageLimitTheSvgConverterLeavesItsCurrentOutOfControl) {
    const std::string text = readme("README.md");
    const std::string carries = "cannot drive the current its controller asks for, so it carries ";
    const double current = figureAfter(text, carries);
    const double times = figureAfter(text, carries + simhost::formatG(current, 6) + " pu (");
    const double active = figureAfter(text, "rated peak), draws ");
    const double dcSide = figureAfter(text, "of which its stiff DC side receives ");
    const double reactive = figureAfter(text, "voltage would rise), and absorbs ");
    ASSERT_FALSE(std::isnan(current + times + active + dcSide + reactive)) << text.substr(text.find("At −1 pu the"), 500);
    EXPECT_NEAR(times, current / std::sqrt(2.0), 0.005);
    const std::string said = "at its voltage limit with its current beyond its rated peak";
    EXPECT_NE(text.find("the summary names such a stretch (\"" + said + "\")"), std::string::npos);
    for (double q : {-1.0, -0.7}) {
        ClosedLoopRun r("tarnveil", "network svg\nduration 2\nStart = step 0.5 0 1\nControlMode = const 1\nQCmd = const " +
                                        std::to_string(q) + "\nplant dc_Voltage 1.9\n");
        ASSERT_TRUE(r.ok()) << r.error();
        const simhost::plant::SteadyValues& v = r.report().steady;
        ASSERT_FALSE(v.stretches.empty());
        const auto mean = [&](const char* name) -> double {
            for (size_t i = 0; i < v.names.size() && i < v.stretches.back().values.size(); ++i)
                if (v.names[i] == name) return v.stretches.back().values[i].mean;
            return NAN;
        };
        std::string lines;
        for (const std::string& l : r.report().networkLines) lines += l + "\n";
        if (q == -1.0) {
            EXPECT_NEAR(mean("ConvI"), current, 0.005);
            EXPECT_NEAR(mean("ConvP"), active, 5e-4);
            // The DC side's share of it, over the same 50 ms.
            EXPECT_NEAR(r.mean(1.95, 2.0, "plant_Pdc"), dcSide, 5e-4);
            EXPECT_GT(active - dcSide, 2e-3);
            EXPECT_NEAR(mean("ConvQ"), reactive, 5e-4);
            EXPECT_NE(lines.find("converter " + said + " (1.414 pu)"), std::string::npos) << lines;
        } else {
            EXPECT_LT(r.max(1.0, 2.0, "plant_ConvI"), std::sqrt(2.0));
            EXPECT_EQ(lines.find(said), std::string::npos) << lines;
            EXPECT_NE(lines.find("converter at its voltage limit (line voltages up to 1 x V_dc"), std::string::npos) << lines;
        }
    }
}

// One base per word: Tarnveil's channels are per unit of the rated rms
// current (a magnitude reads 1.414 at rating), the ride-through entry's pu of
// the rated phase peak. The entry's text names the second base where the
// value's unit is the first, and the study's cell is in the channels' pu: the
// largest plant_ConvI of the event's span.
TEST(PerUnitBases, TarnveilsPeakReadsInItsChannelsPuAndNamesTheOther) {
    const std::string scenario =
        "network svg\nduration 2.6\nStart = step 0.5 0 1\nControlMode = const 1\nQCmd = const 0.3\n"
        "grid dip 2 0.15 0.5\n";
    ClosedLoopRun r("tarnveil", scenario);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r.report().rideThrough.size(), 1u);
    const simhost::RideThroughEntry& e = r.report().rideThrough[0];
    ASSERT_GE(e.peaks.size(), 1u);
    const simhost::RideThroughPeak& p = e.peaks[0];
    EXPECT_EQ(p.unit, "pu of rated rms");
    ASSERT_TRUE(std::isfinite(p.value));
    EXPECT_NEAR(p.base, std::sqrt(2.0), 1e-9);
    EXPECT_GT(p.value, 1.0);  // near the 1.414 of rated current
    const std::string text = simhost::formatRideThroughText(r.report());
    const std::string head = "converter current: space vector ";
    ASSERT_NE(text.find(head), std::string::npos) << text;
    const std::string line = text.substr(text.find(head), text.find('\n', text.find(head)) - text.find(head));
    EXPECT_NEAR(figureAfter(line, head), p.value, 1e-4 * p.value) << line;
    const double named = figureAfter(line, "pu of rated rms (");
    EXPECT_NEAR(named, p.value / std::sqrt(2.0), 1e-3) << line;
    EXPECT_NE(line.find(" pu of rated rms (" + simhost::formatG(named, 4) + " pu of the rated phase peak)"),
              std::string::npos)
        << line;
    // The study's cell: the channels' own pu.
    const simhost::ModelInfo& model = *simhost::findModel("tarnveil");
    const std::vector<std::string> cells = simhost::rideThroughCells(model, e);
    const std::vector<simhost::FigureColumn> columns = simhost::rideThroughColumns(model);
    ASSERT_EQ(cells.size(), columns.size());
    size_t at = columns.size();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].head == "converter_peak_pu") at = i;
    ASSERT_LT(at, columns.size());
    EXPECT_EQ(cells[at], simhost::formatF(p.value, 3));
    EXPECT_NEAR(p.value, r.max(e.t0, e.t1 + 0.05, "plant_ConvI"), 0.05 * p.value);
}

// The svg network's absorbed reactive power pulls the bus down: the figures
// of a command of 0.50 pu, and the hunting that a command of 0.51 pu starts.
TEST(ReadmeFigures, AnAbsorbingCommandPullsTheSvgBusDown) {
    const std::string text = readme("README.md");
    const double command = figureAfter(text, "in reactive-power mode (`ControlMode` 1) a command of ");
    const double absorbed = figureAfter(text, "pu absorbed, which the converter meets with ");
    const double bus = figureAfter(text, "pu, holds the bus at ");
    const double hunting = figureAfter(text, "pu, and from a command of about ");
    ASSERT_FALSE(std::isnan(command + absorbed + bus + hunting));
    const auto run = [](double q) {
        return ClosedLoopRun("tarnveil", "network svg\nduration 2\nStart = step 0.5 0 1\nControlMode = const 1\n"
                                         "QCmd = const " + std::to_string(q) + "\n");
    };
    const ClosedLoopRun held = run(command);
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_NEAR(held.mean(1.95, 2.0, "plant_ConvQ"), absorbed, 5e-4);
    EXPECT_NEAR(held.mean(1.95, 2.0, "plant_BusV"), bus, 5e-4);
    EXPECT_EQ(held.max(1.0, 2.0, "LvActive"), 0);
    const ClosedLoopRun hunts = run(hunting);
    ASSERT_TRUE(hunts.ok()) << hunts.error();
    EXPECT_LT(hunts.min(1.5, 2.0, "plant_BusV"), 0.9);
    EXPECT_EQ(hunts.max(1.5, 2.0, "LvActive"), 1);
}

// Tarnveil's reference band holds the level the override's ramp back left,
// after a dip as after a swell: the figures of simhost's README, and the
// commands outside the band (or a band of 0) that return at once.
TEST(ReadmeFigures, TarnveilsBandHoldsTheRecoveryLevelAfterADipAsAfterASwell) {
    const std::string text = readme("simhost/README.md");
    const double held = figureAfter(text, "so a command of 0 after either holds that level, ");
    const double bus = figureAfter(text, "to the end of the run, the bus at ");
    const double dip = figureAfter(text, "pu: after a ");
    const double swell = figureAfter(text, "pu dip as after a ");
    ASSERT_FALSE(std::isnan(held + bus + dip + swell)) << text.substr(text.find("Reading the figures"), 1800);
    struct Case {
        std::string event, extra;
        double q;
        bool holds;
    };
    const std::string d = "grid dip 1.5 0.15 " + simhost::formatG(dip, 6), s = "grid swell 1.5 0.15 " + simhost::formatG(swell, 6);
    const Case cases[] = {
        {d, "", 0, true},        {s, "", 0, true},       {d, "param 20 0\n", 0, false}, {s, "param 20 0\n", 0, false},
        {s, "", -0.05, false},   {s, "", 0.1, false},   {d, "", -0.05, false},
    };
    for (const Case& c : cases) {
        const std::string scenario = "network svg\nduration 3\nStart = step 0.5 0 1\nControlMode = const 1\nQCmd = const " +
                                     simhost::formatG(c.q, 6) + "\n" + c.event + "\n" + c.extra;
        ClosedLoopRun r("tarnveil", scenario);
        ASSERT_TRUE(r.ok()) << r.error();
        const double q = r.mean(2.95, 3.0, "plant_ConvQ"), v = r.mean(2.95, 3.0, "plant_BusV");
        if (c.holds) {
            EXPECT_NEAR(q, held, 5e-4) << scenario;
            EXPECT_NEAR(v, bus, 5e-4) << scenario;
        } else {
            // Back at the command: within 0.04 pu of it (0.033 + 0.997 QCmd for a fresh one).
            EXPECT_NEAR(q, 0.033 + 0.997 * c.q, 0.04) << scenario;
        }
    }
}

// The channel table's g_FaultNumber: 0 until the controller initialises,
// then the last accepted fault, and 2 once a fault is withdrawn.
TEST(ReadmeFigures, TheFaultNumberChannelReadsAsItsTableSays) {
    std::string meaning;
    for (const simhost::ChannelInfo& c : simhost::quellmarkOutputChannels())
        if (c.name == "g_FaultNumber") meaning = c.meaning;
    const double quiet = figureAfter(meaning, "0 for the first ");
    ASSERT_EQ(quiet, 16) << meaning;
    EXPECT_NE(meaning.find("number of the last accepted fault; 2 once a fault is withdrawn or reset"),
              std::string::npos);
    ClosedLoopRun r("quellmark", simhost::quellmarkModel().defaultScenario, 0.2);
    ASSERT_TRUE(r.ok()) << r.error();
    for (int k = 1; k <= 16; ++k) EXPECT_EQ(r.at(k * simhost::kHostStep, "g_FaultNumber"), 0) << k;
    // The first fault the start-up raises, then its withdrawal.
    EXPECT_EQ(r.at(17 * simhost::kHostStep, "g_FaultNumber"), 17);  // Fault_GridSeqNotInited
    const double back = r.first(17 * simhost::kHostStep, 0.2, "g_FaultNumber", [](double v) { return v != 17; });
    ASSERT_FALSE(std::isnan(back));
    EXPECT_EQ(r.at(back, "g_FaultNumber"), 2);
}

// After a 150 ms dip to 0 pu at rated torque the natural flux, and with it
// the line current's DC, decays with the time constants the Quellmark README
// gives: about 44 s over the first 5 s, 140 s from about 8 s after the dip.
TEST(ReadmeFigures, TheNaturalFluxOfADeepDipDecaysAsTheQuellmarkReadmeSays) {
    const std::string text = readmeParagraph("quellmark/README.md", "**DC in the line currents after a deep dip.**", 1200);
    ASSERT_FALSE(text.empty());
    const double first = figureAfter(text, "with a time constant of about ");
    const double firstSpan = figureAfter(text, "s over the first ");
    const double from = figureAfter(text, "then, from about ");
    const double later = figureAfter(text, "s after it, of ");
    ASSERT_FALSE(std::isnan(first + firstSpan + from + later)) << text;
    EXPECT_NE(text.find("0 pu dip (150 ms at rated torque and 1750 rpm, the converter running on)"), std::string::npos);
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    const std::string scenario =
        "network dfig\nduration 40\nplant encoder_offset 0\nspeed = const 1750\nStart = const 1\n"
        "TorqueCommand = pwl 3.5 0 3.5 19099 5 19099 5 38197\nQPowerCommand = step 7 0 1e6\n"
        "grid dip 8 0.15 0\n";
    simhost::Scenario sc;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario(scenario, model, sc, error)) << error;
    // The phase currents' means over each whole second (50 grid cycles).
    const int a = simhost::channelIndex(model.inputs, "LineCurA"), b = simhost::channelIndex(model.inputs, "LineCurB");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    std::vector<double> sumA(40, 0.0), sumB(40, 0.0), count(40, 0.0);
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(model.libraryFile);
    options.observers.push_back([&](const simhost::StepView& v) {
        const long second = (v.step - 1) / 20000;
        if (second >= 40) return;
        sumA[second] += v.inputs[a], sumB[second] += v.inputs[b], count[second] += 1;
    });
    simhost::RunReport report;
    ASSERT_TRUE(simhost::runScenario(model, sc, options, report, error)) << error;
    const auto dc = [&](int s) {
        const double ia = sumA[s] / count[s], ib = sumB[s] / count[s];
        return std::hypot(ia, (ia + 2 * ib) / std::sqrt(3.0));
    };
    const auto tau = [&](int s0, int s1) { return (s1 - s0) / std::log(dc(s0) / dc(s1)); };
    const int dipEnd = 8;  // s, the second the dip ends in
    const int s0 = dipEnd + 1, s1 = s0 + static_cast<int>(firstSpan);
    EXPECT_NEAR(tau(s0, s1), first, 0.05 * first);
    for (int s = dipEnd + static_cast<int>(from); s + 5 < 40; s += 5) EXPECT_NEAR(tau(s, s + 5), later, 0.03 * later) << s;
    // Slower and slower until then, no faster again.
    EXPECT_LT(tau(s0, s1), tau(s1, dipEnd + static_cast<int>(from)));
}

// The Quellmark README's 0.625 s dip to 0 pu from 8 s: with the default
// study's 1 Mvar command nothing trips; at QPowerCommand 0 the stop comes
// later, the stator opens after the grid is back, and the rotor current that
// magnetises the open stator trips its over-voltage at the time given.
TEST(ReadmeFigures, TheDeepDipsTripDependsOnTheReactiveCommandAsTheQuellmarkReadmeSays) {
    const std::string text = readmeParagraph("quellmark/README.md", "**Generator stop in a long dip to 0 pu.**", 1500);
    ASSERT_FALSE(text.empty());
    ASSERT_NE(text.find("in the default study with a 0.625 s dip from 8 s, its 1 Mvar command in force, nothing trips"),
              std::string::npos)
        << text;
    const double stop = figureAfter(text, "the same dip stops the generator side later, at ");
    const double back = figureAfter(text, "s, the grid returns at ");
    const double opens = figureAfter(text, "before the stator contactor has opened (");
    const double trip = figureAfter(text, "`Fault_StatorVacOverVoltageTrip (45)` trips at ");
    const double current = figureAfter(text, "the rotor current the loop still holds, about ");
    const std::string volts = "magnetises the open stator to about ";
    ASSERT_NE(text.find(volts), std::string::npos) << text;
    const double voltage = std::stod(text.substr(text.find(volts) + volts.size(), 5).erase(1, 1));  // "1,350"
    ASSERT_FALSE(std::isnan(stop + back + opens + trip + current)) << text;
    EXPECT_NEAR(back, 8.625, 1e-9);
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    std::string base = model.defaultScenario;
    const std::string dip = "grid dip 9 0.15 0.5", q = "QPowerCommand = step 7 0 1e6", length = "duration 15";
    for (const std::string& part : {dip, q, length}) ASSERT_NE(base.find(part), std::string::npos) << part;
    base.replace(base.find(dip), dip.size(), "grid dip 8 0.625 0.0");
    base.replace(base.find(length), length.size(), "duration 8.8");
    const auto probes = simhost::plant::findNetwork("dfig")->probes;
    const size_t contactor = dfigProbe("plant_StatorContactor"), ir = dfigProbe("plant_IrMag"), vs = dfigProbe("plant_VsMag");
    ASSERT_LT(std::max({contactor, ir, vs}), probes.size());
    for (const double command : {1e6, 0.0}) {
        std::string scenario = base;
        if (command == 0) scenario.replace(scenario.find(q), q.size(), "QPowerCommand = const 0");
        double opened = NAN, irSum = 0, vsSum = 0;
        long n = 0;
        simhost::RunReport report;
        testsupport::runClosedLoop(model, scenario, report, [&](const simhost::Scenario&, simhost::RunOptions& o) {
            o.observers.push_back([&](const simhost::StepView& v) {
                if (v.t < 8.5 || v.probes.size() < probes.size()) return;
                if (std::isnan(opened) && v.probes[contactor] == 0) opened = v.t;
                // The open stator over the 25 ms before the trip.
                if (v.t > trip - 0.025 && v.t <= trip) irSum += v.probes[ir], vsSum += v.probes[vs], ++n;
            });
        });
        const simhost::FaultRecord* f45 = nullptr;
        for (const simhost::FaultRecord& f : report.faults)
            if (f.name == "Fault_StatorVacOverVoltageTrip") f45 = &f;
        double stopped = NAN;
        for (const simhost::ConverterStop& c : report.stops)
            if (c.runCommand && c.at > 8 && std::isnan(stopped)) stopped = c.at;
        if (command != 0) {
            EXPECT_EQ(f45, nullptr) << "1 Mvar";
            EXPECT_LT(stopped, stop);
            continue;
        }
        ASSERT_NE(f45, nullptr);
        EXPECT_NEAR(f45->raised, trip, 1e-3);
        EXPECT_TRUE(f45->counted());
        EXPECT_NEAR(stopped, stop, 1e-3);
        EXPECT_NEAR(opened, opens, 1e-3);
        EXPECT_GT(opened, back);
        ASSERT_GT(n, 0);
        EXPECT_NEAR(irSum / double(n), current, 0.05 * current);
        EXPECT_NEAR(vsSum / double(n), voltage, 0.05 * voltage);
    }
}

// The knife-edge of that paragraph: the rotor current's first peak after the
// grid returns before the stator has opened, and the dips a few milliseconds
// shorter that trip fault 45 at 1 Mvar and do not at QPowerCommand 0.
TEST(ReadmeFigures, TheDeepDipsTripIsAKnifeEdgeAsTheQuellmarkReadmeSays) {
    const std::string text = readmeParagraph("quellmark/README.md", "That is a knife-edge, not a margin:", 600);
    ASSERT_FALSE(text.empty());
    const double peak = figureAfter(text, "the rotor current first reaches ");
    const double tripAt = figureAfter(text, "a 0.60 s dip trips it too (at ");
    ASSERT_NE(text.find("and at `QPowerCommand` 0 a 0.615 s one does not"), std::string::npos) << text;
    ASSERT_FALSE(std::isnan(peak + tripAt)) << text;
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    const std::string dip = "grid dip 9 0.15 0.5", q = "QPowerCommand = step 7 0 1e6", length = "duration 15";
    const size_t ir = dfigProbe("plant_IrMag");
    ASSERT_LT(ir, simhost::plant::findNetwork("dfig")->probes.size());
    struct Case {
        double command, length;
        bool trips;
        bool peak;  // the rotor current's peak after the return is the README's
    } cases[] = {{1e6, 0.60, true, false}, {0, 0.615, false, false}, {0, 0.625, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " var, " + std::to_string(c.length) + " s");
        std::string scenario = model.defaultScenario;
        for (const std::string& part : {dip, q, length}) ASSERT_NE(scenario.find(part), std::string::npos) << part;
        scenario.replace(scenario.find(dip), dip.size(), "grid dip 8 " + simhost::formatG(c.length, 6) + " 0.0");
        scenario.replace(scenario.find(length), length.size(), "duration 8.8");
        if (c.command == 0) scenario.replace(scenario.find(q), q.size(), "QPowerCommand = const 0");
        double most = 0;
        simhost::RunReport report;
        testsupport::runClosedLoop(model, scenario, report, [&](const simhost::Scenario&, simhost::RunOptions& o) {
            o.observers.push_back([&](const simhost::StepView& v) {
                if (v.t > 8 + c.length && v.t < 8 + c.length + 0.03 && ir < v.probes.size())
                    most = std::max(most, v.probes[ir]);
            });
        });
        const simhost::FaultRecord* f45 = nullptr;
        for (const simhost::FaultRecord& f : report.faults)
            if (f.name == "Fault_StatorVacOverVoltageTrip") f45 = &f;
        EXPECT_EQ(f45 != nullptr, c.trips);
        if (c.trips && c.command != 0) {
            ASSERT_NE(f45, nullptr);
            EXPECT_NEAR(f45->raised, tripAt, 1e-3);
        }
        if (c.peak) {
            EXPECT_NEAR(most / 1e3, peak, 0.01);
        }
        EXPECT_GT(most, 4000);  // every one of them: the grid is back before the stator opens
    }
}

// The two edges of fault 45 that paragraph names, at 1 Mvar: a return
// between the stop and the stator contactor's opening trips it or not as the
// return's phase in the grid cycle turns (dips 20 ms apart alike, 5 ms apart
// not), none in the last stretch before the opening that the README gives,
// none after the opening; the opening comes the README's 78-78.5 ms after the stop.
TEST(ReadmeFigures, FaultFortyFivesEdgesAreTheQuellmarkReadmes) {
    const std::string text = readmeParagraph("quellmark/README.md", "Its two edges: a grid that", 900);
    ASSERT_FALSE(text.empty());
    const std::string opening = "returns after the stator contactor has opened (78-78.5 ms after the stop) trips nothing";
    ASSERT_NE(text.find(opening), std::string::npos) << text;
    ASSERT_NE(text.find("at about one return in two as the return's phase in the grid cycle turns"), std::string::npos)
        << text;
    const double last = figureAfter(text, "but never in the last ");
    ASSERT_FALSE(std::isnan(last)) << text;
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    const std::string dip = "grid dip 9 0.15 0.5", length = "duration 15";
    const size_t contactor = dfigProbe("plant_StatorContactor");
    ASSERT_LT(contactor, simhost::plant::findNetwork("dfig")->probes.size());
    struct Case {
        double length;  // s, of the dip from 8 s
        bool trips;
    } cases[] = {{0.555, false}, {0.560, true}, {0.575, false}, {0.580, true}, {0.610, false}, {0.625, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " s");
        std::string scenario = model.defaultScenario;
        for (const std::string& part : {dip, length}) ASSERT_NE(scenario.find(part), std::string::npos) << part;
        scenario.replace(scenario.find(dip), dip.size(), "grid dip 8 " + simhost::formatG(c.length, 6) + " 0.0");
        scenario.replace(scenario.find(length), length.size(), "duration 8.85");
        double opened = NAN;
        simhost::RunReport report;
        testsupport::runClosedLoop(model, scenario, report, [&](const simhost::Scenario&, simhost::RunOptions& o) {
            o.observers.push_back([&](const simhost::StepView& v) {
                if (v.t > 8.3 && std::isnan(opened) && contactor < v.probes.size() && v.probes[contactor] == 0)
                    opened = v.t;
            });
        });
        bool tripped = false;
        for (const simhost::FaultRecord& f : report.faults) tripped = tripped || f.name == "Fault_StatorVacOverVoltageTrip";
        double stopped = NAN;
        for (const simhost::ConverterStop& s : report.stops)
            if (s.at > 8 && std::isnan(stopped)) stopped = s.at;
        ASSERT_FALSE(std::isnan(stopped + opened));
        const double back = 8 + c.length;
        EXPECT_GE(opened - stopped, 0.078 - 1e-4);
        EXPECT_LE(opened - stopped, 0.0785 + 1e-4);
        EXPECT_GT(back, stopped);
        EXPECT_EQ(tripped, c.trips);
        if (back >= opened || opened - back < last * 1e-3) {
            EXPECT_FALSE(tripped);  // the two edges
        }
    }
}

// The README's bound of the natural flux that a fast frequency ramp leaves
// is the formula the warning computes and the scenario help quotes, and its
// example is that formula's figure, rounded up as a bound is.
TEST(ReadmeFigures, AFastFrequencyRampsFluxBoundIsTheWarningsFormula) {
    const std::string text = readme("README.md");
    const std::string formula = "at most f_r |df| / (π f³ T) of rated, f the lower of its two frequencies and f_r the "
                                "rated one, and never more than a step's f_r |1/f1 − 1/f0| (";
    ASSERT_NE(text.find(formula), std::string::npos);
    const double figure = figureAfter(text, formula);
    ASSERT_FALSE(std::isnan(figure));
    const std::string example = simhost::formatG(figure, 6) + " % for 50 to 45 Hz in 0.5 s)";
    EXPECT_NE(text.find(formula + example), std::string::npos);
    const double bound = 100 * simhost::plant::DfigPlant::rampFluxBound(50, 45, 0.5, 50);
    EXPECT_GE(figure, bound);
    EXPECT_LT(figure, bound + 0.01);  // two digits, rounded up
    const std::string help = simhost::plant::DfigPlant::rampHelp();
    EXPECT_NE(help.find("at most f_r |df| / (pi f^3 T) of rated"), std::string::npos) << help;
    EXPECT_NE(help.find(example), std::string::npos) << help;
    simhost::Scenario sc;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario("network dfig\nduration 10\nspeed = const 1750\ngrid freq 5 45 ramp 0.5\n",
                                       simhost::quellmarkModel(), sc, error))
        << error;
    std::string warned;
    for (const std::string& w : sc.warnings)
        if (w.find("natural (DC) stator flux of at most ") != std::string::npos) warned = w;
    ASSERT_FALSE(warned.empty());
    EXPECT_EQ(figureAfter(warned, "natural (DC) stator flux of at most "), figure) << warned;
    EXPECT_NE(warned.find("% of rated (f_r |df| / (pi f^3 T), f the lower frequency;"), std::string::npos) << warned;
}

}  // namespace

// The simhost README's stator closing on network dfig: at each speed (and
// initial rotor angle) it names, the largest stator current of the closing
// and whether Fault_StatorCTError is raised; the stator EMF's mismatch with
// the grid at the step before the closing, within the README's ranges, and
// the inrush rising with it.
TEST(ReadmeFigures, TheStatorClosingDependsOnSpeedAndRotorAngleAsTheSimhostReadmeSays) {
    const std::string text = readme("simhost/README.md");
    const size_t at = text.find("so a speed sweep with fixed angles samples it: with the default angles, ");
    ASSERT_NE(at, std::string::npos);
    const std::string para = text.substr(at, 700);
    const double lo = figureAfter(para, "rpm close with ");
    const double hi = figureAfter(para, "rpm close with " + simhost::formatG(lo, 6) + " to ");
    const double quiet1750 = figureAfter(para, "1750 and 1817.65 rpm close with ");
    const double quiet1817 = figureAfter(para, "close with " + simhost::formatG(quiet1750, 6) + " and ");
    const double angled = figureAfter(para, "`plant rotor_angle0 2.5` closes with ");
    ASSERT_FALSE(std::isnan(lo + hi + quiet1750 + quiet1817 + angled)) << para;
    ASSERT_NE(para.find("1764.7, 1782.35, 1800 and 1835.3"), std::string::npos) << para;
    ASSERT_NE(para.find("raise `Fault_StatorCTError (47)`"), std::string::npos) << para;
    // The mechanism, before the sweep.
    const size_t from = text.find("dfig the stator contactor closes about 0.1 s after");
    ASSERT_NE(from, std::string::npos);
    const std::string mechanism = text.substr(from, at - from);
    ASSERT_NE(mechanism.find("forces the synchronisation's tolerances to 400 V and 0.2 rad"), std::string::npos);
    const double ratioLo = figureAfter(mechanism, "the EMF stands at "),
                 ratioHi = figureAfter(mechanism, "the EMF stands at " + simhost::formatG(ratioLo, 6) + " to "),
                 dvLo = figureAfter(mechanism, "|ΔV| at "),
                 dvHi = figureAfter(mechanism, "|ΔV| at " + simhost::formatG(dvLo, 6) + " to "),
                 lead = figureAfter(mechanism, "at 1835.3 rpm the EMF also leads by "),
                 lag = figureAfter(mechanism, "elsewhere it lags by at most "),
                 beyond = figureAfter(mechanism, "at 1790 rpm the EMF stands at ");
    ASSERT_FALSE(std::isnan(ratioLo + ratioHi + dvLo + dvHi + lead + lag + beyond)) << mechanism;
    // The ranges are those of the sweep's closings, which the words name.
    ASSERT_NE(mechanism.find("at the closings of the sweep below (its six speeds with the default angles, and 1750 rpm "
                             "with `plant rotor_angle0 2.5`) the EMF stands at "),
              std::string::npos)
        << mechanism;
    ASSERT_NE(para.find("closes with 6.94 kA and raises it too; the inrush rises with |ΔV|"), std::string::npos) << para;
    const auto probes = simhost::plant::findNetwork("dfig")->probes;
    const size_t is = dfigProbe("plant_IsMag"), closed = dfigProbe("plant_StatorContactor"), vs = dfigProbe("plant_VsMag"),
                 angle = dfigProbe("plant_VsAngle"), va = dfigProbe("plant_BusVa"), vb = dfigProbe("plant_BusVb"),
                 vc = dfigProbe("plant_BusVc");
    ASSERT_LT(std::max({is, closed, vs, angle, va, vb, vc}), probes.size());
    std::vector<std::pair<double, double>> inrush;  // (|ΔV| / |V_bus|, peak)
    struct Case {
        double speed, angle;
        bool raises;
        bool swept = true;  // one of the sweep's closings; else a speed the words give beyond its range
    } cases[] = {{1764.7, 0, true}, {1782.35, 0, true}, {1800, 0, true}, {1835.3, 0, true},
                 {1750, 0, false},  {1817.65, 0, false}, {1750, 2.5, true}, {1790, 0, false, false}};
    double least = INFINITY, most = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " rpm, rotor angle " + std::to_string(c.angle));
        const std::string scenario = "network dfig\nduration 2.6\nspeed = const " + simhost::formatG(c.speed, 9) +
                                     "\nStart = const 1\nplant rotor_angle0 " + simhost::formatG(c.angle, 6) + "\n";
        double peak = 0, ratio = NAN, dv = NAN, theta = NAN, last[4] = {NAN, NAN, NAN, NAN};
        simhost::RunReport report;
        testsupport::runClosedLoop(simhost::quellmarkModel(), scenario, report,
                                   [&](const simhost::Scenario&, simhost::RunOptions& o) {
                                       o.observers.push_back([&](const simhost::StepView& v) {
                                           if (v.probes.size() < probes.size()) return;
                                           peak = std::max(peak, v.probes[is]);
                                           // The bus's space vector and the EMF at the step before the closing.
                                           if (std::isnan(ratio) && v.probes[closed] == 1 && !std::isnan(last[0])) {
                                               const double bus = std::hypot(last[0], last[1]);
                                               ratio = last[2] / bus, theta = std::remainder(last[3], 2 * kPi);
                                               dv = std::sqrt(bus * bus + last[2] * last[2] -
                                                              2 * bus * last[2] * std::cos(theta)) / bus;
                                           }
                                           const double a = v.probes[va], b = v.probes[vb], c = v.probes[vc];
                                           last[0] = (2 * a - b - c) / 3, last[1] = (b - c) / std::sqrt(3.0);
                                           last[2] = v.probes[vs], last[3] = v.probes[angle];
                                       });
                                   });
        ASSERT_FALSE(std::isnan(ratio + dv)) << "no closing";
        if (!c.swept) {
            EXPECT_NEAR(ratio, beyond, 0.005);
            EXPECT_GT(ratio, ratioHi + 0.005);
            continue;
        }
        EXPECT_GE(ratio, ratioLo - 0.005);
        EXPECT_LE(ratio, ratioHi + 0.005);
        EXPECT_GE(100 * dv, dvLo - 0.5);
        EXPECT_LE(100 * dv, dvHi + 0.5);
        if (c.speed == 1835.3) {
            EXPECT_NEAR(theta, lead, 0.005);
        } else {
            EXPECT_LT(theta, 0);
            EXPECT_LE(-theta, lag + 0.005);
        }
        inrush.push_back({dv, peak});
        bool raised = false;
        for (const simhost::FaultRecord& f : report.faults) raised = raised || f.name == "Fault_StatorCTError";
        EXPECT_EQ(raised, c.raises);
        if (c.raises && c.angle == 0) least = std::min(least, peak), most = std::max(most, peak);
        if (c.speed == 1750 && c.angle == 0) {
            EXPECT_NEAR(peak / 1e3, quiet1750, 0.01);
        }
        if (c.speed == 1817.65) {
            EXPECT_NEAR(peak / 1e3, quiet1817, 0.01);
        }
        if (c.angle != 0) {
            EXPECT_NEAR(peak / 1e3, angled, 0.01);
        }
    }
    EXPECT_NEAR(least / 1e3, lo, 0.01);
    EXPECT_NEAR(most / 1e3, hi, 0.05);
    std::sort(inrush.begin(), inrush.end());
    for (size_t k = 1; k < inrush.size(); ++k) EXPECT_GT(inrush[k].second, inrush[k - 1].second) << inrush[k].first;
}

// The simhost README's layering diagram puts every file of simhost's top
// level, by its name, and every folder in a room.
TEST(ReadmeLayout, EveryFileOfSimhostsTopLevelIsInARoomOfTheDiagram) {
    const std::string text = readme("simhost/README.md");
    const size_t from = text.find("Each room includes only the rooms below it");
    const size_t to = text.find("Reading the figures:");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    ASSERT_LT(from, to);
    const std::string diagram = text.substr(from, to - from);
    // The word whole: after the start, a blank or "(", before a blank, ")" or the end.
    const auto named = [&](const std::string& word) {
        for (size_t at = diagram.find(word); at != std::string::npos; at = diagram.find(word, at + 1)) {
            const size_t end = at + word.size();
            const bool before = at == 0 || diagram[at - 1] == ' ' || diagram[at - 1] == '(';
            const bool after = end == diagram.size() || diagram[end] == ' ' || diagram[end] == ')';
            if (before && after) return true;
        }
        return false;
    };
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(EMT_SOURCE_DIR) + "/simhost")) {
        const std::string name = e.path().filename().string();
        if (e.is_directory()) {
            if (name == "studies") continue;  // shipped study files, no code
            EXPECT_TRUE(named(name + "/")) << name << "/";
            continue;
        }
        const std::string ext = e.path().extension().string(), stem = e.path().stem().string();
        if (ext != ".h" && ext != ".cpp") continue;
        ++files;
        // A header alone is named with its extension, a pair by its stem; main.cpp as itself.
        const bool pair = std::filesystem::exists(e.path().parent_path() / (stem + (ext == ".h" ? ".cpp" : ".h")));
        EXPECT_TRUE(named(stem) || named(name) || (!pair && named(stem + ".h"))) << name;
    }
    EXPECT_GT(files, 20);
}
