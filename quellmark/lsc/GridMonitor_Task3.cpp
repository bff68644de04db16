#include "lsc/GridMonitor_Task3.h"

#include <cmath>
#include <cstdint>

#include "control/ControlFaults.h"
#include "lsc/MonitorFilters.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Rotor-side sequence state: synchronising the stator.
static constexpr int32_t kGscSeqSynchronising = 1;

// Leaky timer: grows by the period on a run in which its condition holds and
// shrinks by it on a run in which it does not.
static void GridMonitor_Leak(float& timer, bool condition, float dt) {
    timer = condition ? timer + dt : timer - dt;
}

// Grid phase imbalance and phase loss from the negative sequence of the line
// voltages (the Task3 mean of the negative-frame line voltages, low-passed), in
// per unit of the tracked grid voltage peak; and the reciprocal PLL frequency.
void GridMonitor_Task3() {
    lsc_PllOmegaRcp = 1.0f / lsc_PllOmegaT2;  // s/rad

    const float gain = gParam.grid_Hrm2FilBw * dt3;
    Ctl_LowPass(lsc_Hrm2DFil, lsc_Hrm2VdT3, gain);
    Ctl_LowPass(lsc_Hrm2QFil, lsc_Hrm2VqT3, gain);
    lsc_Hrm2Mag = std::sqrt(static_cast<double>(lsc_Hrm2DFil * lsc_Hrm2DFil + lsc_Hrm2QFil * lsc_Hrm2QFil)) *
                  (gParam.grid_Hrm2MagGain * 1.73205080757);
    lsc_Hrm2Pu = lsc_Hrm2Mag / (lsc_AcVoltPeakT3 * 1.2247448710692732);

    // Imbalance alarm: cleared once its timer has leaked back to 0.
    GridMonitor_Leak(lsc_Hrm2AlmTimer,
                     lsc_PllProven != 0 && grid1_VShort == 0 && lsc_Hrm2Pu >= gParam.grid_PhaseImbAlmLvl, dt3);
    if (lsc_Hrm2AlmTimer > gParam.grid_PhaseImbAlmTime) {
        lsc_Hrm2AlmTimer = gParam.grid_PhaseImbAlmTime;
        Fault_PushTask2Fault(Fault_GridPhaseImbalanceAlarm);
    } else if (lsc_Hrm2AlmTimer <= 0.0f) {
        lsc_Hrm2AlmTimer = 0.0f;
        Fault_PopTask2Fault(Fault_GridPhaseImbalanceAlarm);
    }

    // Imbalance trip, suspended during an asymmetric low-voltage ride-through.
    GridMonitor_Leak(lsc_Hrm2TrpTimer,
                     lsc_Running != 0 && grid1_VShort == 0 && lsc_Hrm2Pu >= gParam.grid_PhaseImbTrpLvl &&
                         gParam.grid_PhaseImbTrpDisable == 0 && frt_AsymLvrtAct == 0,
                     dt3);
    if (lsc_Hrm2TrpTimer > gParam.grid_PhaseImbTrpTime) {
        lsc_Hrm2TrpTimer = gParam.grid_PhaseImbTrpTime;
        Fault_PushTask2Fault(Fault_GridPhaseImbalanceTrip);
    } else if (lsc_Hrm2TrpTimer <= 0.0f) {
        lsc_Hrm2TrpTimer = 0.0f;
    }

    // Phase loss: alarm with hysteresis down to 95 % of its level, then the trip timer.
    if (lsc_PllProven != 0 && grid1_VShort == 0 && lsc_Hrm2Pu > gParam.grid_PhaseLossLvl) {
        Fault_PushTask2Fault(Fault_GridPhaseLossAlarm);
        grid_PhaseShort = 1;
    } else if (lsc_Hrm2Pu < gParam.grid_PhaseLossLvl * 0.95) {
        Fault_PopTask2Fault(Fault_GridPhaseLossAlarm);
        grid_PhaseShort = 0;
    }
    if (grid_PhaseShort != 0) {
        if (Monitor_TimerReached(grid_PhaseLossTimer, dt3, gParam.grid_PhaseLossTrpTime) &&
            gParam.grid_PhaseLossTrpDisable == 0)
            Fault_PushTask2Fault(Fault_GridPhaseLossTrip);
    } else {
        grid_PhaseLossTimer = grid_PhaseLossTimer - dt3;
        if (grid_PhaseLossTimer <= 0.0f) grid_PhaseLossTimer = 0.0f;
    }
}

