#include "lsc/LSC_Feedback.h"

#include <cmath>
#include <cstdint>

#include "control/ControlFaults.h"
#include "control/ControlIdioms.h"
#include "lsc/LSC_Offsets.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Elements of the raw converter samples that the line side reads.
enum LscAdcElement : int {
    kAdcRotorIcOrLineVab = 0,
    kAdcLineIcOrLineVbc = 2,
    kAdcGridVcgAndFilterIa = 7,
    kAdcGridIcOrLoadIaAndFilterIb = 9,
    kAdcBreakerVab = 11,
    kAdcLineIa = 12,
    kAdcBreakerVbc = 13,
    kAdcLineIb = 14,
    kAdcFilterIc = 17,
};

// A raw sample through the common scale and offset, then the channel's own.
float adcScaled(int element, float gain, float offset) {
    return (g_adc_k * static_cast<float>(g_AdcResult[element]) + g_adc_b) * gain + offset;
}

// A raw sample through the channel's gain and offset only.
float adcDirect(int element, float gain, float offset) {
    return gain * static_cast<float>(g_AdcResult[element]) + offset;
}

// A current channel: the previous sample moves back, the new one is converted,
// and the pre-offset value is the new sample or the mean of the last two.
float currentSample(float& z0, float& z1, int element, float gain, float offset) {
    z1 = z0;
    z0 = adcScaled(element, gain, offset);
    return gParam.adc_CurrentAvg2Enb != 0 ? (z0 + z1) * 0.5f : z0;
}

// One filter-branch phase: the copy, the two-sample mean and the history.
void filterBranch(float crowbar, float& now, float& mean, float& previous) {
    now = crowbar;
    mean = (previous + now) * 0.5f;
    previous = now;
}

// Simulation inputs straight into the feedback signals.
void lscFeedbackSimulation() {
    lsc_Ia = saberSim_IaGrid;
    lsc_Ib = saberSim_IbGrid;
    lsc_Ic = saberSim_IcGrid;
    lsc_Vab = saberSim_VabGrid;
    lsc_Vbc = saberSim_VbcGrid;

    lsc_VdcUpFbk = saberSim_VdcGridUp;
    lsc_VdcDownFbk = saberSim_VdcGridDown;
    lsc_VdcFbk = lsc_VdcDownFbk + lsc_VdcUpFbk;

    g_CrowbarIa = saberSim_IaFilter;
    g_CrowbarIb = saberSim_IbFilter;
    g_CrowbarIc = saberSim_IcFilter;
    Grid_Ia = saberSim_PCCia;
    Grid_Ib = saberSim_PCCib;
    TurbineLoad_Ia = saberSim_IaTurbineLoad;
}

