// Torque command ramp and limits, command sources and their faults, and the
// reactive current command with its split between stator and line side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "CommandTestSupport.h"
#include "gsc/GetTorqueAndQPowerCommand.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

using cmdtest::faultActive;
using cmdtest::stateEventSet;

namespace {

// Tests here set the global inputs, call GSC_GetTorqueCommand once per period and read the result
// back from globals. The function works in two stages: the selected source gives
// gsc_TorqueCmdSetpoint with its sign inverted, then gsc_TorqueCmdIn ramps towards that set-point
// and is held within the two limits.
class TorqueCommand : public ::testing::Test {
protected:
    void SetUp() override {
        cmdtest::setTaskPeriods();
        // With a ramp of 5 pu/s this rating gives 50000 N m/s, so one 250 us call moves the
        // command by 12.5 N m.
        gsc_TorqueRat = 10000.0f;  // N m
        // Source 2 takes the command from saberSim_TorqueCommand, in N m, so a test can set the
        // request directly.
        gParam.cmd_Source = 2;
        gParam.gsc_TorqueRampRate = 5.0f;  // pu/s
        gParam.gsc_TorqueLvrtRampRate = 0.333f;
        // Twice the rating, so the limits stay out of the way of a 1 pu step unless a test narrows
        // them.
        gsc_TorqueLimPos = 20000.0f;
        gsc_TorqueLimNeg = -20000.0f;
        gsc_Running_DFIG = 1;
    }
};

TEST_F(TorqueCommand, PositiveStepReachesTheInvertedSetPointAfterPointTwoSeconds) {
    saberSim_TorqueCommand = gsc_TorqueRat;  // 1 pu, generating
    // A full step needs 10000 / 12.5 = 800 calls. Stopping one short shows the last increment
    // still missing while the set-point already has its final value.
    for (int i = 0; i < 799; ++i) GSC_GetTorqueCommand();
    EXPECT_EQ(gsc_TorqueCmdSetpoint, -10000.0f);
    EXPECT_NEAR(gsc_TorqueCmdIn, -9987.5f, 0.01f);  // 12.5 N m per 250 us
    GSC_GetTorqueCommand();
    EXPECT_FLOAT_EQ(gsc_TorqueCmdIn, -10000.0f);
    // One more call after arrival shows that the ramp stays on the set-point and does not step
    // past it.
    GSC_GetTorqueCommand();
    EXPECT_FLOAT_EQ(gsc_TorqueCmdIn, -10000.0f);
}

TEST_F(TorqueCommand, RecoveryAfterADipUsesTheSlowRamp) {
    saberSim_TorqueCommand = gsc_TorqueRat;
    TorqueLVRTRampLimit_Enb = 1;
    GSC_GetTorqueCommand();
    // 0.333 pu/s of 10000 N m is 3330 N m/s, or about 0.83 N m per call, against 12.5 on the
    // normal ramp.
    const float step = dt1Gsc * (gsc_TorqueRat * gParam.gsc_TorqueLvrtRampRate);
    EXPECT_FLOAT_EQ(gsc_TorqueCmdIn, -step);
    // 1 pu at 0.333 pu/s takes about 3 s (12000 periods).
    for (int i = 1; i < 11900; ++i) GSC_GetTorqueCommand();
    // The whole way takes 10000 / 0.8325, about 12012 calls. After 11900 the command is near -9907
    // N m, and the 200 further calls below carry it past the end point.
    EXPECT_GT(gsc_TorqueCmdIn, -10000.0f);
    for (int i = 0; i < 200; ++i) GSC_GetTorqueCommand();
    EXPECT_FLOAT_EQ(gsc_TorqueCmdIn, -10000.0f);
}

TEST_F(TorqueCommand, LimitsClampTheRampStateInOneStepAndFlagOnlyTheirOwnBit) {
    // The bits before the call are chosen so that setting, keeping and clearing can be told apart:
    // a bit that must be set starts at 0, one that must be kept or cleared starts at 1.
    struct Case {
        float state, limPos, limNeg;
        uint32_t posBefore, negBefore;
        float expected;
        uint32_t posAfter, negAfter;
    };
    const Case cases[] = {
        {5000.0f, 1000.0f, -20000.0f, 0, 1, 1000.0f, 1, 1},     // above: bit 2 set, bit 3 kept
        {-5000.0f, 20000.0f, -1000.0f, 1, 0, -1000.0f, 1, 1},   // below: bit 3 set, bit 2 kept
        {100.0f, 20000.0f, -20000.0f, 1, 1, 100.0f, 0, 0},      // inside: both cleared
    };
    for (const Case& c : cases) {
        // The source is inverted on its way to the set-point, so the negated state makes both
        // equal and whatever change is seen comes from the limits alone.
        saberSim_TorqueCommand = -c.state;  // set-point equal to the state: no ramp step
        gsc_TorqueCmdIn = c.state;
        gsc_TorqueLimPos = c.limPos;
        gsc_TorqueLimNeg = c.limNeg;
        gsc_IRegLim.TorqueCmdPosLimBit = c.posBefore;
        gsc_IRegLim.TorqueCmdNegLimBit = c.negBefore;
        // The limit flags share one structure with flags set elsewhere, so the update has to touch
        // its own two bits and leave this one standing.
        gsc_IRegLim.IdCmdPosLimBit = 1;  // another writer's bit
        GSC_GetTorqueCommand();
        EXPECT_EQ(gsc_TorqueCmdIn, c.expected) << c.state;
        EXPECT_EQ(gsc_IRegLim.TorqueCmdPosLimBit, c.posAfter) << c.state;
        EXPECT_EQ(gsc_IRegLim.TorqueCmdNegLimBit, c.negAfter) << c.state;
        EXPECT_EQ(gsc_IRegLim.IdCmdPosLimBit, 1u);
    }
}

// The set-point still follows the source while the rotor side is stopped; only the ramp state is
// forced to 0. The limit step is skipped too: 0 lies inside the limits, so running it would have
// cleared the bit set here.
TEST_F(TorqueCommand, StoppedRotorSideHoldsTheCommandAtZeroAndKeepsTheBits) {
    gsc_Running_DFIG = 0;
    gsc_Running_LowSpeed = 0;
    gsc_TorqueCmdIn = 500.0f;
    gsc_IRegLim.TorqueCmdPosLimBit = 1;
    saberSim_TorqueCommand = 3000.0f;
    GSC_GetTorqueCommand();
    EXPECT_EQ(gsc_TorqueCmdIn, 0.0f);
    EXPECT_EQ(gsc_TorqueCmdSetpoint, -3000.0f);
    EXPECT_EQ(gsc_IRegLim.TorqueCmdPosLimBit, 1u);

    gsc_Running_LowSpeed = 1;  // either running flag lets the ramp run
    GSC_GetTorqueCommand();
    EXPECT_LT(gsc_TorqueCmdIn, 0.0f);
}

float g_localTorque = 0.5f;  // pu, the local command variable

// Each case selects one source and checks the set-point, the faults and the feature event
// together. The three sources hold different values (700, 1234 and 0.5), so the set-point alone
// tells which one was read.
TEST_F(TorqueCommand, CommandSourcesAndTheirFaults) {
    struct Case {
        const char* name;
        int32_t source, pumpback, addrEnb, puEnb;
        uint32_t canType;
        bool nullPtr;
        // A rejected command gives 0. The table writes it as -0.0f because of the inversion, but
        // -0.0f compares equal to 0.0f, so the sign of zero is not tested.
        float setpoint;
        uint32_t fault;       // 0: none
        uint32_t eventArg;    // 0: no feature event
        // The event can be raised without a mark in the state table: the CAN power type reports
        // argument 50 but leaves its state bit clear, while arguments 83 and 92 come with the bit
        // set.
        bool stateEvent;      // feature event recorded as a state event
    };
    const Case cases[] = {
        {"can torque", 1, 0, 1, 0, 1, false, -700.0f, 0, 0, false},
        {"can power type", 1, 0, 1, 0, 0, false, -0.0f, Fault_CANOpenFeatureNotFinished, 50, false},
        {"can wrong type", 1, 0, 1, 0, 7, false, -0.0f, Fault_WrongCommand, 0, false},
        {"simulation", 2, 0, 1, 0, 1, false, -1234.0f, 0, 0, false},
        {"local pu", 0, 0, 1, 1, 1, false, -5000.0f, 0, 0, false},
        {"local absolute", 0, 0, 1, 0, 1, false, -0.5f, 0, 0, false},
        {"local null", 0, 0, 1, 0, 1, true, -0.0f, Fault_NullAddressSetting, 0, false},
        {"local no address", 0, 0, 0, 0, 1, false, -0.0f, Fault_FeatureNotFinished, 83, true},
        {"local wrong", 0, 0, 2, 0, 1, false, -0.0f, Fault_WrongCommand, 0, false},
        {"local pumpback", 0, 1, 1, 0, 1, false, -0.0f, 0, 0, false},
        {"unknown source", 4, 0, 1, 0, 1, false, -0.0f, Fault_FeatureNotFinished, 92, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fault_Reset();
        // The state table has one entry per event group, counted from 1, hence the shift and the
        // minus 1. The entry must be cleared for each case, or a state event from an earlier one
        // would still be seen below.
        g_eventStsTbl[(Event_FeatureNotFinished >> EventCode_GroupShift) - 1] = 0;
        g_eventArg1 = 0;
        g_EventNumber = 0;
        gParam.cmd_Source = c.source;
        gParam.pump_PumpbackModeEnb = c.pumpback;
        gParam.cmd_TorqueAddrEnb = c.addrEnb;
        // In per unit the local 0.5 is scaled by the rating to 5000 N m; otherwise it is taken as
        // 0.5 N m.
        gParam.cmd_TorquePuEnb = c.puEnb;
        gParam.cmd_TorquePtr = c.nullPtr ? nullptr : &g_localTorque;
        g_canCmdActivePowerType = c.canType;
        g_canCmdTorque = 700.0f;
        saberSim_TorqueCommand = 1234.0f;

        GSC_GetTorqueCommand();
        EXPECT_EQ(gsc_TorqueCmdSetpoint, c.setpoint);
        for (uint32_t f : {Fault_CANOpenFeatureNotFinished, Fault_WrongCommand, Fault_NullAddressSetting,
                           Fault_FeatureNotFinished}) {
            // Checks absence as well as presence: the expected fault must be active and the other
            // three inactive. With c.fault at 0, all four must be inactive.
            EXPECT_EQ(faultActive(f), f == c.fault) << f;
        }
        EXPECT_EQ(g_eventArg1, c.eventArg);
        if (c.eventArg != 0) {
            EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_FeatureNotFinished));
        }
        EXPECT_EQ(stateEventSet(Event_FeatureNotFinished), c.stateEvent);
    }
}