// Grid line-voltage sequence magnitudes (V) from the Task2 averages of the
// filtered decomposition, and the negative-sequence high flag.
void LSC_PosNegSeq_CalGridVoltage_Task2() {
    Monitor_SequenceMagnitudes(lsc_VdPosFilT2, lsc_VqPosFilT2, lsc_VdNegFilT2, lsc_VqNegFilT2,
                               gParam.grid_NegSeqT2FilBw * dt2, lsc_VMagPos, lsc_VdNegT2Fil, lsc_VqNegT2Fil,
                               lsc_VMagNeg);
    lsc_NegVoltHi = (lsc_VMagNeg >= gParam.grid_NegSeqHiLvl) ? 1u : 0u;
}

// Stator PLL proving: acquisition gains and a window over both directions
// until the stator voltage has been healthy for the proving time; the phase
// order is judged at the first proving only (a wrong order trips and keeps
// the wide window, the PLL is proven all the same).
static void Stator_PllProving(bool healthy) {
    if (stator_PllProven == 0) {
        stator_PllIntGain = gParam.stator_PllIntGainAcq;
        stator_PllPrpGain = gParam.stator_PllPrpGainAcq;
        stator_PllOmegaMax = gParam.stator_PllOmegaMax;
        stator_PllOmegaMin = -gParam.stator_PllOmegaMax;
        if (!healthy) {
            stator1_PllProvenTimer = 0.0f;
            return;
        }
        stator1_PllProvenTimer = stator1_PllProvenTimer + dt2;
        if (stator1_PllProvenTimer >= gParam.stator_PllProvenTime) {
            stator1_PllProvenTimer = 0.0f;
            stator_VMagMon = stator_VMagT2;
            stator_PllOmegaMon = stator_PllOmegaT2;
            if (stator_PllProven0 == 0) {
                stator_PllProven0 = 1;
                if (stator_PllOmega < 0.0f) {
                    stator_ReverseSequenceLock = 1;
                    Fault_PushTask2Fault(Fault_StatorReversePhases);
                }
            }
            stator_PllProven = 1;
        }
    } else if (stator_ReverseSequenceLock == 0) {
        stator_PllOmegaMax = gParam.stator_PllOmegaMax;
        stator_PllOmegaMin = gParam.stator_PllOmegaMin;
    }
}

// Stator over-voltage limit (V) by sequence and ride-through state, then the
// over-voltage and PLL phase trips with their one-run fault pulse.
static void Stator_MonitorTrips() {
    if (gsc_SeqStatus == kGscSeqSynchronising)
        Stator_OVLim = gParam.stator_OverVoltLvlStartRatio * gParam.stator_OverVoltLvl;
    else if (gParam.frt_HvrtEnb != 0 && hvrt_Action != 0)
        Stator_OVLim = lsc_VPhaseMag * gParam.stator_OverVoltLvlHvrt;
    else
        Stator_OVLim = gParam.stator_OverVoltLvl;

    const bool overVoltage = stator_VMagMon >= Stator_OVLim;
    if (overVoltage || (std::fabs(stator_PllErrFil) >= gParam.stator_PllPhaseTrpLvl && lsc_PwmEnb != 0)) {
        if (overVoltage) {
            Stator_PllErrTimer = 0.0f;
            if (Monitor_TimerReached(StatorOverVoltage_Timer, dt2, gParam.stator_OverVoltTrpTime))
                Fault_PushTask2Fault(Fault_StatorVacOverVoltageTrip);
        } else {
            StatorOverVoltage_Timer = 0.0f;
            if (Monitor_TimerReached(Stator_PllErrTimer, dt2, gParam.stator_PllPhaseTrpTime))
                Fault_PushTask2Fault(Fault_StatorPllPhaseTrip);
        }
        if (stator1_VacFaultAck == 0) stator_VacFaultFlag = 1;
    } else {
        stator_VacFaultFlag = 0;
        Stator_PllErrTimer = 0.0f;
        StatorOverVoltage_Timer = 0.0f;
    }
}

