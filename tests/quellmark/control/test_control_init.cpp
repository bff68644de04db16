// Controller initialisation: task periods, derived start values and the
// power-up state of the sequences and signals.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "control/ControlInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Comparing the pattern instead of the float makes the check exact to the last bit and prints both
// sides as integers when it fails.
uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }

// The simulated converter's values of the members the initialisation reads.
void loadTypicalParams() {
    // gParam is global and keeps its contents from test to test. Members not assigned here, such
    // as grid_ConcentrationEnb, hold whatever was written last, so a test that depends on one must
    // set it itself.
    gParam.sys_BaseFrequency = 50.0f;
    gParam.saberSim_SimMode = 1;
    // The three frame counts differ (6, 4 and 10), so a reciprocal taken from the wrong count
    // would show up in the derived values.
    gParam.lsc_Task1Frames = 6;
    gParam.gsc_Task1Frames = 4;
    gParam.os_Task2Frames = 10;
    gParam.lsc_PllIntGainAcq = 2000.0f;
    gParam.lsc_PllPrpGainAcq = 60.0f;
    gParam.grid_FreqRat = 50.0f;
    gParam.pwm_DeadTime = 5e-6f;
    gParam.lsc_SwitchFreq = 2943.0f;
    gParam.gsc_SwitchFreq = 2000.0f;
    gParam.pwm_ZeroStateTime = 1e-5f;
    gParam.stator_PllIntGainAcq = 1500.0f;
    gParam.stator_PllPrpGainAcq = 40.0f;
}

TEST(ControlInit, TaskPeriodsHaveTheirBitPatternsAndStoredReciprocals) {
    // Called without loadTypicalParams(): the periods are expected to come out the same whatever
    // gParam holds at this point.
    Control_Init();
    struct Case {
        const char* name;
        float value;
        uint32_t bits;
    };
    // The table copies the variables when it is built, so it has to stay after Control_Init().
    const Case cases[] = {
        {"dt1Lsc", dt1Lsc, 0x391D4D58u},
        {"dt1Gsc", dt1Gsc, 0x3983126Fu},
        {"dt2", dt2, 0x3A83126Fu},
        {"dt3", dt3, 0x3C23D70Au},
        {"powerModule_PwmQuantTimer", powerModule_PwmQuantTimer, 0x3265109Fu},
    };
    for (const Case& c : cases) EXPECT_EQ(bitsOf(c.value), c.bits) << c.name;

    // Quotients of the stored single-precision periods, not 6666, 4000 and 1000.
    EXPECT_EQ(dt1LscRcp, 6666.00048828125f);
    EXPECT_EQ(dt1GscRcp, 3999.999755859375f);
    // The stored single-precision period lies slightly above 0.001, so its reciprocal falls just
    // below 1000 and rounds to this neighbouring float. A literal 1000 would fail the exact
    // comparison.
    EXPECT_EQ(dt2Rcp, 999.9999389648438f);
}

TEST(ControlInit, DerivedValuesFollowTheParameters) {
    // The settings must be in place before Control_Init(), which reads them once to form the
    // values checked below.
    loadTypicalParams();
    Control_Init();
    EXPECT_EQ(dt0, 1.0f / 50.0f);
    EXPECT_EQ(saberSim_SimMode, 1u);
    // One sixth has no exact binary form, so the expected value is divided in double and then
    // rounded to float. One quarter, in the next check, is exact and can be a plain literal.
    EXPECT_EQ(lsc_Task1FramesRcp, static_cast<float>(1.0 / 6.0));
    EXPECT_EQ(gsc_Task1FramesRcp, 0.25f);
    EXPECT_EQ(os_Task2FramesRcp, static_cast<float>(0.1));
    // Both phase-lock loops are expected to start with their Acq gain settings. The four gains
    // have different values, so a swap between loops or between gains is noticed.
    EXPECT_EQ(lsc_PllIntGain, 2000.0f);
    EXPECT_EQ(lsc_PllPrpGain, 60.0f);
    EXPECT_EQ(stator_PllIntGain, 1500.0f);
    EXPECT_EQ(stator_PllPrpGain, 40.0f);
    // A frequency times a time is a share of the switching period: 2943 Hz * 1e-5 s = 0.02943
    // here, and 2000 Hz * 1e-5 s = 0.02 for the next one.
    EXPECT_EQ(lsc_ZeroStatelimit, 2943.0f * 1e-5f);
    EXPECT_EQ(gsc_ZeroStatelimit, 2000.0f * 1e-5f);
    // Sine 0 and cosine 1 describe angle zero and form a unit vector. With both at 0 the pair
    // would not be a rotation at all.
    EXPECT_EQ(lsc1_SinCosCmd.Sin, 0.0);
    EXPECT_EQ(lsc1_SinCosCmd.Cos, 1.0);
    EXPECT_EQ(lsc1_SinCosFbk.Sin, 0.0);
    EXPECT_EQ(lsc1_SinCosFbk.Cos, 1.0);
}

