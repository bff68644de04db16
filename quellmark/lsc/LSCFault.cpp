#include "lsc/LSCFault.h"

#include <cmath>
#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "gsc/FRT_StatusUpdate.h"
#include "gsc/GSC_DynamicLimit.h"
#include "lsc/MonitorFilters.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Line RMS window length in Task2 samples: VRMS_Cnt, kept within the 130
// samples the buffers hold and at least one.
static uint32_t GridMonitor_RmsWindowLength() {
    if (VRMS_Cnt < 1u) return 1u;
    if (VRMS_Cnt > 130u) return 130u;
    return VRMS_Cnt;
}

// RMS of one line voltage over the window (V), its low-pass and its per-unit
// value; the running sum of squares (V^2) takes the newest square and drops the
// oldest. Float errors of the running sum can leave it a little below 0 when the
// voltage has gone: the RMS is then 0.
static void GridMonitor_LineRms(float square, const float* window, float count, float& squareSum, float& rms,
                                float& rmsFil, float& rmsPu) {
    squareSum = (square + squareSum) - window[0];
    const float meanSquare = squareSum / count;
    rms = meanSquare > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(meanSquare))) : 0.0f;
    Ctl_LowPass(rmsFil, rms, gParam.lsc_VllRmsFilBw * dt2);
    rmsPu = rmsFil / gParam.grid_VllRat;
}

// Sliding RMS of the three line voltages over the last VRMS_Cnt Task2 samples
// and the highest line voltage in per unit (1.0 until the window has filled).
static void GridMonitor_LineRmsWindow() {
    const uint32_t n = GridMonitor_RmsWindowLength();
    const float count = static_cast<float>(n);
    const float sumAbBc = lsc_VabT2 + lsc_VbcT2;  // -Vca
    const float squareAb = lsc_VabT2 * lsc_VabT2;
    const float squareBc = lsc_VbcT2 * lsc_VbcT2;
    const float squareCa = sumAbBc * sumAbBc;

    GridMonitor_LineRms(squareAb, lsc_VabSquare_Buf, count, lsc_VabT2_SquareSum, lsc_VabRMS, lsc_VabRMSFil,
                        lsc_VabRMSPu);
    GridMonitor_LineRms(squareBc, lsc_VbcSquare_Buf, count, lsc_VbcT2_SquareSum, lsc_VbcRMS, lsc_VbcRMSFil,
                        lsc_VbcRMSPu);
    GridMonitor_LineRms(squareCa, lsc_VcaSquare_Buf, count, lsc_VcaT2_SquareSum, lsc_VcaRMS, lsc_VcaRMSFil,
                        lsc_VcaRMSPu);

    // Shift the windows by one sample, oldest first, and append the newest squares.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        lsc_VabSquare_Buf[i] = lsc_VabSquare_Buf[i + 1];
        lsc_VbcSquare_Buf[i] = lsc_VbcSquare_Buf[i + 1];
        lsc_VcaSquare_Buf[i] = lsc_VcaSquare_Buf[i + 1];
    }
    lsc_VabSquare_Buf[n - 1] = squareAb;
    lsc_VbcSquare_Buf[n - 1] = squareBc;
    lsc_VcaSquare_Buf[n - 1] = squareCa;

    lsc_VRMSCounter = lsc_VRMSCounter + 1u;
    if (lsc_VRMSCounter > n) {
        lsc_VRMSCounter = n;
        float highest = lsc_VabRMSPu;
        if (lsc_VbcRMSPu > highest) highest = lsc_VbcRMSPu;
        if (lsc_VcaRMSPu > highest) highest = lsc_VcaRMSPu;
        if (grid_VMagPosPuT2 > highest) highest = grid_VMagPosPuT2;
        lsc_VMagMaxPu = highest;
    } else {
        lsc_VMagMaxPu = 1.0f;
    }
}

