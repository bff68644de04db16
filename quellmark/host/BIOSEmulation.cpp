/*
 * Runs the control tasks in step with a host simulation, where each StepCal call stands for 50 µs.
 * StepCal copies the host's samples into the control's feedback variables, runs the line-side and
 * rotor-side Task1 on their own ticks of a 15-step cycle, and leaves voltage references and
 * contactor commands for the host to read. The rotor-side tick also calls TasksEmulation, which
 * divides its rate down for Task2, Task3 and the background task. Everything passes through shared
 * globals, so InitData has to set up the control and its counters before the first step.
 */
#include "host/BIOSEmulation.h"

#include "control/ControlDatapass.h"
#include "control/ControlInit.h"
#include "control/ControlTask1.h"
#include "control/ControlTask2.h"
#include "control/ControlTask3.h"
#include "control/ControlTaskBackground.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Every third step, 150 µs apart; the counter holds small whole numbers, which a double compares
// exactly.
bool isLineSideTick(double count) {
    return count == 1.0 || count == 4.0 || count == 7.0 || count == 10.0 || count == 13.0;
}

// Every fifth step, 250 µs apart; tick 1 is the only one shared with the line side, which then
// runs first.
bool isRotorSideTick(double count) { return count == 1.0 || count == 6.0 || count == 11.0; }

// DC chopper voltage hysteresis of one DC-link half: on at or above the on
// level, off at or below the off level, unchanged in between.
void chopperHysteresis(double halfVolts, float onLevel, float offLevel, uint32_t& enable) {
    if (halfVolts >= static_cast<double>(onLevel))
        enable = 1;
    else if (halfVolts <= static_cast<double>(offLevel))
        enable = 0;
}

}  // namespace

void Harness_ClearRotorLevelRefs() {
    gsc_tmp_Uan = gsc_tmp_Uao = gsc_tmp_Uap = 0;
    gsc_tmp_Ubn = gsc_tmp_Ubo = gsc_tmp_Ubp = 0;
    gsc_tmp_Ucn = gsc_tmp_Uco = gsc_tmp_Ucp = 0;
}

