// Power, current and power-factor calculations of the stator, the rotor-side
// and line-side converters and the grid; the line side's reactive current
// demand; the rotor over-current trip near synchronous speed.
#include <cmath>
#include <string>

#include "MonitorTest.h"
#include "lsc/GridMonitor_Task3.h"

namespace {

class PowerCalc : public MonitorTest {
protected:
    void SetUp() override {
        // The base set-up runs first, so it cannot overwrite the parameters set below.
        MonitorTest::SetUp();
        gParam.grid_DiagFilBw = 10.0f;
        gParam.grid_AvcFilBw = 60.0f;
        gParam.grid_TorqueFilBw = 100.0f;
        // The test of the filter bypass replaces this with 1000 to bring the level within reach.
        gParam.grid_TorqueFilBypassLvl = 200000.0f;
    }
};

TEST_F(PowerCalc, StatorPowersAndBoundedPowerFactor) {
    struct Case {
        const char* name;
        float vd, vq, id, iq;
    };
    // The last two cases exercise the lower bound on the apparent power. With 0.5 V and 0.5 A, p
    // is 0.375 and q is -0.075, so the apparent power of 0.38 is raised to 1 and the factor is
    // 0.375 instead of 0.98.
    const Case cases[] = {
        {"generating", -930.0f, 2.0f, -800.0f, 150.0f},
        {"reactive only", -930.0f, 0.0f, 0.0f, 400.0f},
        {"zero current", -930.0f, 3.0f, 0.0f, 0.0f},
        {"apparent power below 1", 0.5f, 0.0f, 0.5f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stator_VdFbkT2 = c.vd, stator_VqFbkT2 = c.vq, stator_IdFbkT2 = c.id, stator_IqFbkT2 = c.iq;
        runTask2(GSC_DiagVarCalc_Task2);
        const float p = (c.vd * c.id + c.vq * c.iq) * 1.5f;
        const float q = (c.vq * c.id - c.vd * c.iq) * 1.5f;
        float s = magnitude(p, q);
        // Written as a negated comparison so that a NaN also ends up as 1. The bound keeps zero
        // current from dividing 0 by 0.
        if (!(s >= 1.0f)) s = 1.0f;
        EXPECT_EQ(stator_Power, p);
        EXPECT_EQ(stator_QPower, q);
        // Divided in double and rounded once at the end, which the exact comparison relies on.
        EXPECT_EQ(stator_PowerFactor, static_cast<float>(static_cast<double>(p) / s));
        EXPECT_LE(std::fabs(stator_PowerFactor), 1.0f);
    }
}

TEST_F(PowerCalc, TorqueFeedbackIsTheReversedCalculatedTorqueFiltered) {
    gsc_TorqueCalT2 = 5000.0f;
    gsc_TorqueFil = -1000.0f;
    runTask2(GSC_DiagVarCalc_Task2);
    EXPECT_EQ(gsc_TorqueFbk, -5000.0f);
    // The sign is reversed before filtering, so the filter moves from -1000 towards -5000. The 10
    // is grid_DiagFilBw from SetUp.
    EXPECT_EQ(gsc_TorqueFil, boundedLowPass(-1000.0f, -5000.0f, 10.0f, dt2));
}

TEST_F(PowerCalc, FilterCapacitorCurrentNeedsTheContactorAndAnIntactFuse) {
    struct Case {
        uint32_t contactor, fuseOpen;
        bool flows;
    };
    lsc_CFilter = 0.002f;
    lsc_PllOmegaT2 = 314.0f, grid_VdT2 = -930.0f;
    // Current flows only with the contactor closed and the fuse feedback at 0; each of the other
    // cases breaks one of the two conditions.
    for (const Case c : {Case{1, 0, true}, Case{0, 0, false}, Case{1, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.contactor) + std::to_string(c.fuseOpen));
        io_MainContactor_Fbk = c.contactor, io_MainFilter_FuseOpenFbk = c.fuseOpen;
        runTask2(Grid_DiagVarCalc_Task2);
        // 314 * -930 * 0.002 is about -584; the matching reactive power below is about -815 kvar.
        const float iq = c.flows ? 314.0f * -930.0f * 0.002f : 0.0f;
        EXPECT_EQ(lsc_IqHrmFCal, iq);
        EXPECT_EQ(lsc_QPowerFilter, iq * -930.0f * -1.5f);
    }
}

TEST_F(PowerCalc, LineSidePowersPowerFactorSignAndModulationIndex) {
    io_MainContactor_Fbk = 0;
    lsc_U2Fil = 0.64f;
    grid_VdT2 = -930.0f, grid_VqT2 = 4.0f;
    lsc_IdFbkT2 = -300.0f, lsc_IqFbkT2 = 120.0f;
    lsc_VdFbkT2 = -925.0f, lsc_VqFbkT2 = 1.0f;
    lsc_VdcFbkT2 = 1700.0f;
    struct Case {
        float qFil;  // filtered reactive power before the run
        float sign;
    };
    // The filtered reactive power decides the sign, so it starts far from zero. The new value is
    // +165600 in both cases, and one filter step from -500000 does not carry it across zero.
    for (const Case c : {Case{5e5f, -1.0f}, Case{-5e5f, 1.0f}}) {
        lsc_PowerLineFil = 2e5f, lsc_QPowerLineFil = c.qFil;
        runTask2(Grid_DiagVarCalc_Task2);
        const float p = (-930.0f * -300.0f + 4.0f * 120.0f) * 1.5f;
        const float q = (4.0f * -300.0f - -930.0f * 120.0f) * 1.5f;
        EXPECT_EQ(lsc_PowerLine, p);
        EXPECT_EQ(lsc_QPowerLine, q);
        EXPECT_EQ(lsc_PowerLineFil, boundedLowPass(2e5f, p, 10.0f, dt2));
        EXPECT_EQ(lsc_QPowerLineFil, boundedLowPass(c.qFil, q, 10.0f, dt2));
        // Zero counts as positive here and gives -1.
        const float sign = lsc_QPowerLineFil >= 0.0f ? -1.0f : 1.0f;
        EXPECT_EQ(sign, c.sign);
        // The factor uses the filtered powers of this same run, so the filters must be updated
        // before the division.
        EXPECT_EQ(lsc_PowerFactor, static_cast<float>(static_cast<double>(sign * lsc_PowerLineFil) /
                                                      magnitude(lsc_PowerLineFil, lsc_QPowerLineFil)));
    }
    // lsc_U2Fil holds a squared quantity, so 0.64 gives an index of 0.8.
    EXPECT_EQ(lsc_ModulationIndexFil, static_cast<float>(std::sqrt(static_cast<double>(0.64f))));
    // Uses the converter's own voltage and not the grid's, so it differs slightly from
    // lsc_PowerLine: 416430 against 419220.
    EXPECT_EQ(lsc_SrcOutPower, (-925.0f * -300.0f + 1.0f * 120.0f) * 1.5f);
    EXPECT_EQ(lsc_VdcT2Rcp, 1.0f / 1700.0f);
}

TEST_F(PowerCalc, ReactiveDemandAndGridQuantities) {
    // Set directly because only the grid variable step runs here; Grid_DiagVarCalc_Task2 would
    // calculate its own value.
    lsc_IqHrmFCal = -584.0f, stator_IqSpilCmd = 30.0f, lsc_IqPf = 12.5f, Lsc_Hvrt_IqCmd = 40.0f,
    Lsc_Lvrt_IqCmd = 7.0f;
    lsc_IdFbkT2 = -300.0f, lsc_IqFbkT2 = 120.0f, stator_IdFbkT2 = -900.0f, stator_IqFbkT2 = 50.0f;
    lsc_PowerLine = 4e5f, stator_Power = -1.2e6f;
    lsc_QPowerLine = 2e5f, stator_QPower = 3e4f, lsc_QPowerFilter = 8e4f;
    runTask2(Grid_CalculateGridVariables_Task2);
    // The Hvrt command is subtracted while the others are added, for a sum of -574.5.
    EXPECT_EQ(lsc_IqPowerFactorCmd, -584.0f + 30.0f + 12.5f - 40.0f + 7.0f);
    EXPECT_EQ(lsc_IMag, magnitude(-300.0f, 120.0f));
    // Line side minus stator: -300 + 900 = 600. The q part also takes off the filter capacitor
    // current: 120 - 50 + 584 = 654.
    EXPECT_EQ(grid_IdCalc, 600.0f);
    EXPECT_EQ(grid_IqCalc, 120.0f - 50.0f - -584.0f);
    EXPECT_EQ(grid_IMag, magnitude(600.0f, 654.0f));
    EXPECT_EQ(grid_Power, 4e5f - -1.2e6f);
    EXPECT_EQ(grid_QPower, 2e5f - 3e4f - 8e4f);
    EXPECT_EQ(grid_PowerFil, boundedLowPass(0.0f, grid_Power, 10.0f, dt2));
    // This filter works on a thousandth of the power, 1600 for 1.6e6, and has its own bandwidth,
    // grid_AvcFilBw.
    EXPECT_EQ(grid_PowerAvcFil, boundedLowPass(0.0f, grid_Power / 1000.0f, 60.0f, dt2));
    // The peak of about 323 becomes an rms value of about 228 before filtering. The whole step is
    // done in double, and the 0.0 terms stand for the filter's start value.
    EXPECT_EQ(lsc_IRmsFil, static_cast<float>(0.0 + static_cast<double>(10.0f * dt2) *
                                                        (0.707106781 * lsc_IMag - 0.0)));
}

TEST_F(PowerCalc, TorqueCorrectionDifferenceBypassesItsFilterOnlyUpwards) {
    gParam.grid_TorqueFilBypassLvl = 1000.0f;
    struct Case {
        float diff, start;
        bool bypassed;
    };
    // The first two cases share the difference 5000, so the input does not decide. The second
    // starts at 900, still below 1000, so it is the updated filter value that is compared. The
    // third shows that the comparison is signed: -7900 is large but does not bypass.
    for (const Case c : {Case{5000.0f, 0.0f, false}, Case{5000.0f, 900.0f, true}, Case{-8000.0f, -7900.0f, false}}) {
        SCOPED_TRACE(c.diff);
        grid_TorqueComp = c.diff, gsc_TorqueCalT3 = 0.0f;
        grid_TorqueFil = c.start;
        runTask2(Grid_CalculateGridVariables_Task2);
        const float filtered = boundedLowPass(c.start, c.diff, 100.0f, dt2);
        EXPECT_EQ(grid_TorqueFil, c.bypassed ? c.diff : filtered);
    }
}

TEST_F(PowerCalc, ImbalanceReportIsHeldAtZeroWhileStoppedOrWithoutLine) {
    lsc_VMagNeg = 30.0f, lsc_VMagPos = 900.0f;
    struct Case {
        uint32_t running, loss;
        bool held;
    };
    for (const Case c : {Case{1, 0, false}, Case{0, 0, true}, Case{1, 1, true}}) {
        lsc_Running = c.running, lsc_AcLineLoss = c.loss;
        // Preset for each case, because a held run leaves 0 behind; a start of 2 makes the
        // clearing visible.
        grid_VolImbAvcFil = 2.0f;
        runTask2(Grid_CalculateGridVariables_Task2);
        // The input is a percentage, 100 * 30 / 900 = 3.33.
        EXPECT_EQ(grid_VolImbAvcFil, c.held ? 0.0f : boundedLowPass(2.0f, 100.0f * 30.0f / 900.0f, 60.0f, dt2));
    }
}

TEST_F(PowerCalc, SynchronousSpeedOverCurrentImmediateAndDelayedTrips) {
    gParam.gsc_SyncOcInstRatio = 1.1f, gParam.gsc_SyncOcDelayRatio = 1.0f, gParam.gsc_SyncOcTrpTime = 0.003f;
    gParam.pump_PumpbackModeEnb = 0, gParam.gsc_SyncILimCurveEnb = 0;
    gParam.grid_DiagFilBw = 0.0f;  // hold the rms filter
    gsc_Running = 1;
    RotorSyncILim = 1000.0f;
    // The smallest filtered rms current whose peak (in double) reaches the
    // immediate limit.
    const float instantLim = 1000.0f * 1.1f;
    // The float division may land on either side of the limit. The first loop climbs until the
    // peak reaches it, the second steps down while the next lower float still does.
    float atLimit = static_cast<float>(instantLim / 1.41421356237);
    while (atLimit * 1.41421356237 < instantLim) atLimit = std::nextafter(atLimit, INFINITY);
    while (std::nextafter(atLimit, 0.0f) * 1.41421356237 >= instantLim) atLimit = std::nextafter(atLimit, 0.0f);
    struct Case {
        const char* name;
        float rms;
        int tripRun;  // 0: never
    };
    // The delayed limit is 1000 A peak, about 707.1 A rms; the added 0.01 keeps rounding from
    // dropping that case below it. 900 A peak reaches neither limit.
    const Case cases[] = {
        {"at the immediate limit", atLimit, 1},
        {"just below it: delayed", std::nextafter(atLimit, 0.0f), runsUntil(dt2, 0.003f, false)},
        {"at the delayed limit", 1000.0f / 1.41421356237f + 0.01f, runsUntil(dt2, 0.003f, false)},
        {"below the delayed limit", 900.0f / 1.41421356237f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trip stays active once set, so it and the timer are cleared before the next case.
        Fault_Reset();
        Sync_GscI_DelayTimer = 0.0f;
        gsc_IRmsFil = c.rms;
        // Six runs have to reach past the delayed trip; with a longer trip time this count must
        // grow, or the trip would not be seen.
        for (int n = 1; n <= 6; ++n) {
            runTask2(Grid_CalculateGridVariables_Task2);
            EXPECT_EQ(isActive(Fault_SyncSpeedOverCurrentTrip), c.tripRun != 0 && n >= c.tripRun) << n;
        }
    }
    // The immediate trip leaves the delay timer alone.
    EXPECT_EQ(Sync_GscI_DelayTimer, 0.0f);

    // Inclusive: a peak exactly at the limit trips (a zero current against a
    // zero limit is the one exact case).
    Fault_Reset();
    RotorSyncILim = 0.0f;
    gsc_IRmsFil = 0.0f;
    runTask2(Grid_CalculateGridVariables_Task2);
    EXPECT_TRUE(isActive(Fault_SyncSpeedOverCurrentTrip));
    // The delayed condition would have advanced the timer, so a zero shows that the immediate trip
    // acted.
    EXPECT_EQ(Sync_GscI_DelayTimer, 0.0f);
}

TEST_F(PowerCalc, SynchronousSpeedOverCurrentIsOffInPumpbackOrWithTheLimitCurve) {
    gParam.grid_DiagFilBw = 0.0f;
    RotorSyncILim = 1000.0f;
    // A peak of about 2828 against a limit of 1000, so only the gates can keep the trip off.
    gsc_IRmsFil = 2000.0f;
    struct Case {
        uint32_t running;
        int32_t pumpback, curve;
    };
    for (const Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{1, 0, 1}}) {
        gsc_Running = c.running, gParam.pump_PumpbackModeEnb = c.pumpback, gParam.gsc_SyncILimCurveEnb = c.curve;
        // Starts above zero to show that a closed gate resets the timer and does not merely pause
        // it.
        Sync_GscI_DelayTimer = 1.0f;
        runTask2(Grid_CalculateGridVariables_Task2);
        EXPECT_EQ(Sync_GscI_DelayTimer, 0.0f);
        EXPECT_FALSE(isActive(Fault_SyncSpeedOverCurrentTrip));
    }
}

TEST_F(PowerCalc, RotorSidePowerFactorSignIsOppositeToTheLineSide) {
    gsc_IdFbkT3 = 200.0f, gsc_IqFbkT3 = -150.0f;
    struct Case {
        float vd, vq;
    };
    // The first case gives p = 67.5 and q = 97.5, so the factor is +0.57. In the second both are
    // negative, -112.5 and -37.5, and the two signs cancel to +0.95. The third relies on the lower
    // bound of 1 and gives 0.
    for (const Case c : {Case{0.3f, 0.1f}, Case{-0.3f, 0.1f}, Case{0.0f, 0.0f}}) {
        gsc_VdCmdT3 = c.vd, gsc_VqCmdT3 = c.vq;
        GSC_Calculation_Task3();
        const float p = (c.vd * 200.0f + c.vq * -150.0f) * 1.5f;
        const float q = (c.vq * 200.0f - c.vd * -150.0f) * 1.5f;
        float s = magnitude(p, q);
        if (!(s >= 1.0f)) s = 1.0f;
        const float sign = q >= 0.0f ? 1.0f : -1.0f;
        EXPECT_EQ(gsc_Power, p);
        EXPECT_EQ(gsc_Qpower, q);
        EXPECT_EQ(gsc_PowerFactor, static_cast<float>(static_cast<double>(sign * p) / s));
    }
    EXPECT_EQ(gsc_IMag, magnitude(200.0f, -150.0f));
}

TEST_F(PowerCalc, GridPowerFactorAndPhaseAngle) {
    struct Case {
        const char* name;
        float p, q;
        float pf, phi;
    };
    // The factor is the size of p over the apparent power, so -500 gives 1, and no power at all is
    // defined as 1. The angle is the arctangent of q / p: without active power it is a quarter
    // turn, and for -4000 / 3000 about -0.927.
    const Case cases[] = {
        {"no power", 0.0f, 0.0f, 1.0f, 0.0f},
        {"absorbing active power only", -500.0f, 0.0f, 1.0f, 0.0f},
        {"reactive only", 0.0f, 100.0f, 0.0f, static_cast<float>(std::atan(INFINITY))},
        {"3-4-5", 3000.0f, -4000.0f, 0.6f, static_cast<float>(std::atan(static_cast<double>(-4000.0f / 3000.0f)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid_PowerT3 = c.p, grid_QPowerT3 = c.q;
        grid_PowerFactorFil = 0.5f, grid_PhiCalcFil = 0.0f;
        GSC_Calculation_Task3();
        // These results pass through a root or an arctangent, so a few units in the last place are
        // allowed.
        EXPECT_FLOAT_EQ(grid_PowerFactor, c.pf);
        EXPECT_FLOAT_EQ(grid_PhiCalc, c.phi);
        // Fed with the factor just calculated, so the filter check does not depend on the rounding
        // of the check above.
        EXPECT_EQ(grid_PowerFactorFil, boundedLowPass(0.5f, grid_PowerFactor, 10.0f, dt3));
        EXPECT_EQ(grid_PhiCalcFil, boundedLowPass(0.0f, grid_PhiCalc, 10.0f, dt3));
    }
}

}  // namespace