// In pumpback mode the simulation command is read as a current. At 12.5 A per call, 100 A is
// reached on the eighth call; the remaining calls show that it holds there.
TEST_F(TorqueCommand, PumpbackRampsTheCurrentCommandAndLeavesTheTorqueAtZero) {
    gParam.pump_PumpbackModeEnb = 1;
    saberSim_TorqueCommand = 100.0f;  // A
    GSC_GetTorqueCommand();
    // 50000 A/s at most: 12.5 A per period.
    EXPECT_FLOAT_EQ(gsc_PumpbackCurrentCommand, 12.5f);
    EXPECT_EQ(gsc_TorqueCmdSetpoint, -0.0f);
    for (int i = 0; i < 10; ++i) GSC_GetTorqueCommand();
    EXPECT_FLOAT_EQ(gsc_PumpbackCurrentCommand, 100.0f);
}

// ---------------------------------------------------------------------------
// Reactive command.

class ReactiveCommand : public ::testing::Test {
protected:
    // Source 2 with type 0 makes saberSim_QPowerCommand a reactive power in var; type 1 makes it a
    // phase angle in degrees. The ramp for the total current is 5 x 1200 = 6000 A/s.
    void SetUp() override {
        cmdtest::setTaskPeriods();
        lsc_Running = 1;
        gParam.cmd_Source = 2;
        gParam.cmd_QPowerType = 0;
        lsc_VMagPos = 563.0f;  // V
        gParam.grid_PfModePowerMin = 5000.0f;
        gParam.grid_IqPfRampRate = 5.0f;
        gParam.stator_ILimLowSpeed = 1200.0f;
        gParam.lsc_IRat = 305.0f;
        gParam.gsc_IdFilIqLimBw = 0.3333f;
        stator_IqPfMinLim = -800.0f;
        stator_IqPfMaxLim = 800.0f;
    }
};