void StepCal() {
    // Step count.
    if (outputcnt > 5) outputcnt = 10;
    // Settles at 11 and cannot overflow: 6 is set to 10 and becomes 11, and 11 goes back through
    // 10 to 11.
    outputcnt++;

    g_TasksInited = 1;

    // Simulation clock and run requests, while the host's start input is high.
    if (Start > 0.5) g_SaberSimulationTime = static_cast<float>(saberTimez + 5e-5);
    if (Start > 0.5) {
        // The requests latch in order of time: run after 0.1 s, load after 0.2 s, breaker after
        // 0.5 s. They drop only when Start goes low.
        if (g_SaberSimulationTime > 0.5f) g_CBclose = 1.0;
        if (static_cast<double>(g_SaberSimulationTime) > 0.1) g_RunRequest = 1;
        if (static_cast<double>(g_SaberSimulationTime) > 0.2) g_LoadRequirement = 1;
    } else {
        g_CBclose = 0.0;
        g_RunRequest = 0;
        g_LoadRequirement = 0;
        g_SaberSimulationTime = 0;
    }
    g_RunCommandGridPrepare = 1;
    gCB_RunPermitStart = 1;

    // Simulation-mode feedback from the host samples.
    saberSim_VabStator = static_cast<float>(StatorVoltABFilt);
    saberSim_VbcStator = static_cast<float>(StatorVoltBCFilt);
    saberSim_IaRotor = static_cast<float>(RotorCurA);
    saberSim_IbRotor = static_cast<float>(RotorCurB);
    // The third phase follows from the three currents summing to zero.
    saberSim_IcRotor = -static_cast<float>(RotorCurA + RotorCurB);
    saberSim_IaStator = static_cast<float>(StatorCurA);
    saberSim_IbStator = static_cast<float>(StatorCurB);
    gsc_SpeedPu = static_cast<float>(speedPU);
    g_EncoderElecAngle = static_cast<float>(MechAngle);
    saberSim_VabGrid = static_cast<float>(CircBkrVoltAB);
    saberSim_VbcGrid = static_cast<float>(CircBkrVoltBC);
    saberSim_VdcGridUp = static_cast<float>(VoltDCbus1);
    saberSim_VdcGridDown = static_cast<float>(VoltDCbus2);
    saberSim_VdcGrid = static_cast<float>(VoltDCbus1 + VoltDCbus2);
    saberSim_IaGrid = static_cast<float>(LineCurA);
    saberSim_IbGrid = static_cast<float>(LineCurB);
    saberSim_IcGrid = -static_cast<float>(LineCurA + LineCurB);

    // Switchgear feedback, sampled every 0.75 ms.
    if (InterruptCounter == 1.0) {
        gCB_unLocked = 1;
        gCB_OnFbk = g_RunRequest;
        io_MainContactor_Fbk = io_MainContactor_OnCmd;
        io_MainFilter_FuseOpenFbk = 0;
        gStatorContactor_OnFbk = gStatorContactor_OnCmd == 1 ? 1 : 0;
        gStatorContactor_OffFbk = gStatorContactor_OnCmd == 0 ? 1 : 0;
        gStatorShortContactor_OnFbk = gStatorShortContactor_OnCmd == 0 ? 1 : 0;
        // Before the run request, the safety chain reads open and both external faults are set.
        const uint32_t chainOpen = g_RunRequest == 0 ? 1 : 0;
        g_FaultSafetyChainOpen = chainOpen;
        io_FaultExternal1 = chainOpen;
        io_FaultExternal2 = chainOpen;
    }

    // Line-side tick: latch the references of the previous run for the host,
    // run the line-side Task1, then drive the choppers by the DC-link voltage.
    if (isLineSideTick(InterruptCounter)) {
        // Latching before Task1 gives the host the references of the previous line-side tick, a
        // delay of 150 µs.
        if (static_cast<double>(lsc_PwmEnb) > 0.5 || static_cast<double>(lsc_ActiveCrowbarEnb) > 0.5) {
            lineUa = lsc_UaCmd1;
            lineUb = lsc_UbCmd1;
            lineUc = lsc_UcCmd1;
        } else {
            lineUa = 0;
            lineUb = 0;
            lineUc = 0;
        }
        LSC_Control_Task1();
        if (gParam.chopper_Enb != 0) {
            // The levels apply to the whole DC link, so each half is compared with half of them:
            // 1200 V becomes 600 V.
            const float onLevel = gParam.chopper_OnLvl / 2.0f;
            const float offLevel = gParam.chopper_OffLvl / 2.0f;
            chopperHysteresis(VoltDCbus1, onLevel, offLevel, gChopper_Enb);
            chopperHysteresis(VoltDCbus2, onLevel, offLevel, gChopper2_Enb);
        }
    }

    // Rotor-side tick: latch, rotor-side Task1 and the slower tasks.
    if (isRotorSideTick(InterruptCounter)) {
        if (static_cast<double>(gsc_PwmEnb) > 0.5 || static_cast<double>(gsc_ActiveCrowbarEnb) > 0.5) {
            rotorUa = gsc_UaCmd1;
            rotorUb = gsc_UbCmd1;
            rotorUc = gsc_UcCmd1;
        } else {
            rotorUa = 0;
            rotorUb = 0;
            rotorUc = 0;
            Harness_ClearRotorLevelRefs();
        }
        GSC_Control_Task1();
        TasksEmulation();
        // Clearing after the tasks removes any ride-through values they have just set.
        if (DisEnableFRT_Function == 1) {
            lvrt_IqRef = 0;
            Lsc_Hvrt_IqCmd = 0;
            lvrt_Action = 0;
            hvrt_Action = 0;
        }
    }

    // Despite the suffixes, these are present values of the two choppers, not delayed samples.
    g_DCChopperEnbZ1 = gChopper_Enb;
    g_DCChopperEnbZ2 = gChopper2_Enb;

    // Stator-contactor command edges.
    if (gStatorContactor_OnCmd == 1 && gStatorContactor_OnCmd_last < 0.5) {
        StatorCmdRise = 1.0;
        edgeCnt += 1;
    } else if (gStatorContactor_OnCmd == 0 && gStatorContactor_OnCmd_last > 0.5) {
        StatorCmdFall = 1.0;
        edgeCnt += 1;
    }
    // Must follow the edge test, which compares against the previous step's command.
    gStatorContactor_OnCmd_last = gStatorContactor_OnCmd;

    // The host sees the stator-contactor command at the next 0.75 ms tick and
    // its fall (and the short-circuit contactor's) 100 ticks later.
    if (InterruptCounter == 1.0) {
        g_SaberTestRunRequest = static_cast<double>(g_SaberSimulationTime) > 999.4 ? 1 : 0;
        if (StatorCmdRise == 1.0) {
            g_StatorContactorONCmd_Z1 = 1.0;
            StatorCmdRiseCnt += 1;
            // The count passes 100 on the 101st tick, 75 ms after the first, so the short-circuit
            // command is released well after the stator command is on.
            if (StatorCmdRiseCnt > 100) {
                SatorShortCmd = 0;
                StatorCmdRise = 0;
                StatorCmdRiseCnt = 0;
            }
        }
        if (StatorCmdFall == 1.0) {
            SatorShortCmd = 1.0;
            StatorCmdFallCnt += 1;
            if (StatorCmdFallCnt > 100) {
                g_StatorContactorONCmd_Z1 = 0;
                StatorCmdFall = 0;
                StatorCmdFallCnt = 0;
            }
        }
    }

    // 15 is the least common multiple of the 3-step and 5-step periods, so the whole tick pattern
    // repeats after the wrap.
    InterruptCounter += 1;
    if (InterruptCounter > 15) InterruptCounter = 1;
    saberTimez = g_SaberSimulationTime;
}

void TasksEmulation() {
    Datapass_PushTask1();
    g_Task1EntryCount += 1;
    // Counting from 1, the fourth call reaches 5 and passes, so Task2 runs every 4 × 250 µs = 1
    // ms.
    if (g_Task1EntryCount <= 4) return;
    g_Task1EntryCount = 1;
    g_Task1GenEntryCount = 1;
    Control_Task2();
    g_Task2EntryCount += 1;
    // With os_Task2Frames at 10, Task3 and the background task run on every tenth Task2.
    if (g_Task2EntryCount > gParam.os_Task2Frames) {
        g_Task2EntryCount = 1;
        Control_Task3();
        Control_BackgroundTask();
    }
}

void InitData() {
    // The flag is only read here; while it is zero, each call initializes the control again.
    if (bDllDataLoaded != 0) return;
    Control_Init();
    g_Task1EntryCount = 1;
    g_Task2EntryCount = 1;
    g_Task3EntryCount = 1;
    g_iDebug = 1;
    os_Task1GenTrigger = 0;
}

void InitLog_pre() {}
void InitLog() {}
void RTDX_Output(int32_t) {}
