#include "gsc/GSC_Feedback.h"

#include <cmath>
#include <cstdint>

#include "control/ControlIdioms.h"
#include "control/ControlFaults.h"
#include "gsc/Encoder_Feedback.h"
#include "gsc/GSC_ControlIdioms.h"
#include "lsc/LSC_Offsets.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Line-side sequence state in which the line converter runs.
static constexpr int32_t kLscSeqRunning = 5;

void GSC_ProcessFeedback() {
    // Voltage-to-modulation scale of the rotor side, 1/V. A DC link at 0 V has
    // no finite reciprocal; the last finite scale is kept then.
    const float rcp = static_cast<float>(1.73205080757 / static_cast<double>(gsc_VdcFbk));
    if (std::isfinite(rcp)) gsc_VdcCompRcp = rcp;

    // Until the first Task2 run has completed the control sees no measurement.
    if (g_Task2Done == 0) {
        gsc_Ia = 0;
        gsc_Ib = 0;
        gsc_Ic = 0;
        gsc_IabcGnd = 0;
        gsc_VdcFbk = 0;
        stator_Vab = 0;
        stator_Vbc = 0;
        stator_Ia = 0;
        stator_Ib = 0;
        stator_Ic = 0;
        Grid_Van = 0;
        Grid_Vbn = 0;
        Grid_Vcn = 0;
    }

    // Squared stator currents for the stator rms, A².
    stator_Ia2 = stator_Ia * stator_Ia;
    stator_Ib2 = stator_Ib * stator_Ib;
    stator_Ic2 = stator_Ic * stator_Ic;
}

// A raw converter sample through the converter-wide linear law and the
// channel's gain and offset.
static inline float adcChannel(int element, float gain, float offset) {
    return (g_adc_k * static_cast<float>(g_AdcResult[element]) + g_adc_b) * gain + offset;
}

// Moves a current channel's newest sample into its two-sample delay line and
// returns the channel's feedback: the mean of the two samples or the newest.
static inline float currentChannel(float& z0, float& z1, float sample) {
    z1 = z0;
    z0 = sample;
    return gParam.adc_CurrentAvg2Enb != 0 ? (z0 + z1) * 0.5f : z0;
}

// Host signals of the simulation into the rotor-side measurements.
static void simulationFeedback() {
    gsc_Ia = saberSim_IaRotor;
    gsc_Ib = saberSim_IbRotor;
    gsc_Ic = saberSim_IcRotor;
    if (gParam.stator_CtFitted == 1) {
        stator_Ia = saberSim_IaStator;
        stator_Ib = saberSim_IbStator;
        stator_Ic = -(stator_Ia + stator_Ib);
    }
    gsc_VdcFbk = saberSim_VdcGrid;
    if (gParam.grid_PhaseVoltMeasEnb != 0) {
        Grid_Van = saberSim_VanGrid;
        Grid_Vbn = saberSim_VbnGrid;
        Grid_Vcn = saberSim_VcnGrid;
    }
    stator_Vab = saberSim_VabStator;
    stator_Vbc = saberSim_VbcStator;
    // Per unit of synchronous speed to rad/s.
    gsc_Speed = static_cast<float>(static_cast<double>(gsc_SpeedPu * gParam.gsc_SpeedSyncRpm) * 0.104719751);
    Encoder_AngFbkCompensateTask1();
}