TEST_F(ReactiveCommand, StoppedLineSideClearsTheCommands) {
    lsc_IqPf = 5;
    stator_IqPf = 6;
    command_QPower = 7;
    command_QPowerTanPhi = 8;
    g_IqCmdQPower = 9;
    grid_IqPf = 10;
    lsc_Running = 0;
    GSC_ReactivePowerCommand();
    EXPECT_EQ(lsc_IqPf, 0.0f);
    EXPECT_EQ(stator_IqPf, 0.0f);
    EXPECT_EQ(command_QPower, 0.0f);
    EXPECT_EQ(command_QPowerTanPhi, 0.0f);
    EXPECT_EQ(g_IqCmdQPower, 0.0f);
    // The ramp state of the total is the one value that survives the stop.
    EXPECT_EQ(grid_IqPf, 10.0f);
}

TEST_F(ReactiveCommand, ReactivePowerBecomesAQCurrent) {
    struct Case {
        float vmagPos, qpower, expected;
    };
    // Above 200 V the current is 2Q / 3V, about 118 A for the first case. The fixed divisor 600
    // equals 3 x 200, so the result does not jump at the threshold, and a low voltage cannot drive
    // the current up without bound.
    const Case cases[] = {
        {563.0f, 100000.0f, 2 * 100000.0f / (3 * 563.0f)},
        {200.0f, 600.0f, 2.0f},  // at or below 200 V the divisor is 600
        {150.0f, -300.0f, -1.0f},
    };
    for (const Case& c : cases) {
        lsc_VMagPos = c.vmagPos;
        saberSim_QPowerCommand = c.qpower;
        GSC_ReactivePowerCommand();
        EXPECT_EQ(command_QPower, c.qpower);
        EXPECT_EQ(g_IqCmdQPower, c.expected) << c.vmagPos;
    }
}

