// Task1 ripple and peak monitors of the grid and stator voltage vectors, and the
// grid line voltages in the frame turning with the negated grid angle.
#include <cmath>
#include <string>

#include "MonitorTest.h"
#include "lsc/LSC_CurrentRegulator.h"
#include "lsc/Stator_Monitor.h"

namespace {

// One monitor: its inputs, parameters, running condition and outputs.
struct Monitor {
    const char* name;
    void (*run)();
    float* dt;
    float *vd, *vMag, *vqErr;
    // Pointers to members, applied to gParam in configure(), so one table row can name the
    // parameters of its monitor.
    float ParamBlock::*rippleBw, ParamBlock::*powerBw, ParamBlock::*riseBw, ParamBlock::*fallBw;
    float ParamBlock::*setpointRun, ParamBlock::*setpointIdle, ParamBlock::*offset;
    float* vlnRcp;
    uint32_t *runA, *runB;  // both 1: running setpoint
    // The filtered errors, the filtered power and the peak are also state: a run starts from what
    // the last one left, so tests preset them.
    float *vdErr, *vdErrFil, *vqErrFil, *power, *powerFil, *peak, *setpoint, *allowance, *above;
};

// Filled by position. Neighbouring members share a type, so swapped entries compile; the order
// must follow Monitor.
const Monitor kMonitors[] = {
    {"grid", GridMonitor_Task1, &dt1Lsc, &grid_Vd, &lsc_AcVoltMag, &lsc_PllVqErr, &ParamBlock::grid_VdqErrFilBw,
     &ParamBlock::grid_VdqImbFilBw, &ParamBlock::grid_AcVoltPeakRiseBw, &ParamBlock::grid_AcVoltPeakFallBw,
     &ParamBlock::grid_PhaseImbSetpointRun, &ParamBlock::grid_PhaseImbSetpointIdle,
     &ParamBlock::grid_PhaseImbRefOffset, &lsc_VlnInRcp, &lsc_PllProven, &lsc_IRegEnb, &lsc_VdLineErr,
     &lsc_VdErrFil, &lsc_VqErrFil, &lsc_VdVqImb, &lsc_VdqImbFil, &lsc_AcVoltPeak, &grid_PhaseImbSetpoint,
     &grid_PhaseImbRef, &grid_PhaseImb},
    {"stator", Stator_Monitor_Task1, &dt1Gsc, &stator_VdFbk, &stator_VMag, &stator_PllVqErr,
     &ParamBlock::stator_VdqErrFilBw, &ParamBlock::stator_VdqImbFilBw, &ParamBlock::stator_VMagPeakRiseBw,
     &ParamBlock::stator_VMagPeakFallBw, &ParamBlock::stator_PhaseImbSetpointRun,
     &ParamBlock::stator_PhaseImbSetpointIdle, &ParamBlock::stator_PhaseImbRefOffset, &stator1_VlnInRcp,
     &stator_PllProven, &gsc_Running_DFIG, &stator1_VdErr, &stator_VdErrFil, &stator_VqErrFil, &stator_VdVqImb,
     &stator_VdqImbFil, &stator_VMagPeak, &stator1_PhaseImbSetpoint, &stator_PhaseImbRef, &stator_PhaseImb},
};

class RippleMonitor : public MonitorTest {
protected:
    // Sets parameters and the voltage reciprocal only. Filter states and inputs are left to the
    // test, and a test that needs another parameter value must set it after this call.
    void configure(const Monitor& m) {
        gParam.*m.rippleBw = 300.0f;
        gParam.*m.powerBw = 54.0f;
        gParam.*m.riseBw = 200.0f;
        gParam.*m.fallBw = 2.0f;
        gParam.*m.setpointRun = 0.05f;
        gParam.*m.setpointIdle = 0.08f;
        gParam.*m.offset = 3.0f;
        *m.vlnRcp = 1.0f / 930.0f;
    }
};

TEST_F(RippleMonitor, OneStepOfEachFilterAndTheAllowance) {
    for (const Monitor& m : kMonitors) {
        SCOPED_TRACE(m.name);
        configure(m);
        *m.runA = 1, *m.runB = 1;
        *m.vd = -905.0f, *m.vMag = 912.0f, *m.vqErr = 6.5f;
        *m.vdErrFil = 2.0f, *m.vqErrFil = -1.0f, *m.powerFil = 40.0f, *m.peak = 920.0f;
        const float dt = *m.dt;
        m.run();

        // A sum and not a difference, because the locked voltage lies on the negative d axis: -905
        // + 912 = 7, and 0 in perfect lock.
        const float vdErr = -905.0f + 912.0f;
        const float vdFil = lowPass(2.0f, vdErr, 300.0f * dt);
        const float vqFil = lowPass(-1.0f, 6.5f, 300.0f * dt);
        // Squares the values filtered in this same run, not those of the run before.
        const float power = vdFil * vdFil + vqFil * vqFil;
        const float powerFil = lowPass(40.0f, power, 54.0f * dt);
        // 912 is below the tracked 920, so the slow fall bandwidth of 2 applies and not the rise
        // bandwidth of 200.
        const float peak = (912.0f - 920.0f) * (dt * 2.0f) + 920.0f;  // falling
        // The peak in per unit scales the setpoint, and the offset is added before squaring: about
        // 0.989 * 0.05 + 3 = 3.049, so the allowance is about 9.30.
        const float root = (1.0f / 930.0f) * peak * 0.05f + 3.0f;
        EXPECT_EQ(*m.vdErr, vdErr);
        EXPECT_EQ(*m.vdErrFil, vdFil);
        EXPECT_EQ(*m.vqErrFil, vqFil);
        EXPECT_EQ(*m.power, power);
        EXPECT_EQ(*m.powerFil, powerFil);
        EXPECT_EQ(*m.peak, peak);
        EXPECT_EQ(*m.setpoint, 0.05f);
        EXPECT_EQ(*m.allowance, root * root);
        EXPECT_EQ(*m.above, powerFil - root * root);
    }
}

TEST_F(RippleMonitor, RunningSetpointNeedsBothConditions) {
    struct Case {
        uint32_t a, b;
        float setpoint;
    };
    // Either condition missing selects the idle setpoint, 0.08.
    const Case cases[] = {{1, 1, 0.05f}, {1, 0, 0.08f}, {0, 1, 0.08f}, {0, 0, 0.08f}};
    for (const Monitor& m : kMonitors) {
        configure(m);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.name) + " " + std::to_string(c.a) + std::to_string(c.b));
            *m.runA = c.a, *m.runB = c.b;
            m.run();
            EXPECT_EQ(*m.setpoint, c.setpoint);
        }
    }
}

