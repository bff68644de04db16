// A long dip to 0 pu at 1600 rpm stops the generator side: with the stator
// contactor open, the rotor-side sequence's stator-opening state keeps the
// bridge modulating (only its stop state removes the PWM enable, a stop delay
// later), so the rotor current the loop still holds magnetises the open
// stator. Its open-circuit voltage is L_m w |i_r| / a, the rotor current
// referred to the stator by the turns ratio: 1.6 pu with the grid at 0 V,
// and the stator over-voltage trips. Then, while the dip lasts, each
// synchronisation draws the link below the rotor side's ready level and the
// sequence stops again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <simhost/plant/DfigPlant.h>
#include <simhost/plant/Network.h>

#include "ProbedRun.h"

namespace {

using testsupport::ProbedRun;

constexpr double kReadyLevel = 806.1017;  // V: P[203], 0.7071 of 1140 V, as f32

const char* kScenario =
    "network dfig\nduration 6.4\nspeed = const 1600\nStart = const 1\n"
    "TorqueCommand = pwl 3.5 0 4 30000\ngrid dip 5 1.5 0\n";

const ProbedRun& run() {
    static const ProbedRun r(kScenario,
                             {"plant_VsMag", "plant_IrMag", "plant_VsAngle", "plant_StatorContactor", "plant_RscBridge",
                              "plant_BusVa", "gsc_SeqStatus", "gsc_PwmEnb", "g_FaultNumber", "lsc_VdcFbkT2"});
    return r;
}

double plant(const char* name) {
    return simhost::plant::paramValue(simhost::plant::DfigPlant::params(), {}, name);
}

TEST(QuellmarkStatorOpening, TheOpenStatorCarriesTheVoltageOfTheRotorCurrent) {
    const ProbedRun& r = run();
    ASSERT_TRUE(r.ok());
    const double opened = r.first(5.0, 6.4, "plant_StatorContactor", [](double v) { return v == 0; });
    ASSERT_FALSE(std::isnan(opened));
    // Opened by the stator-opening state, the bridge still modulating in it.
    EXPECT_EQ(r.at(opened, "gsc_SeqStatus"), 6);  // GSC_SEQ_STATOR_OPENING
    const double stop = r.first(opened, 6.4, "gsc_SeqStatus", [](double v) { return v != 6; });
    ASSERT_FALSE(std::isnan(stop));
    EXPECT_EQ(r.at(stop, "gsc_SeqStatus"), 8);  // GSC_SEQ_STOP: there the PWM enable goes
    EXPECT_GT(stop - opened, 0.1);
    for (double t = opened + 0.001; t < stop - 0.001; t += 0.005) {
        EXPECT_EQ(r.at(t, "gsc_PwmEnb"), 1) << t;
        EXPECT_EQ(r.at(t, "plant_RscBridge"), 1) << t;
        EXPECT_EQ(r.at(t, "plant_BusVa"), 0) << t;
    }
    // The open-circuit voltage from the rotor current, with the plant's own
    // parameters, once the current has settled; the stator's frequency from
    // the turn of its voltage against the grid's 50 Hz angle.
    const double a = plant("generator_StatorRatio"), wn = 2 * M_PI * plant("grid_FreqRat");
    const double lm = plant("generator_Xm") / wn;
    for (double t = 5.71; t <= 5.75; t += 0.01) {
        const double turn = std::remainder(r.at(t, "plant_VsAngle") - r.at(t - 0.01, "plant_VsAngle"), 2 * M_PI);
        const double ws = wn + turn / 0.01;
        const double open = lm * ws * r.at(t, "plant_IrMag") / a;
        EXPECT_NEAR(r.at(t, "plant_VsMag") / open, 1.0, 0.01) << t;
    }
    // 1.6 pu of the rated phase peak, and the stator over-voltage trip.
    const double ratedPeak = plant("grid_VllRat") * std::sqrt(2.0 / 3.0);
    EXPECT_GT(r.maxAbs(opened, stop, "plant_VsMag") / ratedPeak, 1.55);
    const double trip = r.first(opened, stop, "g_FaultNumber", [](double v) { return v == 45; });
    EXPECT_FALSE(std::isnan(trip));
}

// Each restart synchronises against the 0 V grid and stops again when the
// link the rotor side sees falls below its ready level.
TEST(QuellmarkStatorOpening, EachRestartInTheDipStopsAtTheReadyLevel) {
    const ProbedRun& r = run();
    ASSERT_TRUE(r.ok());
    int cycles = 0;
    double t = 5.77;
    std::vector<double> stops;
    while (true) {
        const double sync = r.first(t, 6.4, "gsc_SeqStatus", [](double v) { return v == 1; });
        if (std::isnan(sync)) break;
        const double stop = r.first(sync, 6.4, "gsc_SeqStatus", [](double v) { return v == 8; });
        if (std::isnan(stop)) break;
        const double low = r.first(sync, stop + 1e-9, "lsc_VdcFbkT2", [](double v) { return v < kReadyLevel; });
        ASSERT_FALSE(std::isnan(low)) << sync;
        EXPECT_LE(stop - low, 2e-3 + 1e-9) << sync;
        EXPECT_LT(stop - sync, 0.045 + 1e-9) << sync;
        stops.push_back(stop);
        ++cycles;
        t = stop;
    }
    EXPECT_GE(cycles, 5);
    // The stops 65 ms apart at first, 30 ms 1.3 s into the dip, closer each time.
    ASSERT_GE(stops.size(), 3u);
    for (size_t i = 1; i < stops.size(); ++i) {
        EXPECT_LE(stops[i] - stops[i - 1], 0.065 + 1e-9) << stops[i];
        if (i > 1) {
            EXPECT_LE(stops[i] - stops[i - 1], stops[i - 1] - stops[i - 2] + 1e-9) << stops[i];
        }
    }
    EXPECT_GT(stops[1] - stops[0], 0.06);
    EXPECT_NEAR(stops.back() - 5.0, 1.3, 0.03);
    EXPECT_NEAR(stops.back() - stops[stops.size() - 2], 0.030, 0.003);
}

}  // namespace