TEST_F(ReactiveCommand, PowerFactorModeScalesTheActiveCurrentAboveTheMinimumPower) {
    gParam.cmd_QPowerType = 1;
    saberSim_QPowerCommand = 18.0f;  // degrees
    stator_IdCmdT2 = 300.0f;
    lsc_IdCmdT2 = -100.0f;

    // The magnitude of the power is compared, and it has to exceed the minimum: -5000 W gives no
    // current, -5001 W does.
    grid_PowerFil = -5000.0f;  // at the minimum: no reactive current
    g_IqCmdQPower = 3;
    GSC_ReactivePowerCommand();
    EXPECT_EQ(command_QPower, 18.0f);
    EXPECT_NEAR(command_QPowerTanPhi, 0.3249, 1e-4);
    EXPECT_EQ(g_IqCmdQPower, 0.0f);

    grid_PowerFil = -5001.0f;
    GSC_ReactivePowerCommand();
    // The stator's 300 A and the line side's -100 A add up to 400 A of active current. Multiplied
    // by tan 18 degrees, about 0.325, this gives some 130 A of reactive current.
    EXPECT_EQ(g_IdCmdPowerFactor, 400.0f);
    EXPECT_EQ(g_IqCmdQPower, 400.0f * command_QPowerTanPhi);
}

TEST_F(ReactiveCommand, UnknownTypeRaisesAFaultAndKeepsTheTarget) {
    gParam.cmd_QPowerType = 2;
    g_IqCmdQPower = 42.0f;
    GSC_ReactivePowerCommand();
    EXPECT_TRUE(faultActive(Fault_WrongCommand));
    EXPECT_EQ(g_IqCmdQPower, 42.0f);
    EXPECT_EQ(g_CmdReactivePowerType, 2u);
}