// A magnitude equal to the tracked peak counts as rising; the stator monitor
// reports the direction.
TEST_F(RippleMonitor, PeakRisesFastAtOrAboveTheMagnitudeAndFallsSlowly) {
    for (const Monitor& m : kMonitors) {
        SCOPED_TRACE(m.name);
        configure(m);
        const float dt = *m.dt;
        *m.peak = 900.0f, *m.vMag = 900.0f;
        m.run();
        EXPECT_EQ(*m.peak, 900.0f);
        // With equal values both bandwidths leave the peak at 900, so only this flag tells which
        // branch was taken.
        if (m.peak == &stator_VMagPeak) {
            EXPECT_EQ(stator1_VMagUp, 1u);
        }

        *m.vMag = 950.0f;
        m.run();
        EXPECT_EQ(*m.peak, 50.0f * (dt * 200.0f) + 900.0f);

        // A sudden drop: the peak, and with it the allowance, stays up.
        const float before = *m.peak;
        *m.vMag = 100.0f;
        // At a fall bandwidth of 2 these runs close only a small part of the gap down to 100.
        for (int k = 0; k < 100; ++k) m.run();
        if (m.peak == &stator_VMagPeak) {
            EXPECT_EQ(stator1_VMagUp, 0u);
        }
        EXPECT_GT(*m.peak, before * 0.9f);
    }
}

