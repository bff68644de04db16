// Grid-power torque compensation: the meter's averaging window, liveness and
// plausibility, the torque estimate and both compensation paths.
#include <gtest/gtest.h>

#include <cmath>

#include "CommandTestSupport.h"
#include "gsc/GSC_TorqueCompensation.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

using cmdtest::faultActive;

namespace {

class TorqueCompensation : public ::testing::Test {
protected:
    void SetUp() override {
        cmdtest::setTaskPeriods();
        gParam.umg_UpdatePeriod = 1.8f;
        gParam.umg_StatusTimeout = 60.0f;
        gParam.umg_FbkReadyTime = 60.0f;
        gParam.umg_FbkAgreeBand = 166000.0f;  // W
        gParam.umg_ActivePowerFbkEnb = 1;
        gParam.load_PowerBase = 15000.0f;
        gParam.load_FanPower = 2180.0f;
        gParam.load_CabinetPower = 700.0f;
        gParam.grid_TorqueCompHvrtOff = 1;
        gParam.umg_TorqueCompEnbBand = 0.07f;
        gParam.umg_TorqueCompLimPu = 0.1f;
        gParam.umg_TorqueCompIntGain = 0.00002f;
        gParam.grid_TorqueCompEnb = 1;
        gParam.grid_TorqueCompIntGain = 1.0f;
        gParam.grid_TorqueCompLim = 5000.0f;  // N m
        gsc_Running = 1;
        gsc_Running_DFIG = 1;
        g_RunReadyGen_DFIG = 1;
        gsc_SpeedRpmT3 = 1500.0f;
    }