float g_localQ = 1500.0f;   // var
float g_localPhi = 45.0f;   // degrees

TEST_F(ReactiveCommand, LocalAndFieldBusSources) {
    gParam.cmd_Source = 0;
    gParam.cmd_QPowerType = 1;
    gParam.cmd_QPowerPtr = &g_localQ;
    gParam.cmd_QPhiPtr = &g_localPhi;
    GSC_ReactivePowerCommand();
    EXPECT_EQ(g_CmdReactivePowerType, 1u);
    EXPECT_EQ(command_QPower, 1500.0f);
    EXPECT_EQ(command_QPowerTanPhi, static_cast<float>(std::tan(45.0 * 0.017453293)));

    // A missing reference: values 0, fault, type as it was.
    gParam.cmd_QPowerType = 0;
    // Type 0 does not use the angle, yet both references must be present: one null pointer rejects
    // the whole local command, the requested type included.
    gParam.cmd_QPhiPtr = nullptr;
    GSC_ReactivePowerCommand();
    EXPECT_EQ(g_CmdReactivePowerType, 1u);
    EXPECT_EQ(command_QPower, 0.0f);
    EXPECT_EQ(command_QPowerTanPhi, 0.0f);
    EXPECT_TRUE(faultActive(Fault_NullAddressSetting));

    gParam.cmd_Source = 1;
    g_canCmdReactivePowerType = 0;
    g_canCmdQPower = 2000.0f;
    g_canCmdPhi = 30.0f;
    GSC_ReactivePowerCommand();
    EXPECT_EQ(g_CmdReactivePowerType, 0u);
    EXPECT_EQ(command_QPower, 2000.0f);
    EXPECT_EQ(command_QPowerTanPhi, static_cast<float>(std::tan(30.0f * 0.017453293)));
}

TEST_F(ReactiveCommand, TorqueEnabledRampsTheTotalAndSplitsItByTheLineSideDuty) {
    gsc_Seq_TorqueRequest.RequestBit = 1;
    gsc_Running_DFIG = 1;
    lsc_qpowerduty = 0.25f;
    lsc_VMagPos = 200.0f;
    saberSim_QPowerCommand = 600000.0f;  // 1000 A, beyond the stator maximum
    gParam.grid_IqCmdOffset = 10.0f;
    grid_QPowerReg = 5.0f;

    GSC_ReactivePowerCommand();
    // 5 x 1200 A/s: about 6 A per Task2.
    const float step = dt2 * 6000.0f;
    EXPECT_EQ(grid_IqPf, step);
    EXPECT_EQ(stator_IqPf, static_cast<float>(step * 0.75));
    EXPECT_EQ(lsc_IqPf, step * 0.25f);

    for (int i = 0; i < 200; ++i) GSC_ReactivePowerCommand();
    EXPECT_FLOAT_EQ(grid_IqPf, 800.0f);  // clamped to the maximum
    EXPECT_FLOAT_EQ(stator_IqPf, 600.0f);

    saberSim_QPowerCommand = -600000.0f;
    // From 800 to -800 A at about 6 A per call takes some 267 calls, so 400 are enough to reach
    // the lower limit.
    for (int i = 0; i < 400; ++i) GSC_ReactivePowerCommand();
    EXPECT_FLOAT_EQ(grid_IqPf, -800.0f);  // clamped to the minimum

    // Torque off: the ramp state is kept for the next enable.
    gsc_Seq_TorqueRequest.RequestBit = 0;
    gParam.grid_LscQAloneEnb = 0;
    const float kept = grid_IqPf;
    GSC_ReactivePowerCommand();
    EXPECT_EQ(grid_IqPf, kept);
    EXPECT_EQ(stator_IqPf, 0.0f);
    EXPECT_EQ(lsc_IqPf, 0.0f);
}