TEST_F(RippleMonitor, SteadyLockedVoltageLeavesMinusTheAllowance) {
    for (const Monitor& m : kMonitors) {
        SCOPED_TRACE(m.name);
        configure(m);
        // Overrides the 3.0 from configure(), so that the allowance consists of the scaled
        // setpoint alone.
        gParam.*m.offset = 0.0f;
        *m.runA = 0;
        *m.vd = -930.0f, *m.vMag = 930.0f, *m.vqErr = 0.0f;
        *m.vdErrFil = 25.0f, *m.vqErrFil = 15.0f, *m.powerFil = 800.0f;
        // The errors are zero, so the preset filter values of 25, 15 and 800 have to decay until
        // nothing but the allowance is left.
        for (int k = 0; k < 20000; ++k) m.run();
        EXPECT_NEAR(*m.powerFil, 0.0f, 1e-3);
        const float pu = (1.0f / 930.0f) * *m.peak;
        // Calculated from the peak actually reached; at 930 it is 0.08 squared, 0.0064.
        EXPECT_NEAR(*m.allowance, (pu * 0.08f) * (pu * 0.08f), 1e-5);
        EXPECT_LT(*m.above, 0.0f);
        EXPECT_NEAR(*m.above, -*m.allowance, 1e-3);
    }
}

// Line voltages of a pure negative sequence stand still in the frame turning
// with the negated grid angle; a positive sequence turns there at twice the
// grid angle.
TEST_F(RippleMonitor, NegativeFrameLineVoltages) {
    const double vn = 120.0, vp = 900.0, phi = 0.4;
    for (double theta = 0.0; theta < 6.3; theta += 0.7) {
        SCOPED_TRACE(theta);
        lsc1_SinCosFbk.Sin = std::sin(theta);
        lsc1_SinCosFbk.Cos = std::cos(theta);
        // Builds two line voltages from three phases a third of a turn apart. The third line
        // voltage is minus the sum of these two, so the monitor needs no more.
        auto lineVoltages = [&](double v, double angle) {
            const double va = v * std::cos(angle), vb = v * std::cos(angle - 2.0943951023931953),
                         vc = v * std::cos(angle + 2.0943951023931953);
            lsc_Vab = static_cast<float>(va - vb);
            lsc_Vbc = static_cast<float>(vb - vc);
        };
        lineVoltages(vn, -theta + phi);  // negative sequence
        GridMonitor_Task1();
        // Free of theta: about 110.5 for d and 46.7 for q at each angle of the loop.
        EXPECT_NEAR(lsc_Hrm2Vd, vn * std::cos(phi), 1e-3);
        EXPECT_NEAR(lsc_Hrm2Vq, vn * std::sin(phi), 1e-3);

        lineVoltages(vp, theta);  // positive sequence
        GridMonitor_Task1();
        // At theta = 0.7 this is 900 * cos(1.4), about 153. The tolerance is wider than above
        // because float rounding grows with the amplitude.
        EXPECT_NEAR(lsc_Hrm2Vd, vp * std::cos(2.0 * theta), 1e-2);
        EXPECT_NEAR(lsc_Hrm2Vq, vp * std::sin(2.0 * theta), 1e-2);
    }
}

TEST_F(RippleMonitor, NegativeFrameLineVoltagesInDouble) {
    // Sine and cosine form a unit vector, 0.09 + 0.91 = 1.
    lsc1_SinCosFbk.Sin = 0.3;
    lsc1_SinCosFbk.Cos = 0.9539392014169456;
    lsc_Vab = 1234.5f, lsc_Vbc = -777.25f;
    GridMonitor_Task1();
    const double s = 0.3, c = 0.9539392014169456;
    // The products and sums are formed in double and rounded to float once, giving about 672.6 for
    // d and -258.9 for q. The constants and the grouping must match the monitor exactly, because
    // the comparison has no tolerance.
    EXPECT_EQ(lsc_Hrm2Vd, static_cast<float>((0.6666666666666666 * c) * 1234.5 + (0.3333333333333333 * c) * -777.25 +
                                             (-0.577350269 * s) * -777.25));
    EXPECT_EQ(lsc_Hrm2Vq, static_cast<float>((0.6666666666666666 * s) * 1234.5 + (0.3333333333333333 * s) * -777.25 +
                                             (0.577350269 * c) * -777.25));
}

}  // namespace