// Voltage high, low and short (near zero) flags on the positive-sequence
// voltage in per unit, with set delays and, for the short flag, a fast and a
// slow clearing delay; all held at 0 while the grid is absent.
static void GridMonitor_VoltageFlags() {
    if (lsc_AcLinePres == 0) {
        grid1_VShort = 0;
        grid1_VLow = 0;
        grid1_VHigh = 0;
        grid1_VHighTimer = 0.0f;
        grid1_VLowTimer = 0.0f;
        grid1_VShortTimer = 0.0f;
        grid1_VShortOffTimer = 0.0f;
        grid1_VShortOff2Timer = 0.0f;
        return;
    }
    const float x = grid_VMagPosPuT2;

    if (x >= gParam.grid_VHighSetLvl) {
        if (Monitor_TimerReached(grid1_VHighTimer, dt2, gParam.grid_VHighTime)) grid1_VHigh = 1;
    } else if (x <= gParam.grid_VHighClrLvl) {
        grid1_VHigh = 0;
        grid1_VHighTimer = 0.0f;
    }

    if (x <= gParam.grid_VLowSetLvl) {
        if (Monitor_TimerReached(grid1_VLowTimer, dt2, gParam.grid_VLowTime)) grid1_VLow = 1;
    } else if (x >= gParam.grid_VLowClrLvl) {
        grid1_VLow = 0;
        grid1_VLowTimer = 0.0f;
    }

    if (x <= gParam.grid_VShortSetLvl) {
        if (Monitor_TimerReached(grid1_VShortTimer, dt2, gParam.grid_VShortTime)) {
            grid1_VShortOffTimer = 0.0f;
            grid1_VShortOff2Timer = 0.0f;
            grid1_VShort = 1;
        }
    } else if (x >= gParam.grid_VShortClrHighLvl) {
        if (Monitor_TimerPassed(grid1_VShortOffTimer, dt2, gParam.grid_VShortClrHighTime)) {
            grid1_VShort = 0;
            grid1_VShortTimer = 0.0f;
        }
    } else if (x >= gParam.grid_VShortClrLowLvl) {
        if (Monitor_TimerPassed(grid1_VShortOff2Timer, dt2, gParam.grid_VShortClrLowTime)) {
            grid1_VShort = 0;
            grid1_VShortTimer = 0.0f;
        }
    }
}

// Longest low-voltage ride-through while the rotor side runs (asymmetric, then
// symmetric).
void GridMonitor_LvrtOverTime() {
    if (frt_AsymLvrtAct != 0 && gsc_Running != 0) {
        if (Monitor_TimerReached(FRT_AsymLVRTTimer, dt2, gParam.frt_AsymLvrtTimeMax))
            Fault_PushTask2Fault(Fault_FRT_AsymLVRTOverTime);
    } else {
        FRT_AsymLVRTTimer = 0.0f;
    }
    if (lvrt_Action != 0 && gsc_Running != 0) {
        if (Monitor_TimerReached(FRT_SymLVRTTimer, dt2, gParam.frt_SymLvrtTimeMax))
            Fault_PushTask2Fault(Fault_FRT_SymLVRTOverTime);
    } else {
        FRT_SymLVRTTimer = 0.0f;
    }
}

// Hold the grid PLL cleared on a low voltage with the current regulator off, an
// absent grid or a lost AC line; it restarts from the rated frequency with the
// current regulator on, from 0 otherwise.
static void GridMonitor_PllClear() {
    const bool lowVoltage = lsc_AcVoltMag < gParam.lsc_PllClearVoltRatio * lsc_VPhaseMag && lsc_IRegEnb == 0;
    if (lowVoltage || lsc_AcLinePres == 0 || lsc_AcLineLoss != 0) {
        lsc_PllProven = 0;
        const float omega = lsc_IRegEnb != 0 ? gParam.grid_OmegaRat : 0.0f;  // rad/s
        lsc_PllOmega = omega;
        lsc_PllOmegaInt = omega;
        lsc_PllProven0Timer = 0.0f;
        lsc_PllClear = 1;
    } else {
        lsc_PllClear = 0;
    }
}