// Converter samples scaled into the rotor, stator, grid and turbine-load
// channels, offsets removed, and the rotor ground-current check.
static void converterFeedback() {
    Feedback_OffsetsGen();
    Encoder_UpdateTask1();
    Encoder_AngFbkCompensateTask1();

    // Current channels in table order.
    gsc_IaFbk = currentChannel(gsc_IaFbkZ0, gsc_IaFbkZ1, adcChannel(4, gParam.adc_GscIaGain, gParam.adc_GscIaOffset));
    gsc_IbFbk = currentChannel(gsc_IbFbkZ0, gsc_IbFbkZ1, adcChannel(6, gParam.adc_GscIbGain, gParam.adc_GscIbOffset));
    if (gParam.adc_ThreeCtEnb != 0)
        gsc_IcFbk =
            currentChannel(gsc_IcFbkZ0, gsc_IcFbkZ1, adcChannel(0, gParam.adc_GscIcGain, gParam.adc_GscIcOffset));
    if (gParam.stator_CtFitted != 0) {
        stator_IaFbk = currentChannel(stator_IaFbkZ0, stator_IaFbkZ1,
                                      adcChannel(1, gParam.adc_StatorIaGain, gParam.adc_StatorIaOffset));
        stator_IbFbk = currentChannel(stator_IbFbkZ0, stator_IbFbkZ1,
                                      adcChannel(3, gParam.adc_StatorIbGain, gParam.adc_StatorIbOffset));
    } else {
        Grid_IaFbk = currentChannel(Grid_IaFbkZ0, Grid_IaFbkZ1,
                                    adcChannel(1, gParam.adc_GridIaGain, gParam.adc_GridIaOffset) *
                                        gParam.adc_GridISign);
        Grid_IbFbk = currentChannel(Grid_IbFbkZ0, Grid_IbFbkZ1,
                                    adcChannel(3, gParam.adc_GridIbGain, gParam.adc_GridIbOffset) *
                                        gParam.adc_GridISign);
        if (gParam.grid_MediumVoltageCfg != 0)
            Grid_IcFbk = currentChannel(Grid_IcFbkZ0, Grid_IcFbkZ1,
                                        adcChannel(9, gParam.adc_GridIcGain, gParam.adc_GridIcOffset));
        else
            TurbineLoad_IaFbk = currentChannel(TurbineLoad_IaFbkZ0, TurbineLoad_IaFbkZ1,
                                               adcChannel(9, gParam.adc_LoadIaGain, gParam.adc_LoadIaOffset));
    }
    // With filter-branch sensors the shared channel carries the turbine load again.
    if (gParam.filter_ICtFitted != 0.0f)
        TurbineLoad_IaFbk = currentChannel(TurbineLoad_IaFbkZ0, TurbineLoad_IaFbkZ1,
                                           adcChannel(9, gParam.adc_LoadIaGain, gParam.adc_LoadIaOffset));

    if (g_debugCTReverse != 0) {
        stator_IaFbk = -stator_IaFbk;
        stator_IbFbk = -stator_IbFbk;
    }

    // Stator line voltages, V.
    stator_VabFbk = adcChannel(8, gParam.adc_StatorVabGain, gParam.adc_StatorVabOffset);
    stator_VbcFbk = adcChannel(10, gParam.adc_StatorVbcGain, gParam.adc_StatorVbcOffset);

    // Calibrated offsets removed.
    gsc_Ia = gsc_IaFbk - gsc_IaOffsetCal;
    gsc_Ib = gsc_IbFbk - gsc_IbOffsetCal;
    if (gParam.adc_ThreeCtEnb != 0)
        gsc_Ic = gsc_IcFbk - gsc_IcOffsetCal;
    else
        gsc_Ic = -(gsc_Ia + gsc_Ib);
    if (gParam.stator_CtFitted != 0) {
        stator_Ia = stator_IaFbk - stator_IaOffsetCal;
        stator_Ib = stator_IbFbk - stator_IbOffsetCal;
        stator_Ic = -(stator_Ia + stator_Ib);
    }
    Grid_Ia = Grid_IaFbk - Grid_IaOffsetCal;
    Grid_Ib = Grid_IbFbk - Grid_IbOffsetCal;
    if (gParam.grid_MediumVoltageCfg != 0)
        Grid_Ic = Grid_IcFbk - Grid_IcOffsetCal;
    else
        TurbineLoad_Ia = TurbineLoad_IaFbk - TurbineLoad_IaOffsetCal;
    stator_Vab = stator_VabFbk - stator_VabOffsetCal;
    stator_Vbc = stator_VbcFbk - stator_VbcOffsetCal;

    // The DC link is measured on the line side.
    gsc_VdcFbk = lsc_VdcFbk;

    // Rotor ground current: the three phase currents should sum to zero. Paused
    // during low-voltage ride-through and until the offsets are valid.
    if (g_TasksInited != 0 && gsc_OffsetRequest.DoneBit != 0 && gParam.adc_ThreeCtEnb != 0 && lvrt_Action == 0 &&
        frt_AsymLvrtAct == 0) {
        gsc_IabcGnd = (gsc_Ia + gsc_Ib) + gsc_Ic;
        gsc_IabcGndFil = Idiom_LowPassBounded(gsc_IabcGndFil, std::fabs(gsc_IabcGnd), dt1Gsc, gParam.gsc_IabcGndFilBw);
        if (gsc_IabcGndFil >= gParam.gsc_IabcGndTrpLvl) Fault_PushTask2Fault(Fault_RotorIabcGndTrip);
    }
}

void GSC_Feedback() {
    if (saberSim_SimMode != 0)
        simulationFeedback();
    else
        converterFeedback();
    GSC_ProcessFeedback();
}

// The quantities of one filter-branch phase and its supervision timers.
struct FilterPhase {
    float& rms;
    float& rmsFil;
    const float& branch;
    float& abs;
    float& absMax;
    float& absMaxZ;
    uint32_t& absMaxCount;
    float& rmsTimer;
    float& peakTimer;
    float& openTimer;
    uint32_t openFault;
};

