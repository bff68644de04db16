// Magnetising and reactive current command: flux weakening, the stator
// voltage regulator before synchronisation, the stator q-current regulator
// with spill and ride-through support, low-speed flux and the rotor
// time-constant trim.
#include <gtest/gtest.h>

#include <cmath>

#include "CommandTestSupport.h"
#include "gsc/GSC_FluxCurrentCommand.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

using cmdtest::faultActive;

namespace {

// Drives the magnetising and reactive current command through global state. A test writes
// feedback, parameters and mode bits, runs one or more passes of GSC_FluxCurrentCommand,
// GSC_FluxCurrentDFIG or LowSpeed_TsCompesation_Task3, then compares the globals they leave
// behind. Integrators, ramps and timers carry over from pass to pass, so the order of the steps
// inside a test matters, and a pass count is a time divided by the task period. The derived
// fixture further down closes the stator contactor to reach the grid-connected path.
class FluxCurrent : public ::testing::Test {
protected:
    void SetUp() override {
        cmdtest::setTaskPeriods();
        gParam.gsc_GridPowerFilBw = 1.0f;
        gParam.gsc_ModulationIndexLim = 1.1f;
        gParam.gsc_WeakenFluxIntGain = 2754.0f;
        gParam.stator_FluxMin = 0.5f;  // V s
        gParam.generator_StatorRatio = 2.5f;
        // Reciprocals are written by hand beside the values they belong to, so they must change
        // together: 0.4 is 1 / 2.5, the stator ratio set just above.
        generator_StatorRatioRcp = 0.4f;
        generator_StatorVoltsRcp = 1.0f / 690.0f;
        gParam.stator_IRat = 1070.0f;
        gParam.grid_OmegaRat = 314.159f;
        gParam.stator_IqScaleRateMax = 20.0f;
        gParam.stator_VRegIntGain = 10.0f;
        gParam.stator_VRegMax = 200.0f;
        gParam.stator_VRegPrpGain = 0.5f;
        gParam.sync_VoltErrFilBw = 10.0f;
        gParam.stator_IqRegIntGain = 50.0f;
        gParam.stator_IqRegMax = 300.0f;
        gParam.stator_IqRegPrpGain = 0.2f;
        gParam.stator_LvrtHoldFilBw = 200.0f;
        gParam.stator_IqFbkFilBw = 104.7f;
        stator1_XmNomRcp = 0.05f;  // 1/ohm
        stator_XmRcp = 0.05f;
        stator_LmRcp = 100.0f;   // 1/H
        generator_LsStator = 0.0002f;  // H
        generator_RsStator = 0.002f;   // ohm
        gsc_Lr = 0.01f;
        gsc_IqLimCal = 1500.0f;
        // Bounds this wide keep the spill to the line side at zero unless a test narrows them
        // itself.
        stator_IqSpilPos = 10000.0f;
        stator_IqSpilNeg = -10000.0f;
        lsc_IqLim = 400.0f;
    }
};

TEST_F(FluxCurrent, WithoutExcitationTheCommandsAreZeroAndTheFluxReciprocalToo) {
    // Non-zero starting values, so that a zero after the pass proves the pass cleared them.
    stator_IqScale = 0.7f;
    gsc_IqCmd = 50.0f;
    stator1_VRegInt = 3.0f;
    stator_IqRegInt = 4.0f;
    stator_IqPf = 5.0f;
    stator_IqMagnEst = 6.0f;
    stator_FluxQFbk = 2.0f;
    stator_IqFbkT2 = 1000.0f;
    GSC_FluxCurrentCommand();
    EXPECT_EQ(stator_IqScale, 0.0f);
    EXPECT_EQ(gsc_IqCmd, 0.0f);
    EXPECT_EQ(stator1_VRegInt, 0.0f);
    EXPECT_EQ(stator_IqRegInt, 0.0f);
    EXPECT_EQ(stator_IqPf, 0.0f);
    EXPECT_EQ(stator_IqMagnEst, 0.0f);
    EXPECT_EQ(gsc_FluxCmd, 0.0f);
    // 2.0 - 0.2 = 1.8 V s, well above the 0.5 minimum. The flux is still worked out without
    // excitation; it is the reciprocal that the excitation bit gates.
    EXPECT_EQ(stator_FluxMotor, 2.0f - 0.0002f * 1000.0f);
    EXPECT_EQ(stator1_FluxMotorRcp, 0.0f);

    g_SeqGenContrlBits.ExcitationBit = 1;
    GSC_FluxCurrentCommand();
    EXPECT_EQ(stator1_FluxMotorRcp, 1 / stator_FluxMotor);
}

TEST_F(FluxCurrent, StatorFluxOfTheTorqueConversionKeepsItsMinimum) {
    struct Case {
        float fluxQ;
        int pumpback, hvrtSel;
        uint32_t hvrt;
        float expected;
    };
    // In the second row 0.6 - 0.0002 x 1000 = 0.4 V s falls under stator_FluxMin, so 0.5 comes
    // out. The last two rows differ in hvrt_Action alone: the selection parameter has no effect
    // until the HVRT is active, and the 0.2 V s is subtracted as usual.
    const Case cases[] = {
        {2.0f, 0, 0, 0, 2.0f - 0.0002f * 1000.0f},
        {0.6f, 0, 0, 0, 0.5f},        // below the minimum
        {2.0f, 1, 0, 0, 0.5f},        // pumpback: always the minimum
        {2.0f, 0, 1, 1, 2.0f},        // HVRT with its selection: the observer's flux
        {2.0f, 0, 1, 0, 2.0f - 0.0002f * 1000.0f},
    };
    g_SeqGenContrlBits.ExcitationBit = 1;
    stator_IqFbkT2 = 1000.0f;
    for (const Case& c : cases) {
        stator_FluxQFbk = c.fluxQ;
        gParam.pump_PumpbackModeEnb = c.pumpback;
        gParam.stator_FluxMotorHvrtSel = c.hvrtSel;
        hvrt_Action = c.hvrt;
        GSC_FluxCurrentCommand();
        EXPECT_EQ(stator_FluxMotor, c.expected) << c.fluxQ << " " << c.pumpback << " " << c.hvrtSel;
    }
}

TEST_F(FluxCurrent, ModulationAboveItsLimitWeakensTheFluxDownToTheQLimit) {
    // The square root of 1.2 is 1.0954, and times 1.1547 that gives 1.2649. Against the limit of
    // 1.1 the error is about -0.165, which the integrator takes over in this single pass.
    gsc_UCmd2Fil = 1.2f;  // index about 1.265
    GSC_FluxCurrentCommand();
    // Worked out in double and narrowed once at the end, because EXPECT_EQ compares exactly and a
    // float-only calculation could differ in the last bit.
    const float index = static_cast<float>(std::sqrt(static_cast<double>(1.2f)) * 1.154700538);
    EXPECT_EQ(gsc_ModulationIndexFil, index);
    EXPECT_EQ(gsc_ModulationIndexLim, 1.1f);
    // Gain 2754 /s x 1 ms is beyond 1: the integrator takes the whole error.
    EXPECT_EQ(gsc_WeakenFluxInt, static_cast<float>(static_cast<double>(1.1f) - static_cast<double>(index)));
    EXPECT_EQ(gsc_ModLimAct, 1u);
    EXPECT_EQ(gsc_IqCmd0, gsc_WeakenFluxInt);

    // The index becomes about 11547, so the error is far larger than the bound. Without excitation
    // gsc_IqCmd is 0, which leaves -gsc_IqLimCal = -1500 as the bound.
    gsc_UCmd2Fil = 1.0e8f;
    GSC_FluxCurrentCommand();
    EXPECT_EQ(gsc_WeakenFluxInt, -1500.0f);  // never below -(q limit + q command)

    // The offset makes the result readable: gsc_IqCmd0 is offset plus integrator, so exactly 7
    // means that flux weakening adds nothing. The modulation input stays at its huge value, so the
    // clearing comes from lvrt_IqRefAct.
    gParam.gsc_IqCmdOffset = 7.0f;
    lvrt_IqRefAct = 1;  // no flux weakening during an LVRT reference
    GSC_FluxCurrentCommand();
    EXPECT_EQ(gsc_WeakenFluxInt, 0.0f);
    EXPECT_EQ(gsc_ModLimAct, 0u);
    EXPECT_EQ(gsc_IqCmd0, 7.0f);
}

// ---------------------------------------------------------------------------
// Before synchronisation.

TEST_F(FluxCurrent, MagnetisingScaleRampsTowardItsTargetAtTheRotorSidePeriod) {
    struct Case {
        uint32_t proven;
        float pllOmega, target;
    };
    // With the PLL proven the target is the magnitude of rated over PLL frequency: 314.159 /
    // 628.318 = 0.5, while 314.159 / 157.0795 = 2 is cut to 1.
    const Case cases[] = {
        {0, 314.159f, 0.5f},          // not proven: half
        {1, 628.318f, 0.5f},          // rated over PLL frequency
        {1, 157.0795f, 1.0f},         // capped at 1
        {1, -628.318f, 0.5f},         // magnitude of the ratio
    };
    g_SeqGenContrlBits.ExcitationBit = 1;
    for (const Case& c : cases) {
        // Each row starts its ramp from 0; otherwise the first step of 0.005 could not be checked
        // after the previous row.
        stator_IqScale = 0;
        stator_PllProven = c.proven;
        stator1_PllOmegaInt = c.pllOmega;
        GSC_FluxCurrentCommand();
        EXPECT_FLOAT_EQ(stator_IqScale, 0.005f);  // 20 /s x 250 us per pass
        // The longest ramp, 0 to 1 in steps of 0.005, takes 200 passes, so 300 reach every target
        // and also show that the scale stays there.
        for (int n = 0; n < 300; ++n) GSC_FluxCurrentCommand();
        EXPECT_NEAR(stator_IqScale, c.target, 1e-6) << c.pllOmega;
    }
}

TEST_F(FluxCurrent, StatorVoltageRegulatorRunsOnlyWhileTheSynchronisationAsksForIt) {
    grid_VdT2 = -560.0f;
    grid_VqT2 = 30.0f;
    stator_VMagT2 = 500.0f;
    stator_IqScale = 1.0f;
    stator_PllProven = 1;
    stator1_PllOmegaInt = 314.159f;
    // High enough to keep the stator q limit out of the result until the last step of this test
    // lowers it.
    stator_IqLim = 100000.0f;

    // Called directly because a GSC_FluxCurrentCommand pass without the excitation bit would zero
    // stator_IqScale and the regulator integrator that this test follows.
    GSC_FluxCurrentDFIG();
    const float emf = static_cast<float>(std::sqrt(static_cast<double>(-560.0f * -560.0f + 30.0f * 30.0f)));
    EXPECT_EQ(stator_FluxVMag, emf);
    EXPECT_EQ(stator_VRegErr, emf - 500.0f);
    EXPECT_EQ(stator1_VRegInt, 0.0f);  // held while the bit is clear
    EXPECT_EQ(stator_VRegOut, 0.0f);
    EXPECT_EQ(stator1_VRegErrFil, 0.0f);
    // 0.05 x 560.8 V gives about 28 A on the stator side; the stator ratio of 2.5 turns that into
    // about 70 A for the rotor side.
    EXPECT_EQ(stator_IqBase, 0.05f * emf);
    EXPECT_EQ(stator_IqCmd0, stator_IqScale * stator_IqBase);
    EXPECT_EQ(gsc_IqCmd, stator_IqCmd0 * 2.5f);
    EXPECT_EQ(stator_IqMagnEst, stator_IqCmd0);
    EXPECT_EQ(stator_IqSpilCmd, 0.0f);

    g_SeqGenContrlBits.StatorVoltRegBit = 1;
    GSC_FluxCurrentDFIG();
    const float err = emf - 500.0f;
    EXPECT_EQ(stator_VRegErr, err);
    // The error is about 60.8 V, so one pass integrates 0.001 x 10 x 60.8 = 0.608 A. With the
    // proportional part of 30.4 A the output is about 31 A.
    EXPECT_EQ(stator1_VRegInt, dt2 * 10.0f * err);
    EXPECT_EQ(stator_VRegOut, err * 0.5f + dt2 * 10.0f * err);
    EXPECT_GT(stator1_VRegErrFil, 0.0f);
    // At 0.608 A per pass the integrator needs about 330 passes to reach stator_VRegMax. The
    // output has the same limit of its own: 200 + 30.4 would otherwise exceed it.
    for (int n = 0; n < 30000; ++n) GSC_FluxCurrentDFIG();
    EXPECT_EQ(stator1_VRegInt, 200.0f);
    EXPECT_EQ(stator_VRegOut, 200.0f);

    // Bit cleared: the output holds the integrator.
    g_SeqGenContrlBits.StatorVoltRegBit = 0;
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(stator_VRegOut, 200.0f);

    // The stator-side command stays within the stator q limit.
    stator_IqLim = 50.0f;
    // The scaled base current of about 28 A would stay under 50 A by itself, so reaching the limit
    // shows that the held regulator output is part of the command. The rotor side then gets 50 x
    // 2.5 = 125 A.
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(stator_IqCmd0, 50.0f);
    EXPECT_EQ(gsc_IqCmd, 125.0f);
}

// ---------------------------------------------------------------------------
// Grid-connected.

class FluxCurrentClosed : public FluxCurrent {
protected:
    // The base SetUp has to run first, as it supplies the periods, gains and limits. Closing the
    // contactor afterwards switches GSC_FluxCurrentDFIG from the voltage regulator to the stator
    // q-current regulator.
    void SetUp() override {
        FluxCurrent::SetUp();
        gStatorContactor_Closed = 1;
        stator_VdFbkT2 = -560.0f;
        stator_VqFbkT2 = 0.0f;
        stator_IdFbkT2 = 100.0f;
        stator_IqFbkT2 = 0.0f;
    }
};

TEST_F(FluxCurrentClosed, ReactiveCommandFollowsTheRideThroughReferences) {
    struct Case {
        uint32_t lvrtRef, hvrtRef;
        float expected;
    };
    // The LVRT reference is added to the power-factor current and the HVRT reference is
    // subtracted. With both flags set the HVRT wins, so the last row equals the third. The stator
    // command is the grid command with its sign reversed.
    const Case cases[] = {
        {0, 0, 80.0f},
        {1, 0, 300.0f + 80.0f},
        {0, 1, 80.0f - 300.0f},
        {1, 1, 80.0f - 300.0f},
    };
    stator_IqPf = 80.0f;
    lvrt_IqRef = 300.0f;
    for (const Case& c : cases) {
        lvrt_IqRefAct = c.lvrtRef;
        g_HvrtIqRefAct = c.hvrtRef;
        GSC_FluxCurrentDFIG();
        EXPECT_EQ(grid_IqCmd, c.expected) << c.lvrtRef << c.hvrtRef;
        EXPECT_EQ(stator_IqCmd, -c.expected);
    }
}

// With stator_QCmdLvrtLimEnb set, the ride-through reference replaces the power-factor current
// instead of being added to it: 300 A, not 500 A.
TEST_F(FluxCurrentClosed, LimitedCommandDuringARideThroughAndTheRampBackAfterIt) {
    gParam.stator_QCmdLvrtLimEnb = 1;
    gParam.stator_QCmdLvrtHoldTime = 0.01f;
    gParam.stator_IqPfRampAfterLvrtEnb = 1;
    gParam.stator_IqPfRampAfterLvrtTime = 0.02f;
    gParam.stator_IqPfRampRate = 5.0f;  // x 1070 A/s: 5.35 A per pass
    stator_IqPf = 200.0f;
    lvrt_IqRef = 300.0f;

    g_HvrtIqRefAct = 1;
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(grid_IqCmd, -300.0f);  // only the ride-through reference
    lvrt_IqRefAct = 1;
    g_HvrtIqRefAct = 0;
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(grid_IqCmd, 300.0f);
    // Two passes have run but the ramp holds a single step of 5.35 A, so the HVRT pass contributed
    // nothing to it.
    EXPECT_EQ(stator_IqPfRamped, 0.0f + dt2 * (5.0f * 1070.0f));

    lvrt_IqRefAct = 0;
    // Nine passes make 9 ms, just inside the 10 ms hold. The three passes after the loop cross its
    // end with room for float rounding of the timer.
    for (int n = 0; n < 9; ++n) {
        GSC_FluxCurrentDFIG();
        EXPECT_EQ(grid_IqCmd, 300.0f) << n;  // still the reference for P[1402]
    }
    for (int n = 0; n < 3; ++n) GSC_FluxCurrentDFIG();
    EXPECT_EQ(grid_IqCmd, stator_IqPfRamped);
    // More than 50 A takes at least ten steps of 5.35 A, so the ramp has to keep running
    // underneath while the command still holds the old reference.
    EXPECT_GT(stator_IqPfRamped, 50.0f);
    EXPECT_LT(stator_IqPfRamped, 200.0f);  // still rise-limited
    // Twenty more steps of 5.35 A would end near 177 A. Reaching 200 A shows that the rise limit
    // is lifted once stator_IqPfRampAfterLvrtTime, 20 ms, has passed.
    for (int n = 0; n < 20; ++n) GSC_FluxCurrentDFIG();
    EXPECT_EQ(grid_IqCmd, 200.0f);
}

TEST_F(FluxCurrentClosed, StatorQRegulatorFreezesAtItsPreDipValueDuringAnLvrt) {
    gParam.stator_LvrtRegHoldEnb = 1;
    stator_IqPf = 100.0f;
    for (int n = 0; n < 20; ++n) GSC_FluxCurrentDFIG();  // not yet at its limit
    // Taken from the lock variable and not from stator_IqRegOut, because the lock is the value the
    // output is switched to during the dip.
    const float beforeDip = stator_IqRegOut_lvrt_lock;
    const float integrator = stator_IqRegInt;
    EXPECT_NE(integrator, 0.0f);

    lvrt_Action = 1;
    // A large step in the command, so an integrator that was not frozen would move visibly within
    // the ten passes.
    stator_IqPf = -500.0f;
    for (int n = 0; n < 10; ++n) GSC_FluxCurrentDFIG();
    EXPECT_EQ(stator_IqRegInt, integrator);
    EXPECT_EQ(stator_IqRegOut, beforeDip);
    EXPECT_EQ(stator_IqRegOut_lvrt_lock, beforeDip);

    lvrt_Action = 0;
    GSC_FluxCurrentDFIG();
    EXPECT_NE(stator_IqRegInt, integrator);
}

TEST_F(FluxCurrentClosed, RegulatorLimitsSetOnlyTheirOwnFlags) {
    gsc_IRegLim.IdCmdNegLimBit = 1;  // another writer's bit
    // A stale flag from the opposite limit: the regulator must clear its own negative bit when it
    // sets the positive one, yet leave the other writer's bit alone.
    gsc_IRegLim.StatorIqRegNegLimBit = 1;
    stator_IqPf = -5000.0f;          // stator q command +5000 A
    GSC_FluxCurrentDFIG();
    // The proportional part alone, 0.2 x 5000 = 1000 A, is beyond stator_IqRegMax, so the limit is
    // reached in the first pass.
    EXPECT_EQ(stator_IqRegOut, 300.0f);
    EXPECT_EQ(gsc_IRegLim.StatorIqRegPosLimBit, 1u);
    EXPECT_EQ(gsc_IRegLim.StatorIqRegNegLimBit, 0u);
    EXPECT_EQ(gsc_IRegLim.IdCmdNegLimBit, 1u);

    stator_IqPf = 5000.0f;
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(gsc_IRegLim.StatorIqRegPosLimBit, 0u);

    // Flux weakening active: no regulator error.
    gsc_ModLimAct = 1;
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(stator_IqRegErr, 0.0f);
}

TEST_F(FluxCurrentClosed, ReactiveCurrentBeyondTheRotorSideSpillsToTheLineSide) {
    struct Case {
        float spilPos, spilNeg, pf;
        bool positive;
    };
    for (const Case& c : {Case{100.0f, -10000.0f, 2000.0f, true}, Case{10000.0f, -100.0f, -2000.0f, false}}) {
        stator_IqSpilPos = c.spilPos;
        stator_IqSpilNeg = c.spilNeg;
        stator_IqPf = c.pf;
        GSC_FluxCurrentDFIG();
        // Rebuilds the unlimited stator q current from the feedforward and the regulator output,
        // which enters with a minus sign. What exceeds the bound becomes the spill command; the
        // rotor side gets the bound times the stator ratio, for example 100 x 2.5 = 250 A.
        const float q = stator_IqFfOn - stator_IqRegOut;
        const float bound = c.positive ? c.spilPos : c.spilNeg;
        EXPECT_EQ(stator_IqCmd0, bound);
        EXPECT_EQ(stator_IqSpilCmd, q - bound);
        EXPECT_EQ(gsc_IqCmd, bound * 2.5f);
    }
    stator_IqSpilPos = 10000.0f;
    stator_IqSpilNeg = -10000.0f;
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(stator_IqSpilCmd, 0.0f);
}

TEST_F(FluxCurrentClosed, MagnetisingCurrentRisesSlowlyAfterAnLvrtWhenConfigured) {
    gParam.stator_FluxRampAfterLvrtEnb = 1;
    gParam.stator_FluxRampAfterLvrtTime = 0.2f;
    gParam.stator_FluxRampRate = 5.0f;  // x 1070 A/s
    lvrt_IqRefAct = 1;
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(FluxRampAfterLVRTTimer, 0.0f);
    const float step = dt2 * (5.0f * 1070.0f);
    EXPECT_EQ(stator_IqBase, step);  // rise-limited from 0
    // The limit works on rises only. From 100 A the base drops to the magnetising current of about
    // 28 A in one pass instead of by 5.35 A steps.
    stator_IqBase = 100.0f;          // above the magnetising current: falls at once
    GSC_FluxCurrentDFIG();
    const float magnetising = 0.05f * stator_FluxVMag;
    EXPECT_FLOAT_EQ(stator_IqBase, magnetising);

    lvrt_IqRefAct = 0;
    // 250 ms outlasts the 200 ms ramp window. The timer stops at exactly 0.2 rather than counting
    // on, which the exact comparison relies on.
    for (int n = 0; n < 250; ++n) GSC_FluxCurrentDFIG();
    EXPECT_EQ(FluxRampAfterLVRTTimer, 0.2f);
    EXPECT_EQ(stator_IqBase, magnetising);
}

TEST_F(FluxCurrentClosed, LineSideSupportsTheLvrtFromThreeTo150Milliseconds) {
    gParam.lsc_LvrtIqSupportEnb = 1;
    gParam.lsc_LvrtIqSupportStartTime = 0.003f;
    gParam.lsc_LvrtIqSupportEndTime = 0.15f;
    gParam.lsc_LvrtIqSupportFilBw = 200.0f;
    lvrt_IqRefAct = 1;
    // Above lsc_IqLim of 400 A on purpose, so that the check inside the loop tests the line-side
    // limit as well.
    lvrt_IqRef = 1000.0f;
    int first = 0, last = 0;
    for (int n = 1; n <= 200; ++n) {
        GSC_FluxCurrentDFIG();
        if (LSC_LVRT_IqSupportAct != 0) {
            if (first == 0) first = n;
            last = n;
            EXPECT_GT(Lsc_Lvrt_IqCmd, 0.0f);
            EXPECT_LE(Lsc_Lvrt_IqCmd, lsc_IqLim);
        } else {
            EXPECT_EQ(Lsc_Lvrt_IqCmd, 0.0f);
        }
    }
    EXPECT_EQ(first, 3);
    // The end may fall one pass either way, since adding 0.001f about 150 times does not give
    // exactly 0.15.
    EXPECT_GE(last, 149);
    EXPECT_LE(last, 150);
    EXPECT_EQ(Lsc_Lvrt_IqCmd, 0.0f);

    // The asymmetric flag resets the elapsed time but leaves the filter state untouched, so the
    // filter value is saved here to compare after the pass.
    const float filtered = Lsc_Lvrt_IqCmdFil;
    frt_AsymLvrtAct = 1;  // no support during an asymmetric LVRT
    GSC_FluxCurrentDFIG();
    EXPECT_EQ(Lsc_Lvrt_IqCmd_Counttime, 0.0f);
    EXPECT_EQ(Lsc_Lvrt_IqCmdFil, filtered);  // kept between ride-throughs
}

// ---------------------------------------------------------------------------
// Low-speed mode.

TEST_F(FluxCurrent, LowSpeedFluxRegulatorRampsItsReferenceAndReportsReadiness) {
    gParam.gsc_LowSpeedFluxSetpoint = 1.8f;  // V s
    gParam.gsc_LowSpeedFluxRampRate = 100.0f;  // 0.1 V s per pass
    gParam.gsc_LowSpeedFluxReadyBand = 0.05f;
    gParam.gsc_LowSpeedFluxReadyTime = 0.005f;
    gParam.gsc_LowSpeedFluxPrpGain = 26.0f;
    gParam.gsc_LowSpeedFluxIntGain = 120.0f;
    gsc_IqMax = 1.0f;
    gsc_LowSpeedModeAct = 1;
    // Without this enable the regulator clears its flux, reference, integrator and command, as the
    // last part of the test shows.
    gsc_IRegEnb = 1;

    GSC_FluxCurrentCommand();
    EXPECT_FLOAT_EQ(gsc_LowSpeed_FluxRef, 0.1f);
    EXPECT_EQ(gsc_LowSpeed_FluxRegErr, gsc_LowSpeed_FluxRef);
    // The reference needs 18 steps of 0.1 to reach 1.8. The integrator adds 0.001 x 120 x error
    // per pass and is already at its clamp during that ramp.
    for (int n = 0; n < 30; ++n) GSC_FluxCurrentCommand();
    EXPECT_EQ(gsc_LowSpeed_FluxRef, 1.8f);
    EXPECT_EQ(gsc_LowSpeed_FluxRegInt, 1.0f);  // clamped to the q maximum
    // 1.8 x 26 + 1 = 47.8: gsc_IqMax bounds the integrator, not the sum with the proportional
    // part.
    EXPECT_EQ(gsc_IqCmd, 1.8f * 26.0f + 1.0f);
    EXPECT_EQ(gsc_LowSpeed_FluxReady, 0u);

    // Readiness needs the flux within the band of the set-point for > P[747].
    gsc_LowSpeed_StatorFlux = 1.78f;
    int ready = 0;
    for (int n = 1; n <= 10 && ready == 0; ++n) {
        GSC_FluxCurrentCommand();
        if (gsc_LowSpeed_FluxReady != 0) ready = n;
    }
    EXPECT_EQ(ready, 5);  // 5 x 1 ms accumulates just beyond 5 ms
    // 0.1 away from the set-point, outside the 0.05 band. A single such pass drops readiness and
    // restarts the timer from zero.
    gsc_LowSpeed_StatorFlux = 1.7f;
    GSC_FluxCurrentCommand();
    EXPECT_EQ(gsc_LowSpeed_FluxReady, 0u);
    EXPECT_EQ(gsc_LowSpeed_FluxReadyTimer, 0.0f);

    gsc_IRegEnb = 0;
    GSC_FluxCurrentCommand();
    EXPECT_EQ(gsc_LowSpeed_StatorFlux, 0.0f);
    EXPECT_EQ(gsc_LowSpeed_FluxRef, 0.0f);
    EXPECT_EQ(gsc_LowSpeed_FluxRegInt, 0.0f);
    EXPECT_EQ(gsc_IqCmd, 0.0f);
}

TEST_F(FluxCurrent, RotorTimeConstantTrimIsLimitedAndHeldAtLowPower) {
    gsc_Running_LowSpeed = 1;
    gParam.gsc_LowSpeedTsCompEnb = 1;
    gParam.gsc_LowSpeedTsCompPrpGain = 0.0f;
    gParam.gsc_LowSpeedTsCompIntGain = 0.001f;
    gParam.gsc_LowSpeedTsCompLimRatio = 0.3f;
    gParam.gsc_LowSpeedTsCompPowerRatio = 5.0f;
    gsc_Ts = 0.5f;  // s
    Grid_PowerLoss = 100.0f;  // W
    // The trim works above gsc_LowSpeedTsCompPowerRatio times the loss, 5 x 100 = 500 W. 1000 W is
    // above that threshold; the 400 W used later is below it.
    grid_PowerT3 = 1000.0f;
    gsc_TorqueCalT3 = 200.0f;
    grid_ElecTorqueEstimate = 100.0f;

    LowSpeed_TsCompesation_Task3();
    EXPECT_EQ(LowSpeed_TsCompRegErr, 100.0f);
    EXPECT_EQ(LowSpeed_TsCompRegInt, dt3 * 0.001f * 100.0f);
    EXPECT_EQ(gsc_TsEstimate, 0.5f - LowSpeed_TsComp);
    EXPECT_FALSE(faultActive(Fault_LowSpeedTsCompesationLimit));

    // Each pass integrates 0.01 x 0.001 x 100 = 0.001, so 200 passes would give 0.2. The limit of
    // 0.5 x 0.3 = 0.15 stops it before that.
    for (int n = 0; n < 200; ++n) LowSpeed_TsCompesation_Task3();
    const float limit = 0.5f * 0.3f;
    EXPECT_EQ(LowSpeed_TsComp, limit);
    EXPECT_TRUE(faultActive(Fault_LowSpeedTsCompesationLimit));

    // Below the power threshold the estimate holds and the trim is off.
    grid_PowerT3 = 400.0f;
    LowSpeed_TsCompesation_Task3();
    EXPECT_EQ(LowSpeed_TsComp, 0.0f);
    // The estimate stays at 0.35 although the trim reads 0, so below the threshold the two are not
    // linked by gsc_Ts - LowSpeed_TsComp.
    EXPECT_EQ(gsc_TsEstimate, 0.5f - limit);
    EXPECT_TRUE(faultActive(Fault_LowSpeedTsCompesationLimit));  // keeps its state

    grid_PowerT3 = 1000.0f;
    gsc_TorqueCalT3 = 100.0f;  // no error: inside the limit
    LowSpeed_TsCompesation_Task3();
    EXPECT_FALSE(faultActive(Fault_LowSpeedTsCompesationLimit));
    // With no error an integrator still at 0.15 could not unwind in one pass. A full 0.5 therefore
    // means that the low-power pass had cleared it.
    EXPECT_EQ(gsc_TsEstimate, 0.5f);

    gsc_Running_LowSpeed = 0;
    LowSpeed_TsCompesation_Task3();
    EXPECT_EQ(gsc_TsEstimate, 0.5f);
    EXPECT_EQ(gsc_TsEstimateZ1, 0.5f);
}

}  // namespace
