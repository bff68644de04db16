// Figures the READMEs give, read from the README text itself and measured
// again on a run: a sentence that names a figure holds the figure the run
// shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/Text.h>
#include <simhost/plant/AcBus.h>
#include <simhost/report/RideThroughText.h>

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

}  // namespace