    // Task3 passes until the averaging window closes; returns their number.
    static int closeWindow() {
        for (int n = 1; n <= 400; ++n) {
            const float before = g_UMGFbkUpdateTimer;
            UMGFbk_Check_Task3();
            if (before >= gParam.umg_UpdatePeriod) return n;
        }
        return 0;
    }
};

TEST_F(TorqueCompensation, WindowClosesOnThe182ndPassWithTheMeanOfItsSamples) {
    int closedAt = 0;
    for (int n = 1; n <= 200 && closedAt == 0; ++n) {
        grid_PowerFil = static_cast<float>(n);
        gsc_TorqueCmdInT3 = -2.0f * static_cast<float>(n);
        const float before = g_UMGFbkUpdateTimer;
        UMGFbk_Check_Task3();
        if (before >= gParam.umg_UpdatePeriod) closedAt = n;
    }
    EXPECT_EQ(closedAt, 182);
    EXPECT_NEAR(grid_PowerFil_Average1s, 91.0f, 1e-3);  // mean of 1 ... 181
    EXPECT_NEAR(gsc_TorqueCmdIn_Average1s, -182.0f, 1e-3);
    EXPECT_EQ(grid_PowerFil_sum1s, 0.0f);
    EXPECT_EQ(gsc_TorqueCmdIn_sum1s, 0.0f);
    EXPECT_EQ(g_UMGFbkUpdateTimer, 0.0f);
}

TEST_F(TorqueCompensation, StaleMeterDataCountsAsLostAfterTheTimeoutPlusOneWindow) {
    // The events of this check carry numbers beyond the event table's status
    // bits, so the meter status itself is what can be seen.
    UMG_CANopenRPDORawData = 1;
    ASSERT_EQ(closeWindow(), 182);
    ASSERT_EQ(g_UMGStatusOK, 1u);
    int lost = 0;
    for (int w = 1; w <= 40 && lost == 0; ++w) {
        ASSERT_EQ(closeWindow(), 182);
        if (g_UMGStatusOK == 0) lost = w;
    }
    EXPECT_EQ(lost, 35);  // 34 windows of 1.8 s reach 60 s
    EXPECT_EQ(g_UMGFbkReady, 0u);

    // New data: alive again.
    UMG_CANopenRPDORawData += 1;
    closeWindow();
    EXPECT_EQ(g_UMGStatusOK, 1u);
    EXPECT_EQ(g_UMGStatusTimer, 0.0f);

    // Not running doubly-fed: not alive.
    gsc_Running_DFIG = 0;
    UMG_CANopenRPDORawData += 1;
    closeWindow();
    EXPECT_EQ(g_UMGStatusOK, 0u);
}

TEST_F(TorqueCompensation, MeterBecomesReadyAfterAgreementAndRaisesItsFaultAfterDisagreement) {
    gParam.umg_FbkReadyTime = 3.6f;  // two windows
    g_canCmdumgStatus = 1;
    grid_PowerFil = 1.0e6f;
    grid_UMGActivePowerFbk = 1.05e6f;  // within the band
    Fault_PushTask3Fault(Fault_UMGActivePowerRampAbnormal);
    int readyAt = 0;
    for (int w = 1; w <= 5 && readyAt == 0; ++w) {
        UMG_CANopenRPDORawData += 1;
        closeWindow();
        if (g_UMGFbkReady != 0) readyAt = w;
    }
    EXPECT_EQ(readyAt, 3);
    EXPECT_FALSE(faultActive(Fault_UMGActivePowerRampAbnormal));

    grid_UMGActivePowerFbk = 1.5e6f;  // beyond the band
    int faultAt = 0;
    for (int w = 1; w <= 5 && faultAt == 0; ++w) {
        UMG_CANopenRPDORawData += 1;
        closeWindow();
        EXPECT_EQ(g_UMGFbkReady, 0u);
        if (faultActive(Fault_UMGActivePowerRampAbnormal)) faultAt = w;
    }
    EXPECT_EQ(faultAt, 3);
    EXPECT_EQ(UMGActivePowerRampAbnormalTimer, 0.0f);  // counts again for the next push
}

TEST_F(TorqueCompensation, MeterReactivePowerTrimsTheReactiveCommand) {
    gParam.umg_QPowerFbkEnb = 1;
    gParam.umg_FbkReadyTime = 0.0f;  // ready from the first agreeing window
    gParam.umg_QPowerRegPrpGain = 0.5f;
    gParam.umg_QPowerRegIntGain = 0.01f;
    gParam.umg_QPowerRegMax = 20.0f;
    g_canCmdumgStatus = 1;
    lsc_VMagPos = 400.0f;  // V: the fixed divisor 1350 applies
    grid_UMGQPowerFbk = 13500.0f;  // var: 20 A
    grid_QPowerFil = 13500.0f;
    g_IqCmdQPower = 30.0f;

    UMG_CANopenRPDORawData += 1;
    closeWindow();  // alive; the first average is taken here
    UMG_CANopenRPDORawData += 1;
    closeWindow();
    ASSERT_EQ(g_UMGQpowerFbkReady, 1u);
    UMG_CANopenRPDORawData += 1;
    closeWindow();
    EXPECT_EQ(g_IqFbkQPower, 2 * 13500.0f / 1350.0f);
    // Error 30 - 20 A in each of the three windows since the first (ready at
    // once), each integrated over the window's 1.8 s.
    EXPECT_NEAR(grid_QPowerRegErr, 10.0f, 1e-3);
    const float integrator = 3 * 0.01f * 1.8f * 10.0f;
    EXPECT_NEAR(grid_QPowerRegInt, integrator, 1e-5);
    EXPECT_NEAR(grid_QPowerReg, 10.0f * 0.5f + integrator, 1e-3);

    for (int w = 0; w < 200; ++w) {
        UMG_CANopenRPDORawData += 1;
        closeWindow();
    }
    EXPECT_EQ(grid_QPowerRegInt, 20.0f);
    EXPECT_EQ(grid_QPowerReg, 20.0f);

    gParam.umg_QPowerFbkEnb = 0;
    closeWindow();
    EXPECT_EQ(grid_QPowerReg, 0.0f);
    EXPECT_EQ(grid_QPowerRegInt, 0.0f);
}

TEST_F(TorqueCompensation, TorqueEstimateFromGridPowerAndSpeed) {
    struct Case {
        float rpm;
        uint32_t meterReady;
        float expected;
    };
    const float loads = 2180.0f + 700.0f + 15000.0f;  // fans, cabinet, base
    const Case cases[] = {
        {1500.0f, 0, -1.0e6f * static_cast<float>(9.549296586 / 1500.0)},
        {0.5f, 0, -1.0e6f * 9.549296f},  // below 1 rpm: as at 1 rpm
        {1500.0f, 1, -(loads + 9.0e5f) * static_cast<float>(9.549296586 / 1500.0)},
    };
    io_FanOnCmd = 1;
    io_ProductVersion = 0;
    io_MainContactor_Fbk = 1;
    grid_PowerT3 = 1.0e6f;
    grid_UMGActivePowerFbk = 9.0e5f;
    Grid_PowerLoss = 1000.0f;
    for (const Case& c : cases) {
        gsc_SpeedRpmT3 = c.rpm;
        g_UMGFbkReady = c.meterReady;
        Torque_Calculation_Task3();
        g_UMGFbkReady = c.meterReady;  // the window pass may have cleared it
        Torque_Calculation_Task3();
        EXPECT_EQ(TurbineLoad_PowerLoss, loads);
        EXPECT_EQ(grid_TorqueEstimate, c.expected) << c.rpm;
        EXPECT_EQ(grid_ElecTorqueEstimate, c.expected - grid_PowerLossTorque);
    }

    io_ProductVersion = 1;  // the cabinet term follows the cabinet fans there
    io_CabinetFanOnCmd = 0;
    g_RunReadyGen_DFIG = 0;
    const float held = grid_TorqueEstimate;
    grid_PowerT3 = 0.0f;
    Torque_Calculation_Task3();
    EXPECT_EQ(TurbineLoad_PowerLoss, 2180.0f + 15000.0f);
    EXPECT_EQ(grid_TorqueEstimate, held);  // not ready to run: estimates keep

    gParam.grid_TorqueEstLossCompEnb = 1;
    g_RunReadyGen_LowSpeed = 1;
    grid_PowerT3 = 1.0e6f;
    g_UMGFbkReady = 0;
    gsc_SpeedRpmT3 = 1500.0f;
    Torque_Calculation_Task3();
    EXPECT_EQ(grid_TorqueEstimate, grid_ElecTorqueEstimate);
}

TEST_F(TorqueCompensation, OwnMeasurementPathIntegratesTheTorqueErrorWithinItsLimit) {
    gsc_TorqueCmdInT3 = -10000.0f;
    grid_PowerT3 = 1.0e6f;
    Grid_TorqueCompensation_Task3();
    const float estimate = -1.0e6f * static_cast<float>(9.549296586 / 1500.0);  // about -6366 N m
    const float err = -10000.0f - estimate;
    EXPECT_EQ(grid_TorqueEstimate, estimate);
    EXPECT_EQ(grid_TorqueCompRegErr, err);
    EXPECT_EQ(grid_TorqueCompRegInt, dt3 * 1.0f * err);
    EXPECT_EQ(grid_TorqueComp, dt3 * 1.0f * err);  // no proportional gain
    for (int n = 0; n < 300; ++n) Grid_TorqueCompensation_Task3();
    EXPECT_EQ(grid_TorqueCompRegInt, -5000.0f);
    EXPECT_EQ(grid_TorqueComp, -5000.0f);
}

TEST_F(TorqueCompensation, CompensationIsOffAndResetDuringRideThroughsAndSpecialModes) {
    struct Case {
        const char* name;
        void (*set)();
    };
    const Case cases[] = {
        {"stopped", [] { gsc_Running = 0; }},
        {"standstill", [] { gsc_SpeedRpmT3 = 0.0f; }},
        {"pumpback", [] { gParam.pump_PumpbackModeEnb = 1; }},
        {"lvrt", [] { lvrt_Action = 1; }},
        {"asymmetric lvrt", [] { frt_AsymLvrtAct = 1; }},
        {"motor mode", [] { gParam.gsc_MotorModeEnb = 1; }},
        {"hvrt", [] { hvrt_Action = 1; }},
    };
    gsc_TorqueCmdInT3 = -10000.0f;
    grid_PowerT3 = 1.0e6f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gsc_Running = 1;
        gsc_SpeedRpmT3 = 1500.0f;
        gParam.pump_PumpbackModeEnb = 0;
        lvrt_Action = frt_AsymLvrtAct = hvrt_Action = 0;
        gParam.gsc_MotorModeEnb = 0;
        for (int n = 0; n < 5; ++n) Grid_TorqueCompensation_Task3();
        ASSERT_NE(grid_TorqueComp, 0.0f);
        g_UMGFbkReadyPre = 1;
        c.set();
        Grid_TorqueCompensation_Task3();
        EXPECT_EQ(grid_TorqueComp, 0.0f);
        EXPECT_EQ(grid_TorqueCompRegInt, 0.0f);
        EXPECT_EQ(grid_TorqueCompRegErr, 0.0f);
        EXPECT_EQ(UMGCompErrorGain, 0.0f);
        EXPECT_EQ(g_UMGFbkReadyPre, 1u);  // not updated
        g_UMGFbkReadyPre = 0;
    }
    gParam.grid_TorqueCompHvrtOff = 0;  // HVRT keeps the compensation when configured so
    Grid_TorqueCompensation_Task3();
    EXPECT_NE(grid_TorqueComp, 0.0f);
}