// Raw converter samples into the feedback signals, offsets removed, with the
// line-side ground-current supervision.
void lscFeedbackMeasurement() {
    // The calibration averages the values converted in the previous run.
    Feedback_OffsetsGrid();

    const bool threeCt = gParam.adc_ThreeCtEnb != 0;

    // Breaker-side line voltages and the grid phase-c-to-ground voltage, V.
    gCB_VabFbk = adcScaled(kAdcBreakerVab, gParam.adc_CbVabGain, gParam.adc_CbVabOffset);
    if (gHVRT_Version == 1) gCB_VabFbk = gCB_VabFbk * gParam.adc_CbVoltHvrtVerScale;
    gCB_VbcFbk = adcScaled(kAdcBreakerVbc, gParam.adc_CbVbcGain, gParam.adc_CbVbcOffset);
    if (gHVRT_Version == 1) gCB_VbcFbk = gCB_VbcFbk * gParam.adc_CbVoltHvrtVerScale;
    gGrid_VcgFbk = adcScaled(kAdcGridVcgAndFilterIa, gParam.adc_GridVcgGain, gParam.adc_GridVcgOffset);

    // Line-converter currents, A; with two sensors the line voltages take the
    // elements of the absent phase-c current.
    lsc_IaFbk = currentSample(lsc_IaFbkZ0, lsc_IaFbkZ1, kAdcLineIa, gParam.adc_LscIaGain, gParam.adc_LscIaOffset);
    lsc_IbFbk = currentSample(lsc_IbFbkZ0, lsc_IbFbkZ1, kAdcLineIb, gParam.adc_LscIbGain, gParam.adc_LscIbOffset);
    if (threeCt) {
        lsc_IcFbk = currentSample(lsc_IcFbkZ0, lsc_IcFbkZ1, kAdcLineIcOrLineVbc, gParam.adc_LscIcGain,
                                  gParam.adc_LscIcOffset);
        lsc_VabFbk = gCB_VabFbk;
        lsc_VbcFbk = gCB_VbcFbk;
    } else {
        lsc_VabFbk = adcScaled(kAdcRotorIcOrLineVab, gParam.adc_GridVcgGain, gParam.adc_GridVcgOffset);
        lsc_VbcFbk = adcScaled(kAdcLineIcOrLineVbc, gParam.adc_GridVbcGain, gParam.adc_GridVbcOffset);
    }

    // Line-filter branch currents, A.
    g_CrowbarIaFbk = adcDirect(kAdcGridVcgAndFilterIa, gParam.adc_CrowbarIaGain, gParam.adc_CrowbarIaOffset);
    g_CrowbarIbFbk = adcDirect(kAdcGridIcOrLoadIaAndFilterIb, gParam.adc_CrowbarIbGain, gParam.adc_CrowbarIbOffset);
    g_CrowbarIcFbk = adcDirect(kAdcFilterIc, gParam.adc_CrowbarIcGain, gParam.adc_CrowbarIcOffset);
    if (gParam.filter_ICtFitted != 0.0f) {
        g_CrowbarIa = g_CrowbarIaFbk - g_CrowbarIaOffsetCal;
        g_CrowbarIb = g_CrowbarIbFbk - g_CrowbarIbOffsetCal;
        g_CrowbarIc = g_CrowbarIcFbk - g_CrowbarIcOffsetCal;
    } else {
        g_CrowbarIa = 0;
        g_CrowbarIb = 0;
        g_CrowbarIc = 0;
    }
    filterBranch(g_CrowbarIa, Filter_Ia, Filter_IaS, Filter_IaZ1);
    filterBranch(g_CrowbarIb, Filter_Ib, Filter_IbS, Filter_IbZ1);
    filterBranch(g_CrowbarIc, Filter_Ic, Filter_IcS, Filter_IcZ1);

    // Offsets removed.
    lsc_Ia = lsc_IaFbk - lsc_IaOffsetCal;
    lsc_Ib = lsc_IbFbk - lsc_IbOffsetCal;
    lsc_Ic = threeCt ? lsc_IcFbk - lsc_IcOffsetCal : -(lsc_Ia + lsc_Ib);
    lsc_Vab = lsc_VabFbk - lsc_VabOffsetCal;
    lsc_Vbc = lsc_VbcFbk - lsc_VbcOffsetCal;

    // Grid phase voltages rebuilt from phase c and the line voltages, V.
    if (gParam.grid_PhaseVoltMeasEnb != 0) {
        gGrid_Vcg = gGrid_VcgFbk - gGrid_VcgOffsetCal;
        Grid_Vcn = gGrid_Vcg;
        Grid_Vbn = Grid_Vcn + lsc_Vbc;
        Grid_Van = Grid_Vbn + lsc_Vab;
    }

    // Ground (sum) current of the line converter once the offsets are known,
    // suspended during low-voltage ride-through.
    if (g_TasksInited != 0 && lsc_OffsetRequest.DoneBit != 0 && threeCt && lvrt_Action == 0 &&
        frt_AsymLvrtAct == 0) {
        lsc_IabcGnd = lsc_Ia + lsc_Ib + lsc_Ic;
        Ctl_LowPassBounded(lsc_IabcGndFil, std::fabs(lsc_IabcGnd), dt1Lsc * gParam.lsc_IabcGndFilBw);
        if (lsc_IabcGndFil >= gParam.lsc_IabcGndTrpLvl) Fault_PushTask2Fault(Fault_GridIabcGndTrip);
    }
}

}  // namespace