// Task2 stator supervisor, the stator twin of the grid monitor.
void Stator_Monitor_Task2() {
    Monitor_ImbalanceIntegrator(stator_PhaseImbInt, stator_PhaseImbInlim, stator_PhaseImbT2, dt2,
                                gParam.stator_PhaseImbIntMax);
    Monitor_VoltageLoss(stator_VMagT2, gParam.stator_VLossLvl, gParam.stator_VLossRecoverLvl,
                        gParam.stator_VLossTime, dt2, stator1_VLossTimer, stator1_VLoss);

    // Clear the PLL on a lost stator voltage, or on a low one while the rotor
    // side is idle: frequency 0 when idle, rated otherwise (rad/s).
    const uint32_t idle = gsc_Seq_StateBits.IdleBit;
    if ((stator_VMag < stator_VlnIn * gParam.stator_PllClearVoltRatio && idle != 0) || stator1_VLoss != 0) {
        stator_PllProven = 0;
        const float omega = idle != 0 ? 0.0f : stator1_OmegaRat;
        stator_PllOmega = omega;
        stator1_PllOmegaInt = omega;
        stator1_PllProvenTimer = 0.0f;
    }

    Stator_PllProving(stator_PhaseImbInlim == 0 && stator1_VLoss == 0);
    // Bounded low-pass, the whole update (difference included) in double.
    Ctl_LowPassBounded(stator1_PllOmegaIntFil, stator1_PllOmegaIntT2, gParam.stator_PllOmegaIntFilBw * dt2);

    // Synchronisation request: running gains; while the acquisition gains are
    // still in force the window closes onto the filtered frequency for one run.
    if (stator_SyncRequest.RequestBit != 0 && stator_PllProven != 0) {
        if (gStatorContactor_Closed == 0 && stator_ReverseSequenceLock == 0 &&
            stator_PllIntGain > 10.0 * gParam.stator_PllIntGainRun) {
            stator_PllOmegaMax = stator1_PllOmegaIntFil;
            stator_PllOmegaMin = stator1_PllOmegaIntFil;
        }
        stator_PllIntGain = gParam.stator_PllIntGainRun;
        stator_PllPrpGain = gParam.stator_PllPrpGainRun;
    }

    Monitor_AcLineTransient((stator_PhaseImbInlim != 0 || stator1_VLoss != 0) && grid_StatorFaultEnb != 0,
                            stator_PhaseImbTimer, dt2, gParam.stator_AcLineWatchdogTime, Fault_StatorAcLineTran,
                            Fault_StatorAcLineWatchdog);

    Ctl_LowPass(stator_VMagMon, stator_VMagT2, gParam.stator_VMagMonFilBw * dt2);
    Ctl_LowPass(stator_PllErrFil, lsc_PllVqErrT2, gParam.stator_PllErrFilBw * dt2);

    if (stator_VacFaultFlag != 0) {
        stator_VacFaultFlag = 0;
        stator1_VacFaultAck = 1;
    }
    Stator_MonitorTrips();
    if (gsc_Seq_StateBits.IdleBit != 0) stator1_VacFaultAck = 0;

    Ctl_LowPass(stator_PllOmegaMon, stator_PllOmegaT2, gParam.stator_PllOmegaMonFilBw * dt2);
}

// Power factor P / S with the apparent power S (float root) at least 1; the
// division in double.
static float GridMonitor_PowerFactor(float p, float q) {
    float s = Ctl_Magnitude(p, q);
    if (!(s >= 1.0f)) s = 1.0f;
    return static_cast<float>(static_cast<double>(p) / static_cast<double>(s));
}

// Stator active and reactive power (W, var) and power factor; filtered torque.
void GSC_DiagVarCalc_Task2() {
    stator_Power = (stator_VdFbkT2 * stator_IdFbkT2 + stator_VqFbkT2 * stator_IqFbkT2) * 1.5f;
    stator_QPower = (stator_VqFbkT2 * stator_IdFbkT2 - stator_VdFbkT2 * stator_IqFbkT2) * 1.5f;
    gsc_TorqueFbk = -gsc_TorqueCalT2;
    Monitor_LowPassBounded(gsc_TorqueFil, gsc_TorqueFbk, gParam.grid_DiagFilBw, dt2);

    stator_PowerFactor = GridMonitor_PowerFactor(stator_Power, stator_QPower);
    if (stator_PowerFactor > 1.0f) stator_PowerFactor = 1.0f;
    if (stator_PowerFactor < -1.0f) stator_PowerFactor = -1.0f;
}