// The counts derived from frequencies and times, including the divisions by a
// zero or undefined setting, which give defined counts.
TEST(ControlInit, CountsDerivedFromFrequenciesAreDefinedForEverySetting) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected count for a switching frequency of 0: the quotient is infinite and the count
    // stops at the largest 64-bit value. An undefined frequency gives 0 instead.
    const int64_t i64max = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* what;
        float gridFreq, deadTime, lscFreq, gscFreq;
        uint32_t vrms;
        int32_t absLength;
        int64_t fullLimit, lscFull, gscFull;
        float lscHalf, gscHalf;
    };
    // In each row the half value is the full count divided by two, such as 12742 / 2 = 6371. With
    // the grid frequency alone at 0, vrms is the largest 32-bit signed value. With the switching
    // frequency also 0 it is 0, while absLength stays at the maximum in both rows. A dead time of
    // 0 or NaN gives the same 374 as 5e-6.
    const Case cases[] = {
        // 5e-6 as a float lies just below 5e-6: the floor applies (374.99999 counts).
        {"simulated converter", 50.0f, 5e-6f, 2943.0f, 2000.0f, 118, 20, 374, 12742, 18750, 6371.0f, 9375.0f},
        {"longer dead time", 50.0f, 1e-5f, 2943.0f, 2000.0f, 118, 20, 749, 12742, 18750, 6371.0f, 9375.0f},
        {"60 Hz grid", 60.0f, 5e-6f, 3000.0f, 3000.0f, 100, 17, 374, 12500, 12500, 6250.0f, 6250.0f},
        {"grid frequency zero", 0.0f, 5e-6f, 2943.0f, 2000.0f, 2147483647u, 2147483647, 374, 12742, 18750, 6371.0f, 9375.0f},
        {"switching frequencies zero", 50.0f, 5e-6f, 0.0f, 0.0f, 0, 20, 374, i64max, i64max,
         static_cast<float>(9223372036854775807.0 / 2.0), static_cast<float>(9223372036854775807.0 / 2.0)},
        {"all zero", 0.0f, 0.0f, 0.0f, 0.0f, 0, 2147483647, 374, i64max, i64max,
         static_cast<float>(9223372036854775807.0 / 2.0), static_cast<float>(9223372036854775807.0 / 2.0)},
        {"undefined settings", nan, nan, nan, nan, 0, 0, 374, 0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reloaded for each row, so that only the four members assigned next differ from the
        // typical set.
        loadTypicalParams();
        gParam.grid_FreqRat = c.gridFreq;
        gParam.pwm_DeadTime = c.deadTime;
        gParam.lsc_SwitchFreq = c.lscFreq;
        gParam.gsc_SwitchFreq = c.gscFreq;
        Control_Init();
        EXPECT_EQ(VRMS_CNTNUM, c.vrms);
        EXPECT_EQ(ABS_LENGTH, c.absLength);
        EXPECT_EQ(powerModule_PwmFullLimt, c.fullLimit);
        EXPECT_EQ(lsc_UFull, c.lscFull);
        EXPECT_EQ(gsc_UFull, c.gscFull);
        EXPECT_EQ(lsc_UHalf, c.lscHalf);
        EXPECT_EQ(gsc_UHalf, c.gscHalf);
    }
}

