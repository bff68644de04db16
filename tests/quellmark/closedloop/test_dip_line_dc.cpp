// After a dip to 0 pu for 150 ms at rated torque the line-side phase currents
// keep a DC part of about 70 A for seconds. It is commanded, not a fault of the
// network: the dip leaves a natural (DC) stator flux; the rotor current
// carries nearly all of its magnetising current, so the stator current carries
// almost none and the flux decays over tens of seconds instead of the stator's
// own L_s/R_s = 0.98 s; the rotor power then pulsates at 50 Hz, the rotor-power
// feed-forward of the DC-link regulator puts that pulsation into the line d
// command, and a 50 Hz d current in the grid frame is a DC current (and a
// 100 Hz one) in the phases. The run is the default study with the 0.5 pu dip
// at 9 s replaced by a 0 pu dip at 8 s, to 11 s.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "ProbedRun.h"

namespace {

using testsupport::ProbedRun;
using cplx = std::complex<double>;

constexpr double kE = 930.806;  // V, rated phase peak
const cplx kJ(0, 1);

const ProbedRun& dip() {
    static const ProbedRun run(testsupport::quellmarkDefaultWith({{"grid dip", "grid dip 8 0.15 0.0"}}),
                               {"LineCurA", "LineCurB", "StatorCurA", "StatorCurB", "plant_IlineD", "plant_IlineQ",
                                "lsc_IdCmd", "gsc_powerFil", "lsc_IRegDcId", "lsc_IRegDcIq", "gsc_IdRegErr",
                                "gsc_IqRegErr", "gsc_IdReg", "gsc_IqReg", "gsc1_IdRegDcOut", "gsc1_IqRegDcOut",
                                "gsc_IdCmdDampRotor", "gsc_IqCmdDampRotor", "lsc_IaOffset", "lsc_IbOffset",
                                "gsc_IaOffset", "gsc_IbOffset", "stator_IaOffset", "stator_IbOffset"},
                               11.0);
    return run;
}

// Magnitude of the stationary-frame DC of two phase currents (three-wire):
// the space vector of their means.
double phaseDc(const ProbedRun& r, double t0, double t1, const std::string& a, const std::string& b) {
    const double ia = r.mean(t0, t1, a), ib = r.mean(t0, t1, b);
    return std::hypot(ia, (ia + 2 * ib) / std::sqrt(3.0));
}

// The part of a d/q pair that turns backwards at 50 Hz in the grid frame, which
// is the stationary-frame DC: x_d + j x_q = X e^{-j w t} + ... gives |X|.
double backward50(const ProbedRun& r, double t0, double t1, const std::string& d, const std::string& q) {
    return std::abs(r.phasor(t0, t1, d) - kJ * r.phasor(t0, t1, q)) / 2;
}

struct Window {
    double from, to;
};
constexpr Window kBefore{7.0, 8.0};
constexpr Window kAfter[] = {{9.0, 10.0}, {10.0, 11.0}};

// The DC part of the phase currents is the line loop's own 50 Hz d current seen
// from the stationary frame; no offset estimate is involved (every offset stays
// 0, the simulation never asks for one) and the line loop's stationary-frame
// DC regulator has nothing to integrate, because the reference itself asks for
// the current.
TEST(QuellmarkDeepDip, LineCurrentDcIsTheLineLoopFollowingItsCommand) {
    const ProbedRun& r = dip();
    ASSERT_TRUE(r.ok());
    EXPECT_LT(phaseDc(r, kBefore.from, kBefore.to, "LineCurA", "LineCurB"), 8.0);  // A
    for (const Window& w : kAfter) {
        const double dc = phaseDc(r, w.from, w.to, "LineCurA", "LineCurB");
        EXPECT_GT(dc, 50.0) << w.from;
        // Frame identity, to the leakage of the 100 Hz part into a 1 s mean.
        EXPECT_NEAR(dc, backward50(r, w.from, w.to, "plant_IlineD", "plant_IlineQ"), 0.01 * dc) << w.from;
        // The loop follows its d command at 50 Hz to within its own tracking (6 %).
        const double command = r.amplitude(w.from, w.to, "lsc_IdCmd");
        EXPECT_NEAR(r.amplitude(w.from, w.to, "plant_IlineD"), command, 0.06 * command) << w.from;
        for (const char* e : {"lsc_IRegDcId", "lsc_IRegDcIq"}) EXPECT_LT(std::fabs(r.mean(w.from, w.to, e)), 0.5) << e;
    }
    for (const char* offset : {"lsc_IaOffset", "lsc_IbOffset", "gsc_IaOffset", "gsc_IbOffset", "stator_IaOffset",
                               "stator_IbOffset"})
        EXPECT_EQ(r.maxAbs(0.0, 11.0, offset), 0.0) << offset;
}

// The 50 Hz in the d command is the rotor-power feed-forward current
// P / (1.5 |v|): the filtered rotor power pulsates at 50 Hz after the dip,
// while the rotor damping commands stay 0.
TEST(QuellmarkDeepDip, The50HzInTheLineCommandIsTheRotorPowerFeedForward) {
    const ProbedRun& r = dip();
    ASSERT_TRUE(r.ok());
    EXPECT_LT(r.amplitude(kBefore.from, kBefore.to, "gsc_powerFil"), 2e4);  // W
    for (const Window& w : kAfter) {
        const double power = r.amplitude(w.from, w.to, "gsc_powerFil");
        EXPECT_GT(power, 1.5e5) << w.from;
        // The DC-link PI adds its own share to the feed-forward (6 %).
        EXPECT_NEAR(r.amplitude(w.from, w.to, "lsc_IdCmd"), power / (1.5 * kE), 0.06 * power / (1.5 * kE)) << w.from;
        // So the phases' DC is half the feed-forward's 50 Hz current (the d
        // command's 50 Hz is mostly on d alone; 8 % for that and the PI's share).
        const double half = power / (1.5 * kE) / 2;
        EXPECT_NEAR(phaseDc(r, w.from, w.to, "LineCurA", "LineCurB"), half, 0.08 * half) << w.from;
    }
    for (const char* damp : {"gsc_IdCmdDampRotor", "gsc_IqCmdDampRotor"}) EXPECT_EQ(r.maxAbs(0.0, 11.0, damp), 0.0);
}

// The rotor current keeps a natural-flux part (the backward 50 Hz of its error,
// about 5.4 A) that its regulators leave: the PI answers it with its gain at
// 50 Hz, |Kp + Ki/(j w)| = 1.0198 V/A for the gains the simulation start-up
// forces (Kp = 1.015129 V/A, Ki = 30.46565 V/(A s)); the stator-frame DC
// regulator holds the natural-flux voltage (about 100 V of rotor voltage) near
// its 0.1 limit and integrates only the error left. The stator
// current then carries almost none of the natural flux, so the flux, the
// rotor-power pulsation and the line DC decay together, with a time constant of
// tens of seconds.
TEST(QuellmarkDeepDip, NaturalFluxStaysInTheRotorCurrentAndDecaysSlowly) {
    const ProbedRun& r = dip();
    ASSERT_TRUE(r.ok());
    constexpr double kW = 2 * 3.14159265358979323846 * 50;
    const double gain = std::abs(cplx(1.015129, 0) + cplx(30.46565, 0) / (kJ * -kW));
    double err[2], dc[2], power[2];
    for (int i = 0; i < 2; ++i) {
        const Window& w = kAfter[i];
        err[i] = backward50(r, w.from, w.to, "gsc_IdRegErr", "gsc_IqRegErr");
        EXPECT_GT(err[i], 4.0) << w.from;  // A
        EXPECT_LT(err[i], 7.0) << w.from;
        // The PI's voltage at that frequency (2 %: its command delay line).
        EXPECT_NEAR(backward50(r, w.from, w.to, "gsc_IdReg", "gsc_IqReg") / err[i], gain, 0.02 * gain) << w.from;
        const double dcOut = backward50(r, w.from, w.to, "gsc1_IdRegDcOut", "gsc1_IqRegDcOut");
        EXPECT_GT(dcOut, 0.08) << w.from;  // modulation units, of its 0.1 limit
        EXPECT_LE(dcOut, 0.1) << w.from;
        // The stator's natural current: well below the 19 A the flux would need
        // to decay at the stator's own rate.
        EXPECT_LT(phaseDc(r, w.from, w.to, "StatorCurA", "StatorCurB"), 2.0) << w.from;
        dc[i] = phaseDc(r, w.from, w.to, "LineCurA", "LineCurB");
        power[i] = r.amplitude(w.from, w.to, "gsc_powerFil");
    }
    const double decay = err[1] / err[0];
    EXPECT_NEAR(dc[1] / dc[0], decay, 0.01);
    EXPECT_NEAR(power[1] / power[0], decay, 0.01);
    EXPECT_GT(-1.0 / std::log(decay), 20.0);  // s, against the stator's 0.98 s
}

}  // namespace