// PLL proving: acquisition gains and a window over both directions of rotation
// until the grid has been healthy for the gain-switch time (running gains) and
// the proving time (proven, narrow window). The phase order is judged at the
// first proving only; a wrong order locks the wide window and trips.
static void GridMonitor_PllProving() {
    if (lsc_PllProven != 0) {
        if (lsc_ReverseSequenceLock == 0) {
            lsc_PllOmegaMax = gParam.lsc_PllOmegaMax;
            lsc_PllOmegaMin = gParam.lsc_PllOmegaMin;
        }
        return;
    }

    lsc_PllIntGain = gParam.lsc_PllIntGainAcq;
    lsc_PllPrpGain = gParam.lsc_PllPrpGainAcq;
    if (gParam.lsc_PllReverseSeqEnb != 0) {
        lsc_PllOmegaMax = -gParam.lsc_PllOmegaMin;
        lsc_PllOmegaMin = gParam.lsc_PllOmegaMin;
    } else {
        lsc_PllOmegaMax = gParam.lsc_PllOmegaMax;
        lsc_PllOmegaMin = -gParam.lsc_PllOmegaMax;
    }

    const bool healthy = grid1_VShort == 0 && grid1_VHigh == 0 && grid1_VLow == 0 && grid_PhaseImbInlim == 0 &&
                         lsc_AcLineLoss == 0;
    if (!healthy) {
        lsc_PllProven0Timer = 0.0f;
        return;
    }

    lsc_PllProven0Timer = lsc_PllProven0Timer + dt2;
    if (lsc_PllProven0Timer >= gParam.lsc_PllGainSwitchTime) {
        lsc_PllIntGain = gParam.lsc_PllIntGainRun;
        lsc_PllPrpGain = gParam.lsc_PllPrpGainRun;
    }
    if (lsc_PllProven0Timer >= gParam.lsc_PllProvenTime) {
        lsc_PllProven0Timer = 0.0f;
        lsc_VoltMagMon = lsc_AcVoltMagT2;
        lsc_PllOmegaMon = lsc_PllOmegaT2;
        if (lsc_PllProven0 != 0) {
            lsc_PllProven = 1;
        } else {
            lsc_PllProven0 = 1;
            const bool reverse = lsc_PllOmega < 0.0f;
            lsc_ReverseSequence = reverse ? 1u : 0u;
            if (reverse != (gParam.lsc_PllReverseSeqEnb != 0)) {
                Fault_PushTask2Fault(Fault_GridReversePhases);
                lsc_ReverseSequenceLock = 1;
            } else {
                lsc_PllProven = 1;
            }
        }
    }
}

// AC line transient (imbalance limit or line loss with grid faults enabled) and
// its watchdog.
void GridMonitor_AcLineWatchdog() {
    Monitor_AcLineTransient((grid_PhaseImbInlim != 0 || lsc_AcLineLoss != 0) && grid1_FaultEnb != 0,
                            grid_PhaseImbTimer, dt2, gParam.grid_AcLineWatchdogTime, Fault_GridAcLineTran,
                            Fault_GridAcLineWatchdog);
}

// Grid protection runs with the PLL proven and the line-side sequence out of idle.
static bool GridMonitor_ProtectionGate() {
    return lsc_PllProven != 0 && g_TasksInited != 0 && lsc_SeqStateBits.IdleBit == 0;
}

// Time above each of the four high-voltage levels (per unit, plus the margin);
// a timer beyond its level's time raises the over-time trip and its event.
static void GridMonitor_HvrtOverTime() {
    const float margin = gParam.frt_HvrtOverTimeMarginPu;
    const float levels[4] = {gParam.frt_HvrtOverTimeLvl1Pu, gParam.frt_HvrtOverTimeLvl2Pu,
                             gParam.frt_HvrtOverTimeLvl3Pu, gParam.frt_HvrtOverTimeLvl4Pu};
    const float times[4] = {gParam.frt_HvrtOverTimeLvl1Time, gParam.frt_HvrtOverTimeLvl2Time,
                            gParam.frt_HvrtOverTimeLvl3Time, gParam.frt_HvrtOverTimeLvl4Time};
    float* const timers[4] = {&g_HvrtOnLvl1Timer, &g_HvrtOnLvl2Timer, &g_HvrtOnLvl3Timer, &g_HvrtOnLvl4Timer};
    for (int k = 0; k < 4; ++k) {
        float& timer = *timers[k];
        if (lsc_VMagMaxPu >= levels[k] + margin) {
            timer = timer + dt2;
            if (timer > times[k]) {
                Fault_PushTask2Fault(Fault_HVRTOverTime);
                PushEvent2(Event_HVRTOverTime, &timer, &lsc_VMagMaxPu);
            }
        } else {
            timer = 0.0f;
        }
    }
}

