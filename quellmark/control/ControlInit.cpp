#include "control/ControlInit.h"

#include <bit>
#include <cstdint>

#include "control/ControlTest.h"
#include "control/DqTransformation.h"
#include "control/NumericConvert.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Task periods, s: the single-precision values of 1/6666 s, 250 us, 1 ms and
// 10 ms, fixed by their bit patterns.
constexpr float kDt1Lsc = std::bit_cast<float>(0x391D4D58u);
constexpr float kDt1Gsc = std::bit_cast<float>(0x3983126Fu);
constexpr float kDt2 = std::bit_cast<float>(0x3A83126Fu);
constexpr float kDt3 = std::bit_cast<float>(0x3C23D70Au);

// One count of the 75 MHz PWM timer, s.
constexpr float kPwmQuantTimer = std::bit_cast<float>(0x3265109Fu);

// Timer counts of half a switching period: the timer counts up and down at
// 75 MHz, so half a period of f Hz holds 37,500,000 / f counts.
int64_t halfPeriodCounts(float switchFreq) {
    return Util_TruncToInt64(37500000.0 / static_cast<double>(switchFreq));
}

}  // namespace

void Control_Init() {
    // 1. Sequences not initialised; commands, permissives, switchgear and
    // auxiliary signals off.
    seq_Status = -1;
    lsc_SeqStatus = -1;
    gsc_SeqStatus = -1;

    g_RunCommand = 0;
    g_RunCommandGrid = 0;
    g_RunCommandGridPrepare = 0;
    g_RunCommandGen = 0;

    g_TripFault = 0;
    lsc_Fault = 0;
    gsc_Fault = 0;

    gCellTest_OpenTestCommand = 0;
    gCellTest_ShortTestCommand = 0;
    gCellTest_PulseTestCommand = 0;

    seq_Status = -1;
    lsc_SeqStatus = -1;
    gsc_SeqStatus = -1;
    gCB_SeqStatus = -1;

    seq_Timer = 0;
    seq_HeatingTimer = 0;
    lsc_SeqTimer = 0;
    gsc_Seq_Timer = 0;

    g_uartCmdLoadRequirement = 0;
    g_uartCmdRunRequest = 0;

    g_RunRequest = 0;
    g_RunRequestZ1 = 0;
    g_RunReady = 0;
    g_RunReadyGrid = 0;
    g_RunReadyGen = 0;
    g_RunReadySpeed = 0;

    gCB_RunCmd = 0;
    gStatorContactor_OnCmd = 0;
    gStatorContactor_OnFbk = 0;
    gStatorContactor_OffFbk = 0;
    gStatorShortContactor_OnCmd = 0;
    gStatorShortContactor_OnFbk = 0;
    gStatorShortContactor_OffFbk = 0;

    gCB_Tighten = 0;
    gCB_OnCmd = 0;
    gCB_OnFbk = 0;
    gCB_UVHold = 0;
    gCB_Reset = 0;
    gCB_Released = 0;

    io_MainContactor_OnCmd = 0;
    io_LscPulseTestOnCmd = 0;
    io_MainContactor_Fbk = 0;
    g_PrechargeContactorOnCmd = 0;

    status_HeatingCompleted = 0;
    Bits_SetWord(status_PowerModuleHeating, 0);
    Bits_SetWord(status_Dehumidify, 0);
    Bits_SetWord(status_CapacitorAutoCheck, 0);

    io_MainFilter_FuseOpenFbk = 0;
    io_HeatingOnCmd = 0;
    io_FanOnCmd = 0;
    io_FanYOnCmd = 0;
    io_RotorFanOnCmd = 0;
    io_CabinetFanOnCmd = 0;
    io_FanTemperatureFbk = 0;
    io_TowerFanRunning_OnFbk = 0;
    io_CabinetAutoHeaterFbk = 0;
    g_FaultExternalZ1 = 0;
    io_FaultExternal = 0;
    io_FaultExternal1 = 0;
    io_FaultExternal2 = 0;
    g_FaultSafetyChainOpen = 0;
    io_RotorFanOnCmdZ = 0;
    io_CtrlCabinetFanOnCmd = 0;

    // 2. Task1 pass counters and frame steps.
    lsc1_Task1Pass = 0;
    GenTask1Pass = 0;
    lsc_Task1St = 1;
    gsc_Task1St = 1;

    // 3. Frame reciprocals (the data-pass averaging factors).
    lsc_Task1FramesRcp = static_cast<float>(1.0 / static_cast<double>(gParam.lsc_Task1Frames));
    gsc_Task1FramesRcp = static_cast<float>(1.0 / static_cast<double>(gParam.gsc_Task1Frames));
    os_Task2FramesRcp = static_cast<float>(1.0 / static_cast<double>(gParam.os_Task2Frames));
    os_Task1GenTrigger = 0;

    // 4. Task periods and the reciprocals of the stored periods.
    dt0 = 1.0f / gParam.sys_BaseFrequency;
    dt1Lsc = kDt1Lsc;
    dt1Gsc = kDt1Gsc;
    dt2 = kDt2;
    dt3 = kDt3;
    dt1LscRcp = 1.0f / dt1Lsc;
    dt1GscRcp = 1.0f / dt1Gsc;
    dt2Rcp = 1.0f / dt2;

    // 5. Simulation mode.
    saberSim_SimMode = static_cast<uint32_t>(gParam.saberSim_SimMode);

    // 6. Data-pass frames, counts and indices cleared; guard words set.
    for (int frame = 0; frame < 2; ++frame) {
        gDatapass_T1T2CountGrid[frame] = 0;
        gDatapass_T1T2CountGen[frame] = 0;
        gDatapass_T1T2Buffers[frame] = DatapassT1T2Frame{};
    }
    for (int frame = 0; frame < 2; ++frame) {
        gDatapass_T2T3Count[frame] = 0;
        gDatapass_T2T3Buffers[frame] = DatapassT2T3Frame{};
    }
    gDatapass_T1T2BufIdx_Task1 = 0;
    gDatapass_T1T2BufIdx_Task2 = 0;
    gDatapass_T2T3BufIdx_Task2 = 0;
    gDatapass_T2T3BufIdx_Task3 = 0;
    gDatapass_LscGuardStart = 1.0f;
    gDatapass_LscGuardEnd = 1.0f;
    gDatapass_GscGuardStart = 1.0f;
    gDatapass_GscGuardEnd = 1.0f;
    gDatapass_GuardStartT2 = 1.0f;
    gDatapass_GuardEndT2 = 1.0f;

    // 7. Temperature fill values, filtered torque and remote set points.
    g_AmbientTemperatureFill = 0;
    gFeedback_ChopperIgbtTemperatureFill = 0;
    gFeedback_ChopperNTCTemperatureReservedFill = 0;
    gsc_TorqueFil = 0;
    g_uartCmdPowerValue = 0;
    g_uartCmdTorquePu = 0;
    g_uartCmdTorqueValue = 0;

    // 8. Both converter controls and the test supervisor.
    LSC_InitControl();
    GSC_InitControl();
    UnitTest_Init();
}