// Line-side converter powers, filter-capacitor current and reactive power,
// power factor and modulation index.
void Grid_DiagVarCalc_Task2() {
    lsc_ModulationIndexFil = static_cast<float>(std::sqrt(static_cast<double>(lsc_U2Fil)));
    lsc_SrcOutPower = (lsc_VdFbkT2 * lsc_IdFbkT2 + lsc_VqFbkT2 * lsc_IqFbkT2) * 1.5f;

    // Reactive current of the line-filter capacitors (A), with the main
    // contactor closed and the filter fuse intact.
    if (io_MainContactor_Fbk == 1 && io_MainFilter_FuseOpenFbk == 0)
        lsc_IqHrmFCal = lsc_PllOmegaT2 * grid_VdT2 * lsc_CFilter;
    else
        lsc_IqHrmFCal = 0.0f;
    lsc_QPowerFilter = lsc_IqHrmFCal * grid_VdT2 * -1.5f;

    lsc_PowerLine = (grid_VdT2 * lsc_IdFbkT2 + grid_VqT2 * lsc_IqFbkT2) * 1.5f;
    lsc_QPowerLine = (grid_VqT2 * lsc_IdFbkT2 - grid_VdT2 * lsc_IqFbkT2) * 1.5f;
    Monitor_LowPassBounded(lsc_PowerLineFil, lsc_PowerLine, gParam.grid_DiagFilBw, dt2);
    Monitor_LowPassBounded(lsc_QPowerLineFil, lsc_QPowerLine - lsc_QPowerFilter, gParam.grid_DiagFilBw, dt2);

    const float sign = lsc_QPowerLineFil >= 0.0f ? -1.0f : 1.0f;
    lsc_PowerFactor = GridMonitor_PowerFactor(sign * lsc_PowerLineFil, lsc_QPowerLineFil);

    lsc_VdcT2Rcp = 1.0f / lsc_VdcFbkT2;  // 1/V
}

// Bounded low-pass of a double input, the difference taken in double.
static void GridMonitor_LowPassBoundedD(float& y, double x, float bw, float dt) {
    const float k = Ctl_BoundedGain(bw, dt);
    y = static_cast<float>(static_cast<double>(y) + static_cast<double>(k) * (x - static_cast<double>(y)));
}

// Rotor over-current near synchronous speed: an immediate trip above one
// multiple of the synchronous-speed limit, a delayed one above another.
static void GridMonitor_SyncSpeedOverCurrent() {
    if (gsc_Running == 0 || gParam.pump_PumpbackModeEnb != 0 || gParam.gsc_SyncILimCurveEnb != 0) {
        Sync_GscI_DelayTimer = 0.0f;
        return;
    }
    const double iPeak = gsc_IRmsFil * 1.41421356237;  // A
    const float instantLim = RotorSyncILim * gParam.gsc_SyncOcInstRatio;
    const float delayLim = RotorSyncILim * gParam.gsc_SyncOcDelayRatio;
    if (iPeak >= instantLim) {
        Fault_PushTask2Fault(Fault_SyncSpeedOverCurrentTrip);
    } else if (iPeak >= delayLim) {
        if (Monitor_TimerReached(Sync_GscI_DelayTimer, dt2, gParam.gsc_SyncOcTrpTime))
            Fault_PushTask2Fault(Fault_SyncSpeedOverCurrentTrip);
    } else {
        Sync_GscI_DelayTimer = 0.0f;
    }
}