void LSC_Feedback() {
    if (saberSim_SimMode != 0) {
        lscFeedbackSimulation();
    } else {
        lscFeedbackMeasurement();
    }
    LSC_ProcessFeedback();
}

void LSC_ProcessFeedback() {
    // Reciprocal of the DC-link voltage, 1/V.
    lsc_VdcFbkRcp = 1.0f / lsc_VdcFbk;

    // Over-voltage of the whole link and of each half.
    if (lsc_VdcFbk >= gParam.lsc_VdcOverVoltTrpLvl) Fault_PushTask2Fault(Fault_DCLinkOverVoltage);
    if (lsc_VdcUpFbk > gParam.lsc_VdcUpOverVoltTrpLvl) Fault_PushTask2Fault(Fault_VdcUpOverVoltageTrip);
    if (lsc_VdcDownFbk > gParam.lsc_VdcDownOverVoltTrpLvl) Fault_PushTask2Fault(Fault_VdcDownOverVoltageTrip);

    // Imbalance of the two halves, filtered, while the line-side PWM runs.
    const float halfDiff = lsc_VdcUpFbk - lsc_VdcDownFbk;
    lsc_Mdc_ProErr = halfDiff >= 0 ? halfDiff : -halfDiff;
    Ctl_LowPassBounded(lsc_Mdc_ProErrFil, lsc_Mdc_ProErr, dt1Lsc * gParam.lsc_VdcHalfFilBw);
    if (lsc_Mdc_ProErrFil > gParam.lsc_VdcUnbalanceTrpLvl && lsc_PwmEnb != 0)
        Fault_PushTask2Fault(Fault_BusVoltageUnbalance);

    lsc_VdcFbkZ1 = lsc_VdcFbkZ0;
    lsc_VdcFbkZ0 = lsc_VdcFbk;
    lsc_VdcUpFbkZ1 = lsc_VdcUpFbkZ0;
    lsc_VdcUpFbkZ0 = lsc_VdcUpFbk;
    lsc_VdcDownFbkZ1 = lsc_VdcDownFbkZ0;
    lsc_VdcDownFbkZ0 = lsc_VdcDownFbk;

    // Two-sample DC-link voltage of the voltage loop and the chopper, V.
    lsc_VdcReg = gParam.lsc_VdcFilPrevWeight * lsc_VdcFbkZ1 + gParam.lsc_VdcFilCurrWeight * lsc_VdcFbkZ0;

    // The discharge target follows the link while no discharge runs.
    if (gChopper_DischargeRequest.ActiveBit == 0) gChopper_DischargeVdcCmd = lsc_VdcReg;
}

// The present squared filter-branch currents into the running sums, A².
static void addFilterSquares() {
    g_CrowbarIaSumTask1 += g_CrowbarIa * g_CrowbarIa;
    g_CrowbarIbSumTask1 += g_CrowbarIb * g_CrowbarIb;
    g_CrowbarIcSumTask1 += g_CrowbarIc * g_CrowbarIc;
}

void LSC_RMS_Task1() {
    // Sum the squared filter-branch currents over VRMS_CNTNUM samples and hand
    // each completed window to Task2.
    const uint32_t window = VRMS_CNTNUM;
    uint32_t count = static_cast<uint32_t>(RMS_CONTER) + 1u;
    RMS_CONTER = static_cast<int32_t>(count);
    if (count < window) {
        addFilterSquares();
        return;
    }
    RMS_CONTER = static_cast<int32_t>(window);
    if (window == 0) return;

    g_CrowbarIaSumTask2 = g_CrowbarIaSumTask1;
    g_CrowbarIbSumTask2 = g_CrowbarIbSumTask1;
    g_CrowbarIcSumTask2 = g_CrowbarIcSumTask1;
    g_CrowbarIaSumTask1 = 0;
    g_CrowbarIbSumTask1 = 0;
    g_CrowbarIcSumTask1 = 0;

    // This call's sample opens the next window.
    addFilterSquares();

    RMS_CONTFLAG = 1;
    RMS_CONTER = 0;
}