// An enable of 0 gives 1 without regard to the voltages, even with mvVll at 0, where the quotient
// would be infinite. Both 1 and 2 count as enabled: 10500 / 35000 = 0.3 and 690 / 10000 = 0.069.
TEST(ControlInit, ConcentrationRatioOnlyWhenEnabled) {
    struct Case {
        int32_t enable;
        float concentrationVll, mvVll, expected;
    };
    const Case cases[] = {
        {0, 10500.0f, 35000.0f, 1.0f},
        {0, 10500.0f, 0.0f, 1.0f},
        {1, 10500.0f, 35000.0f, 10500.0f / 35000.0f},
        {2, 690.0f, 10000.0f, 690.0f / 10000.0f},
    };
    for (const Case& c : cases) {
        loadTypicalParams();
        gParam.grid_ConcentrationEnb = c.enable;
        gParam.grid_ConcentrationVllRat = c.concentrationVll;
        gParam.grid_MvVllRat = c.mvVll;
        // A value no row expects, so the check passes only if Control_Init() writes the ratio in
        // the disabled case too.
        gConcentrationMediumRatio = -7.0f;
        Control_Init();
        EXPECT_EQ(gConcentrationMediumRatio, c.expected) << c.enable << " " << c.mvVll;
    }
}

// Every variable Control_Init owns is brought back to its power-up value from
// whatever it held before.
TEST(ControlInit, BringsEverySequenceCommandAndSignalToPowerUp) {
    loadTypicalParams();
    // The failure message gives only the position in this list, counted from 0, so a failing flag
    // is found by counting entries.
    std::vector<uint32_t*> offFlags = {
        &g_RunCommand, &g_RunCommandGrid, &g_RunCommandGridPrepare, &g_RunCommandGen,
        &g_TripFault, &lsc_Fault, &gsc_Fault,
        &gCellTest_OpenTestCommand, &gCellTest_ShortTestCommand, &gCellTest_PulseTestCommand,
        &g_uartCmdLoadRequirement, &g_uartCmdRunRequest,
        &g_RunRequest, &g_RunRequestZ1, &g_RunReady, &g_RunReadyGrid, &g_RunReadyGen, &g_RunReadySpeed,
        &gCB_RunCmd, &gStatorContactor_OnCmd, &gStatorContactor_OnFbk, &gStatorContactor_OffFbk,
        &gStatorShortContactor_OnCmd, &gStatorShortContactor_OnFbk, &gStatorShortContactor_OffFbk,
        &gCB_Tighten, &gCB_OnCmd, &gCB_OnFbk, &gCB_UVHold, &gCB_Reset, &gCB_Released,
        &io_MainContactor_OnCmd, &io_LscPulseTestOnCmd, &io_MainContactor_Fbk, &g_PrechargeContactorOnCmd,
        &status_HeatingCompleted,
        &io_MainFilter_FuseOpenFbk, &io_HeatingOnCmd, &io_FanOnCmd, &io_FanYOnCmd, &io_RotorFanOnCmd,
        &io_CabinetFanOnCmd, &io_FanTemperatureFbk, &io_TowerFanRunning_OnFbk, &io_CabinetAutoHeaterFbk,
        &g_FaultExternalZ1, &io_FaultExternal, &io_FaultExternal1, &io_FaultExternal2,
        &g_FaultSafetyChainOpen, &io_RotorFanOnCmdZ, &io_CtrlCabinetFanOnCmd,
        &os_Task1GenTrigger, &lsc_ReverseSequenceLock, &g_TasksInited, &RMS_Cnt,
        &lsc_PwmEnb, &gsc_PwmEnb, &lsc_PwmBlockBits, &gsc_PwmBlockBits,
        &gDatapass_T1T2BufIdx_Task1, &gDatapass_T1T2BufIdx_Task2,
        &gDatapass_T2T3BufIdx_Task2, &gDatapass_T2T3BufIdx_Task3,
    };
    std::vector<float*> zeroFloats = {
        &seq_Timer, &seq_HeatingTimer, &lsc_SeqTimer, &gsc_Seq_Timer,
        &g_AmbientTemperatureFill, &gFeedback_ChopperIgbtTemperatureFill,
        &gFeedback_ChopperNTCTemperatureReservedFill, &gsc_TorqueFil,
        &g_uartCmdPowerValue, &g_uartCmdTorquePu, &g_uartCmdTorqueValue, &FilterIa_RMS,
    };
    // Kept apart from the zero values because the guards power up at 1. They are preset to 0 below
    // for the same reason.
    std::vector<float*> guards = {
        &gDatapass_LscGuardStart, &gDatapass_LscGuardEnd, &gDatapass_GscGuardStart,
        &gDatapass_GscGuardEnd, &gDatapass_GuardStartT2, &gDatapass_GuardEndT2,
    };
    // Everything is first set to something other than its power-up value. Without this, a variable
    // that Control_Init() forgot could pass because it was already right.
    for (uint32_t* f : offFlags) *f = 1;
    for (float* f : zeroFloats) *f = 3.5f;
    for (float* f : guards) *f = 0.0f;
    seq_Status = lsc_SeqStatus = gsc_SeqStatus = gCB_SeqStatus = 4;
    lsc1_Task1Pass = GenTask1Pass = 17;
    lsc_Task1St = gsc_Task1St = 3;
    // The bit fields are filled and read back as whole words, so a single bit left set makes the
    // comparison with 0 fail.
    Bits_SetWord(lsc_IRegLim, 0x3FF);
    Bits_SetWord(status_PowerModuleHeating, 0xF);
    Bits_SetWord(status_Dehumidify, 0xF);
    Bits_SetWord(status_CapacitorAutoCheck, 0xF);
    // Both frames of each double buffer are dirtied, since clearing just the one in use would
    // leave old data for the next swap.
    for (int frame = 0; frame < 2; ++frame) {
        gDatapass_T1T2CountGrid[frame] = gDatapass_T1T2CountGen[frame] = gDatapass_T2T3Count[frame] = 9;
        for (float& s : gDatapass_T1T2Buffers[frame].Slots) s = 2.0f;
        for (float& s : gDatapass_T2T3Buffers[frame].Slots) s = 2.0f;
    }

    Control_Init();

    for (size_t i = 0; i < offFlags.size(); ++i) EXPECT_EQ(*offFlags[i], 0u) << "flag #" << i;
    for (size_t i = 0; i < zeroFloats.size(); ++i) EXPECT_EQ(*zeroFloats[i], 0.0f) << "value #" << i;
    for (size_t i = 0; i < guards.size(); ++i) EXPECT_EQ(*guards[i], 1.0f) << "guard #" << i;
    // The sequences start at -1, not 0, so state 0 is not mistaken for the power-up state.
    EXPECT_EQ(seq_Status, -1);
    EXPECT_EQ(lsc_SeqStatus, -1);
    EXPECT_EQ(gsc_SeqStatus, -1);
    EXPECT_EQ(gCB_SeqStatus, -1);
    EXPECT_EQ(lsc1_Task1Pass, 0);
    EXPECT_EQ(GenTask1Pass, 0);
    // The Task1 states restart at 1, unlike the pass counters above, which restart at 0.
    EXPECT_EQ(lsc_Task1St, 1u);
    EXPECT_EQ(gsc_Task1St, 1u);
    EXPECT_EQ(Bits_Word(lsc_IRegLim), 0u);
    EXPECT_EQ(Bits_Word(status_PowerModuleHeating), 0u);
    EXPECT_EQ(Bits_Word(status_Dehumidify), 0u);
    EXPECT_EQ(Bits_Word(status_CapacitorAutoCheck), 0u);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(gDatapass_T1T2CountGrid[frame], 0u);
        EXPECT_EQ(gDatapass_T1T2CountGen[frame], 0u);
        EXPECT_EQ(gDatapass_T2T3Count[frame], 0u);
        for (float s : gDatapass_T1T2Buffers[frame].Slots) EXPECT_EQ(s, 0.0f);
        for (float s : gDatapass_T2T3Buffers[frame].Slots) EXPECT_EQ(s, 0.0f);
    }
}

// The data-pass sums and averages belong to the pass itself and survive the
// initialisation.
TEST(ControlInit, LeavesTheDataPassSumsAndAveragesAlone) {
    // Nonzero markers, so that clearing any of the three would be seen. Because they survive, code
    // that needs an empty sum or a counter at 0 cannot get it by calling Control_Init().
    gDataPassGen_Counter = 3;
    gsc_IdFbk_Sumbuff = 12.0f;
    gsc_IdFbkT2 = 4.0f;
    Control_Init();
    EXPECT_EQ(gDataPassGen_Counter, 3);
    EXPECT_EQ(gsc_IdFbk_Sumbuff, 12.0f);
    EXPECT_EQ(gsc_IdFbkT2, 4.0f);
}

}  // namespace