TEST_F(TorqueCompensation, MeterPathCorrectsTheCommandRelativelyAndPassesThroughATransition) {
    gsc_TorqueCmdInT3 = -10000.0f;
    grid_PowerT3 = 1.0e6f;
    for (int n = 0; n < 3; ++n) Grid_TorqueCompensation_Task3();
    const float ownComp = grid_TorqueComp;

    // Meter ready in this pass only: a transition pass keeps the correction.
    gParam.umg_FbkReadyTime = 0.0f;
    g_canCmdumgStatus = 1;
    grid_PowerFil = 1.0e6f;
    grid_UMGActivePowerFbk = 1.0e6f;
    g_UMGFbkReady = 1;
    g_UMGFbkUpdateTimer = 0;  // no window closes in this pass
    Grid_TorqueCompensation_Task3();
    EXPECT_EQ(grid_TorqueComp, ownComp);
    EXPECT_EQ(grid_TorqueCompRegInt, 0.0f);
    EXPECT_EQ(g_UMGFbkReadyPre, 1u);

    // Meter path: the error against the window average of the command.
    gsc_TorqueCmdIn_Average1s = -10000.0f;
    Grid_TorqueCompensation_Task3();
    const float err = -10000.0f - grid_TorqueEstimate;
    EXPECT_EQ(grid_TorqueCompRegErr, err);
    // |err| is beyond 10 % of the command: the adaptation is off.
    EXPECT_EQ(g_UMGCompEnb, 0u);
    EXPECT_EQ(grid_TorqueComp, -UMGCompErrorGain * gsc_TorqueCmdInT3 - grid_PowerLossTorque);

    // Within 7 %: adaptation on, the doubly-fed integrator kept separately.
    gsc_TorqueCmdIn_Average1s = grid_TorqueEstimate + 100.0f;
    grid_TorqueCompRegInt_DFIG = 0.05f;
    Grid_TorqueCompensation_Task3();
    EXPECT_EQ(g_UMGCompEnb, 1u);
    EXPECT_EQ(grid_TorqueCompRegErr, 100.0f);
    const float gain = 0.05f + dt3 * 0.00002f * 100.0f;
    EXPECT_EQ(grid_TorqueCompRegInt, gain);
    EXPECT_EQ(grid_TorqueCompRegInt_DFIG, gain);
    EXPECT_EQ(UMGCompErrorGain, gain);
    EXPECT_EQ(grid_TorqueComp, -gain * -10000.0f - grid_PowerLossTorque);
}

}  // namespace