// RMS low-pass, RMS over-current, peak window and peak over-current of one phase.
static void filterPhaseOverCurrent(const FilterPhase& p) {
    p.rmsFil = Idiom_LowPassBounded(p.rmsFil, p.rms, dt2, gParam.filter_IRmsFilBw);

    if (Idiom_SupervisionTimer(p.rmsTimer, FilterCurrentFaultEnb == 1 && p.rmsFil > gParam.filter_IRmsTrpLvl, dt2,
                               gParam.filter_IRmsTrpTime, false))
        Fault_PushTask2Fault(Fault_FilterCircuitTrip);

    // Peak of |current| over a window of ABS_LENGTH samples, about one grid period.
    p.abs = std::fabs(p.branch);
    if (p.absMaxCount < static_cast<uint32_t>(ABS_LENGTH)) {
        if (p.abs > p.absMax) p.absMax = p.abs;
        p.absMaxCount += 1;
    } else {
        p.absMaxCount = 0;
        p.absMaxZ = p.absMax;
        p.absMax = 0;
    }

    if (FilterCurrentFaultEnb == 1 && p.absMaxZ >= gParam.filter_IPeakTrpLvl) {
        p.peakTimer += dt2;
        // At least one window must pass before the peak trips.
        const float windowTime = static_cast<float>(ABS_LENGTH) * dt2;
        const float limit = gParam.filter_IPeakTrpTime >= windowTime ? gParam.filter_IPeakTrpTime : windowTime;
        if (p.peakTimer > limit) {
            p.peakTimer = gParam.filter_IPeakTrpTime;
            Fault_PushTask2Fault(Fault_FilterCircuitTrip);
        }
    } else {
        p.peakTimer = 0;
    }
}

// Open filter branch: RMS below the open-circuit level while the line converter runs.
static void filterPhaseOpenCircuit(const FilterPhase& p) {
    const bool open = lsc_PwmEnb != 0 && lsc_SeqStatus == kLscSeqRunning && FilterCurrentFaultEnb == 1 &&
                      gParam.filter_OpenIRmsLvl > p.rmsFil && gParam.filter_ICtFitted != 0.0f;
    if (Idiom_SupervisionTimer(p.openTimer, open, dt2, gParam.filter_OpenTrpTime, false))
        Fault_PushTask2Fault(p.openFault);
}

// RMS of one completed window from its sum of squares, A.
static inline float windowRms(float sumOfSquares) {
    return static_cast<float>(std::sqrt(static_cast<double>(sumOfSquares / static_cast<float>(VRMS_CNTNUM))));
}

void FilterCircuit_RMS() {
    // Consume the window sums once per completed window.
    if (RMS_CONTFLAG == 1) {
        g_CrowbarIa_RMS = windowRms(g_CrowbarIaSumTask2);
        g_CrowbarIb_RMS = windowRms(g_CrowbarIbSumTask2);
        g_CrowbarIc_RMS = windowRms(g_CrowbarIcSumTask2);
        RMS_CONTFLAG = 0;
    }
    FilterIa_RMS = g_CrowbarIa_RMS;
    FilterIb_RMS = g_CrowbarIb_RMS;
    FilterIc_RMS = g_CrowbarIc_RMS;

    // Faults off during a ride-through and for a delay after it.
    if (FRT_Action != 0) {
        FilterCurrentFaultEnbTimeCount = 0;
        FilterCurrentFaultEnb = 0;
    } else if (gParam.filter_FaultEnbDelay > FilterCurrentFaultEnbTimeCount) {
        FilterCurrentFaultEnb = 0;
        FilterCurrentFaultEnbTimeCount += dt2;
    } else {
        FilterCurrentFaultEnb = 1;
    }

    const FilterPhase phases[3] = {
        {FilterIa_RMS, FilterIa_RMSFil, Filter_IaS, FilterIaAbs, FilterIaAbsMax, FilterIaAbsMaxZ,
         FilterIaAbsMaxCalCount, FilterCircuitDelayTimer, FilterCircuitIMaxDelayTimer, FilterOpenCircuitDelayTimer,
         Fault_FilterAOpenCircuitTrip},
        {FilterIb_RMS, FilterIb_RMSFil, Filter_IbS, FilterIbAbs, FilterIbAbsMax, FilterIbAbsMaxZ,
         FilterIbAbsMaxCalCount, FilterCircuitDelayTimer0, FilterCircuitIMaxDelayTimer0,
         FilterOpenCircuitDelayTimer0, Fault_FilterBOpenCircuitTrip},
        {FilterIc_RMS, FilterIc_RMSFil, Filter_IcS, FilterIcAbs, FilterIcAbsMax, FilterIcAbsMaxZ,
         FilterIcAbsMaxCalCount, FilterCircuitDelayTimer1, FilterCircuitIMaxDelayTimer1,
         FilterOpenCircuitDelayTimer1, Fault_FilterCOpenCircuitTrip},
    };
    for (const FilterPhase& p : phases) filterPhaseOverCurrent(p);

    // Open-circuit check of the selected phases (1, 2, 3: one phase; 4: all).
    const int32_t sel = gParam.filter_OpenCheckSel;
    for (int32_t phase = 0; phase < 3; ++phase)
        if (sel == phase + 1 || sel == 4) filterPhaseOpenCircuit(phases[phase]);
}

void GSC_Calculation_Task2() {
    // Stator current magnitude, A.
    stator_IMagT2 = Ctl_Magnitude(stator_IdFbkT2, stator_IqFbkT2);
}