void LSC_InitControl() {
    gSinCos_SinCos(lsc1_SinCosCmd, 0.0);
    gSinCos_SinCos(lsc1_SinCosFbk, 0.0);

    // Grid PLL at its acquisition gains.
    lsc_PllIntGain = gParam.lsc_PllIntGainAcq;
    lsc_PllPrpGain = gParam.lsc_PllPrpGainAcq;

    Bits_SetWord(lsc_IRegLim, 0);
    lsc_ReverseSequenceLock = 0;
    g_TasksInited = 0;

    // Samples per grid period at twice the switching frequency, and Task2 samples
    // per grid period.
    const float rmsWindow = 2.0f * gParam.lsc_SwitchFreq / gParam.grid_FreqRat;
    VRMS_CNTNUM = static_cast<uint32_t>(Util_TruncToInt32(static_cast<double>(rmsWindow) + 0.5));
    const float task2PerPeriod = dt2 * gParam.grid_FreqRat;
    ABS_LENGTH = Util_TruncToInt32(1.0 / static_cast<double>(task2PerPeriod) + 0.5);

    // PWM timer quantum, s, and the minimum pulse in timer counts.
    powerModule_PwmQuantTimer = kPwmQuantTimer;
    double minPulse = static_cast<double>(gParam.pwm_DeadTime);
    if (!(minPulse >= 5e-6)) minPulse = 5e-6;
    powerModule_PwmFullLimt = Util_TruncToInt64(minPulse / static_cast<double>(powerModule_PwmQuantTimer));

    // Zero-state limits.
    lsc_ZeroStatelimit = gParam.lsc_SwitchFreq * gParam.pwm_ZeroStateTime;
    gsc_ZeroStatelimit = gParam.gsc_SwitchFreq * gParam.pwm_ZeroStateTime;

    // Half a switching period of each bridge in timer counts.
    lsc_UFull = halfPeriodCounts(gParam.lsc_SwitchFreq);
    lsc_UHalf = static_cast<float>(static_cast<double>(lsc_UFull) / 2.0);
    gsc_UFull = halfPeriodCounts(gParam.gsc_SwitchFreq);
    gsc_UHalf = static_cast<float>(static_cast<double>(gsc_UFull) / 2.0);

    // Line-side PWM off, bridge blocked.
    lsc_PwmEnb = 0;
    lsc_PwmBlockBits = 0;
}

void GSC_InitControl() {
    // Stator PLL at its acquisition gains.
    stator_PllIntGain = gParam.stator_PllIntGainAcq;
    stator_PllPrpGain = gParam.stator_PllPrpGainAcq;

    RMS_Cnt = 0;
    FilterIa_RMS = 0;

    // Rotor-side PWM off, bridge blocked.
    gsc_PwmEnb = 0;
    gsc_PwmBlockBits = 0;

    // Ratio of the concentration transformer's voltage to the medium voltage.
    gConcentrationMediumRatio = 1.0f;
    if (gParam.grid_ConcentrationEnb != 0)
        gConcentrationMediumRatio = gParam.grid_ConcentrationVllRat / gParam.grid_MvVllRat;
}