// Grid over- and under-voltage on the slowly filtered magnitude (V), and the
// high-voltage time supervision.
void GridMonitor_VoltageProtection() {
    Ctl_LowPass(lsc_VoltMagMon, lsc_AcVoltMagT2, gParam.grid_VoltMagMonFilBw * dt2);
    if (GridMonitor_ProtectionGate()) {
        if (lsc_VoltMagMon >= gParam.grid_OverVoltTrpLvl && hvrt_Action == 0)
            Fault_PushTask2Fault(Fault_GridOverVoltageTrip);
        if (lsc_VoltMagMon >= gParam.grid_OverVoltAlmLvl && hvrt_Action == 0)
            Fault_PushTask2Fault(Fault_GridOverVoltageAlarm);
        if (lsc_VoltMagMon <= gParam.grid_UnderVoltTrpLvl && gParam.grid_UnderVoltFaultDisable == 0)
            Fault_PushTask2Fault(Fault_GridUnderVoltageTrip);
        if (lsc_VoltMagMon <= gParam.grid_UnderVoltAlmLvl && gParam.grid_UnderVoltFaultDisable == 0)
            Fault_PushTask2Fault(Fault_GridUnderVoltageAlarm);
        if ((gParam.frt_HvrtOverTimeEnb != 0 || gParam.frt_HvrtEnb != 0) && lsc_Running != 0)
            GridMonitor_HvrtOverTime();
    }
    if (lsc_VoltMagMon >= gParam.grid_UnderVoltAlmClrLvl) Fault_PopTask2Fault(Fault_GridUnderVoltageAlarm);
    if (lsc_VoltMagMon <= gParam.grid_OverVoltAlmClrLvl) Fault_PopTask2Fault(Fault_GridOverVoltageAlarm);
}

// Grid over- and under-frequency on the slowly filtered PLL frequency
// magnitude (rad/s), so either phase order is supervised alike.
void GridMonitor_FrequencyProtection() {
    Ctl_LowPass(lsc_PllOmegaMon, lsc_PllOmegaT2, gParam.grid_PllOmegaMonFilBw * dt2);
    const float w = std::fabs(lsc_PllOmegaMon);
    if (GridMonitor_ProtectionGate()) {
        if (w >= gParam.grid_OverFreqTrpLvl) Fault_PushTask2Fault(Fault_GridOverFrequencyTrip);
        if (w >= gParam.grid_OverFreqAlmLvl) Fault_PushTask2Fault(Fault_GridOverFrequencyAlarm);
        if (w <= gParam.grid_UnderFreqTrpLvl) Fault_PushTask2Fault(Fault_GridUnderFrequencyTrip);
        if (w <= gParam.grid_UnderFreqAlmLvl) Fault_PushTask2Fault(Fault_GridUnderFrequencyAlarm);
    }
    if (w >= gParam.grid_UnderFreqAlmClrLvl || lsc_Running == 0) Fault_PopTask2Fault(Fault_GridUnderFrequencyAlarm);
    if (w <= gParam.grid_OverFreqAlmClrLvl || lsc_Running == 0) Fault_PopTask2Fault(Fault_GridOverFrequencyAlarm);
}

// Task2 grid supervisor: AC line loss, line RMS window, voltage flags, the
// ride-through updates, PLL clear and proving, and the grid protections.
void GridMonitor_Task2() {
    lsc_VMagT2 = Ctl_Magnitude(lsc_VdFbkT2, lsc_VqFbkT2);

    Monitor_ImbalanceIntegrator(grid_PhaseImbInt, grid_PhaseImbInlim, grid_PhaseImbT2, dt2,
                                gParam.grid_PhaseImbIntMax);
    Monitor_VoltageLoss(lsc_AcVoltMagT2, gParam.grid_AcLossVoltLvl, gParam.grid_AcLossRecoverLvl,
                        gParam.grid_AcLossTime, dt2, lsc1_AcLossTimer, lsc_AcLineLoss);
    GridMonitor_LineRmsWindow();
    GridMonitor_VoltageFlags();

    FRT_LVRTStatusUpdate();
    FRT_HVRTStatusUpdate();
    FRT_LVRTReactiveCurrentReference();
    DynamicModulationIndex();

    GridMonitor_LvrtOverTime();
    GridMonitor_PllClear();
    if (lsc_ReverseSequenceLock != 0) Fault_PushTask2Fault(Fault_GridReversePhases);
    GridMonitor_PllProving();
    GridMonitor_AcLineWatchdog();
    GridMonitor_VoltageProtection();
    GridMonitor_FrequencyProtection();
}