// Line-side reactive current demand, grid currents and powers with their
// filtered and reporting forms, and the synchronous-speed over-current trip.
void Grid_CalculateGridVariables_Task2() {
    lsc_IqPowerFactorCmd = lsc_IqHrmFCal + stator_IqSpilCmd + lsc_IqPf - Lsc_Hvrt_IqCmd + Lsc_Lvrt_IqCmd;

    lsc_IMag = Ctl_Magnitude(lsc_IdFbkT2, lsc_IqFbkT2);
    grid_IdCalc = lsc_IdFbkT2 - stator_IdFbkT2;
    grid_IqCalc = lsc_IqFbkT2 - stator_IqFbkT2 - lsc_IqHrmFCal;
    grid_IMag = Ctl_Magnitude(grid_IdCalc, grid_IqCalc);
    grid_Power = lsc_PowerLine - stator_Power;
    grid_QPower = lsc_QPowerLine - stator_QPower - lsc_QPowerFilter;

    // Torque correction difference (N m), unfiltered above the bypass level.
    const float torqueDiff = grid_TorqueComp - gsc_TorqueCalT3;
    Monitor_LowPassBounded(grid_TorqueFil, torqueDiff, gParam.grid_TorqueFilBw, dt2);
    if (grid_TorqueFil > gParam.grid_TorqueFilBypassLvl) grid_TorqueFil = torqueDiff;

    const float bw = gParam.grid_DiagFilBw;
    Monitor_LowPassBounded(grid_IdCalcFil, grid_IdCalc, bw, dt2);
    Monitor_LowPassBounded(grid_IqCalcFil, grid_IqCalc, bw, dt2);
    Monitor_LowPassBounded(grid_IMagFil, grid_IMag, bw, dt2);
    Monitor_LowPassBounded(grid_PowerFil, grid_Power, bw, dt2);
    Monitor_LowPassBounded(grid_QPowerFil, grid_QPower, bw, dt2);
    GridMonitor_LowPassBoundedD(stator_IRmsFil, 0.707106781 * stator_IMag, bw, dt2);
    GridMonitor_LowPassBoundedD(gsc_IRmsFil, 0.707106781 * gsc_IMag, bw, dt2);
    GridMonitor_LowPassBoundedD(lsc_IRmsFil, 0.707106781 * lsc_IMag, bw, dt2);

    // Reporting filters: kW, kvar, per unit, Hz, percent negative sequence.
    const float avcBw = gParam.grid_AvcFilBw;
    Monitor_LowPassBounded(grid_PowerAvcFil, grid_Power / 1000.0f, avcBw, dt2);
    Monitor_LowPassBounded(grid_QPowerAvcFil, grid_QPower / 1000.0f, avcBw, dt2);
    Monitor_LowPassBounded(grid_VMagPosPuAvcFil, grid_VMagPosPuT2, avcBw, dt2);
    const float freqHz = lsc_PllOmegaT2 * 0.159154943;
    Monitor_LowPassBounded(grid_FreqAvcFil, freqHz, avcBw, dt2);
    if (lsc_AcLineLoss == 1 || lsc_Running == 0)
        grid_VolImbAvcFil = 0.0f;
    else
        Monitor_LowPassBounded(grid_VolImbAvcFil, 100.0f * lsc_VMagNeg / lsc_VMagPos, avcBw, dt2);

    GridMonitor_SyncSpeedOverCurrent();
}

// Rotor and stator current magnitudes (A peak), rotor-side converter powers
// from the commanded voltages and their power factor, grid power factor and
// phase angle (rad).
void GSC_Calculation_Task3() {
    gsc_IMag = Ctl_Magnitude(gsc_IdFbkT3, gsc_IqFbkT3);
    stator_IMag = Ctl_Magnitude(stator_IdFbkT3, stator_IqFbkT3);

    gsc_Power = (gsc_VdCmdT3 * gsc_IdFbkT3 + gsc_VqCmdT3 * gsc_IqFbkT3) * 1.5f;
    gsc_Qpower = (gsc_VqCmdT3 * gsc_IdFbkT3 - gsc_VdCmdT3 * gsc_IqFbkT3) * 1.5f;
    const float sign = gsc_Qpower >= 0.0f ? 1.0f : -1.0f;
    gsc_PowerFactor = GridMonitor_PowerFactor(sign * gsc_Power, gsc_Qpower);

    // A vanishing power leaves the power factor at 1 and the angle at 0.
    float p = grid_PowerT3;
    const float q = grid_QPowerT3;
    if (std::fabs(p) < 0.001 && std::fabs(q) < 0.001) p = 0.001;
    const float s = Ctl_Magnitude(p, q);
    grid_PowerFactor = static_cast<float>(static_cast<double>(std::fabs(p)) / static_cast<double>(s));
    Monitor_LowPassBounded(grid_PowerFactorFil, grid_PowerFactor, gParam.grid_DiagFilBw, dt3);
    grid_PhiCalc = static_cast<float>(std::atan(static_cast<double>(q / p)));
    Monitor_LowPassBounded(grid_PhiCalcFil, grid_PhiCalc, gParam.grid_DiagFilBw, dt3);
}