TEST_F(ReactiveCommand, StatorCtCheckUsesItsFixedCommand) {
    gStatorCT_CheckEnb = 1;
    // The fixed command applies with the check enabled and the sequence in state 2. It takes
    // effect in one call without a ramp, and the line side command is left as it was.
    gsc_SeqStatus = 2;
    gParam.stator_IqPfCtCheck = 150.0f;
    lsc_IqPf = 7.0f;
    GSC_ReactivePowerCommand();
    EXPECT_EQ(stator_IqPf, 150.0f);
    EXPECT_EQ(lsc_IqPf, 7.0f);

    gsc_SeqStatus = 3;  // another state: line side alone
    gParam.grid_LscQAloneEnb = 1;
    GSC_ReactivePowerCommand();
    EXPECT_EQ(stator_IqPf, 0.0f);
}

TEST_F(ReactiveCommand, LineSideAloneStaysWithinWhatItsPeakCurrentLeaves) {
    gParam.grid_LscQAloneEnb = 1;
    gParam.gsc_IdFilIqLimBw = 1000.0f;  // the filter follows in one pass
    lsc_IdFbkT2 = -300.0f;
    lsc_IqHrmFCal = 20.0f;
    lsc_VMagPos = 200.0f;
    saberSim_QPowerCommand = 600000.0f;  // 1000 A

    GSC_ReactivePowerCommand();
    EXPECT_EQ(LscIdMaxIqLim, static_cast<float>(305.0f * 1.41421356237));
    EXPECT_EQ(lsc_IdFilIqLim, 300.0f);
    // The d and q currents share one peak: the q part may use sqrt(peak^2 - d^2). With 305 A rated
    // and 300 A in d, this leaves about 310 A.
    const float left = static_cast<float>(std::sqrt(2 * 305.0f * 305.0f - 300.0f * 300.0f));
    EXPECT_EQ(lsc_IdCmdIqLim, left);
    // Ramp at 305 x 5 x 1.414 A/s.
    EXPECT_EQ(lsc_IqPf, dt2 * static_cast<float>(305.0f * 5.0f * 1.41421356237));
    // At about 2.16 A per call the command needs some 135 calls to reach its limit. The 20 A of
    // lsc_IqHrmFCal come off that limit, leaving about 290 A.
    for (int i = 0; i < 200; ++i) GSC_ReactivePowerCommand();
    EXPECT_FLOAT_EQ(lsc_IqPf, left - 20.0f);
    EXPECT_EQ(stator_IqPf, 0.0f);
}

// A rating whose peak current squared rounds above twice the squared rating.
float ratingWithRoundedUpPeak() {
    // Steps of 0.25 keep the rating and twice its square exact in float, so the sign of the
    // difference depends only on how the peak was rounded. A return value of 0 means that no such
    // rating was found, which the caller must check.
    for (float rating = 300.0f; rating < 400.0f; rating += 0.25f) {
        const float peak = static_cast<float>(rating * 1.41421356237);
        if (2 * rating * rating - peak * peak < 0) return rating;
    }
    return 0.0f;
}

TEST_F(ReactiveCommand, LineSideAtItsFullPeakDCurrentLeavesNoQCurrentRatherThanNaN) {
    const float rating = ratingWithRoundedUpPeak();
    ASSERT_GT(rating, 0.0f);
    gParam.lsc_IRat = rating;
    gParam.grid_LscQAloneEnb = 1;
    gParam.gsc_IdFilIqLimBw = 1000.0f;
    // The clamp makes d equal to the rounded peak, whose square is slightly more than twice the
    // squared rating. The square root would then be taken of a negative number and yield NaN,
    // which would fail the comparison with 0 below.
    lsc_IdFbkT2 = 2 * rating;  // clamped to the peak
    lsc_IqHrmFCal = 20.0f;
    lsc_VMagPos = 200.0f;
    saberSim_QPowerCommand = 60000.0f;  // 100 A

    for (int i = 0; i < 100; ++i) GSC_ReactivePowerCommand();
    EXPECT_EQ(lsc_IdFilIqLim, LscIdMaxIqLim);
    EXPECT_EQ(lsc_IdCmdIqLim, 0.0f);
    EXPECT_FLOAT_EQ(lsc_IqPf, -20.0f);  // only the filter capacitor's share is left to compensate
}

}  // namespace
