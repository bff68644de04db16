#include "lsc/LSC_Offsets.h"

#include <cmath>
#include <initializer_list>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "lsc/LSC_Filter.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

enum class OffsetCall { Idle, Start, Run };

// The handshake steps shared by the three calibrations. A withdrawn request
// clears the active bit (and, for the DC word, the done and fail bits); a done
// calibration waits for the requester; a new request sets the active bit and
// the caller zeroes its running offsets and timer; otherwise the call filters.
OffsetCall offsetHandshake(RequestBits& word, bool clearResultOnWithdraw) {
    if (word.RequestBit == 0) {
        if (clearResultOnWithdraw) word.DoneBit = 0;
        word.ActiveBit = 0;
        if (clearResultOnWithdraw) word.FailBit = 0;
        return OffsetCall::Idle;
    }
    if (word.DoneBit != 0) return OffsetCall::Idle;
    if (word.ActiveBit == 0) {
        word.ActiveBit = 1;
        return OffsetCall::Start;
    }
    return OffsetCall::Run;
}

// The largest magnitude of a group's running offsets is within its limit
// (compared in double; equal is within).
bool offsetGroupWithin(std::initializer_list<float> offsets, float limit) {
    double largest = 0.0;
    for (float v : offsets) {
        const double m = std::fabs(static_cast<double>(v));
        if (m > largest) largest = m;
    }
    return !(largest > static_cast<double>(limit));
}

// A rejected group: its alarm and its state event with its first two offsets.
void offsetGroupAbnormal(uint32_t fault, uint32_t event, const float& first, const float& second) {
    Fault_PushTask2Fault(fault);
    PushEvent2(event, &first, &second);
}

// The calibration has ended: done set, active cleared.
void offsetFinish(RequestBits& word) {
    word.DoneBit = 1;
    word.ActiveBit = 0;
}

}  // namespace

void Feedback_OffsetsGrid() {
    switch (offsetHandshake(lsc_OffsetRequest, false)) {
        case OffsetCall::Idle:
            return;
        case OffsetCall::Start:
            lsc_IaOffset = lsc_IbOffset = lsc_IcOffset = 0;
            lsc_VabOffset = lsc_VbcOffset = gGrid_VcgOffset = 0;
            Grid_IaOffset = Grid_IbOffset = Grid_IcOffset = TurbineLoad_IaOffset = 0;
            g_CrowbarIaOffset = g_CrowbarIbOffset = g_CrowbarIcOffset = 0;
            lsc_OffsetTimer = 0;
            return;
        case OffsetCall::Run:
            break;
    }

    // Average the pre-offset values with the line-current and voltage bandwidths.
    const float currentGain = dt1Lsc * gParam.adc_LscIOffsetFilBw;
    const float voltageGain = dt1Lsc * gParam.adc_VoltOffsetFilBw;
    Lsc_LowPassBounded(lsc_IaOffset, lsc_IaFbk, currentGain);
    Lsc_LowPassBounded(lsc_IbOffset, lsc_IbFbk, currentGain);
    Lsc_LowPassBounded(lsc_IcOffset, lsc_IcFbk, currentGain);
    Lsc_LowPassBounded(lsc_VabOffset, lsc_VabFbk, voltageGain);
    Lsc_LowPassBounded(lsc_VbcOffset, lsc_VbcFbk, voltageGain);
    Lsc_LowPassBounded(gGrid_VcgOffset, gGrid_VcgFbk, voltageGain);
    Lsc_LowPassBounded(Grid_IaOffset, Grid_IaFbk, voltageGain);
    Lsc_LowPassBounded(Grid_IbOffset, Grid_IbFbk, voltageGain);
    Lsc_LowPassBounded(Grid_IcOffset, Grid_IcFbk, voltageGain);
    Lsc_LowPassBounded(TurbineLoad_IaOffset, TurbineLoad_IaFbk, voltageGain);
    Lsc_LowPassBounded(g_CrowbarIaOffset, g_CrowbarIaFbk, currentGain);
    Lsc_LowPassBounded(g_CrowbarIbOffset, g_CrowbarIbFbk, currentGain);
    Lsc_LowPassBounded(g_CrowbarIcOffset, g_CrowbarIcFbk, currentGain);

    lsc_OffsetTimer = lsc_OffsetTimer + dt1Lsc;
    if (!(lsc_OffsetTimer > gParam.adc_GridOffsetTime)) return;

    // Filter-branch offsets are always taken.
    g_CrowbarIaOffsetCal = g_CrowbarIaOffset;
    g_CrowbarIbOffsetCal = g_CrowbarIbOffset;
    g_CrowbarIcOffsetCal = g_CrowbarIcOffset;

    if (offsetGroupWithin({lsc_IaOffset, lsc_IbOffset, lsc_IcOffset}, gParam.adc_LscIOffsetMax)) {
        lsc_IaOffsetCal = lsc_IaOffset;
        lsc_IbOffsetCal = lsc_IbOffset;
        lsc_IcOffsetCal = lsc_IcOffset;
    } else {
        offsetGroupAbnormal(Fault_LSC_IacOffsetAbnormal, Event_LSC_IacOffsetAbnormal, lsc_IaOffset, lsc_IbOffset);
    }

    // The line voltages decide for the phase-c voltage and the grid and
    // turbine-load currents too.
    if (offsetGroupWithin({lsc_VabOffset, lsc_VbcOffset}, gParam.adc_LscVOffsetMax)) {
        lsc_VabOffsetCal = lsc_VabOffset;
        lsc_VbcOffsetCal = lsc_VbcOffset;
        gGrid_VcgOffsetCal = gGrid_VcgOffset;
        Grid_IaOffsetCal = Grid_IaOffset;
        Grid_IbOffsetCal = Grid_IbOffset;
        Grid_IcOffsetCal = Grid_IcOffset;
        TurbineLoad_IaOffsetCal = TurbineLoad_IaOffset;
    } else {
        offsetGroupAbnormal(Fault_LSC_VacOffsetAbnormal, Event_LSC_VacOffsetAbnormal, lsc_VabOffset, lsc_VbcOffset);
    }

    offsetFinish(lsc_OffsetRequest);
}

void Feedback_OffsetsVdcT2() {
    switch (offsetHandshake(lscVdc_OffsetRequest, true)) {
        case OffsetCall::Idle:
            return;
        case OffsetCall::Start:
            lsc_VdcOffset = lsc_Vdc2Offset = 0;
            lscVdc_OffsetTimer = 0;
            return;
        case OffsetCall::Run:
            break;
    }

    // Average the two DC-link half voltages, V.
    const float gain = dt2 * gParam.adc_VoltOffsetFilBw;
    Lsc_LowPassBounded(lsc_VdcOffset, lsc_VdcUpFbk, gain);
    Lsc_LowPassBounded(lsc_Vdc2Offset, lsc_VdcDownFbk, gain);

    lscVdc_OffsetTimer = lscVdc_OffsetTimer + dt2;
    if (!(lscVdc_OffsetTimer > gParam.adc_GridOffsetTime)) return;

    // A half still charged above the discharged level fails the calibration.
    if (lsc_VdcOffset > gParam.lsc_VdcDischargedLvl || lsc_Vdc2Offset > gParam.lsc_VdcDischargedLvl) {
        lscVdc_OffsetRequest.FailBit = 1;
    } else {
        lsc_VdcOffsetCal = lsc_VdcOffset;
        lsc_Vdc2OffsetCal = lsc_Vdc2Offset;
    }

    offsetFinish(lscVdc_OffsetRequest);
}

void Feedback_OffsetsGen() {
    switch (offsetHandshake(gsc_OffsetRequest, false)) {
        case OffsetCall::Idle:
            return;
        case OffsetCall::Start:
            gsc_IaOffset = gsc_IbOffset = gsc_IcOffset = 0;
            stator_IaOffset = stator_IbOffset = 0;
            stator_VabOffset = stator_VbcOffset = 0;
            gsc_OffsetTimer = 0;
            return;
        case OffsetCall::Run:
            break;
    }

    // Average the rotor and stator currents and the stator voltages.
    const float currentGain = dt1Gsc * gParam.adc_GenIOffsetFilBw;
    const float voltageGain = dt1Gsc * gParam.adc_StatorVOffsetFilBw;
    Lsc_LowPassBounded(gsc_IaOffset, gsc_IaFbk, currentGain);
    Lsc_LowPassBounded(gsc_IbOffset, gsc_IbFbk, currentGain);
    Lsc_LowPassBounded(gsc_IcOffset, gsc_IcFbk, currentGain);
    Lsc_LowPassBounded(stator_IaOffset, stator_IaFbk, currentGain);
    Lsc_LowPassBounded(stator_IbOffset, stator_IbFbk, currentGain);
    Lsc_LowPassBounded(stator_VabOffset, stator_VabFbk, voltageGain);
    Lsc_LowPassBounded(stator_VbcOffset, stator_VbcFbk, voltageGain);

    gsc_OffsetTimer = gsc_OffsetTimer + dt1Gsc;
    if (!(gsc_OffsetTimer > gParam.adc_GenOffsetTime)) return;

    if (offsetGroupWithin({gsc_IaOffset, gsc_IbOffset, gsc_IcOffset}, gParam.adc_GscIOffsetMax)) {
        gsc_IaOffsetCal = gsc_IaOffset;
        gsc_IbOffsetCal = gsc_IbOffset;
        gsc_IcOffsetCal = gsc_IcOffset;
    } else {
        offsetGroupAbnormal(Fault_GSC_IacOffsetAbnormal, Event_GSC_IacOffsetAbnormal, gsc_IaOffset, gsc_IbOffset);
    }

    if (offsetGroupWithin({stator_IaOffset, stator_IbOffset}, gParam.adc_StatorIOffsetMax)) {
        stator_IaOffsetCal = stator_IaOffset;
        stator_IbOffsetCal = stator_IbOffset;
    } else {
        offsetGroupAbnormal(Fault_Stator_IacOffsetAbnormal, Event_Stator_IacOffsetAbnormal, stator_IaOffset,
                            stator_IbOffset);
    }

    if (offsetGroupWithin({stator_VabOffset, stator_VbcOffset}, gParam.adc_StatorVOffsetMax)) {
        stator_VabOffsetCal = stator_VabOffset;
        stator_VbcOffsetCal = stator_VbcOffset;
    } else {
        offsetGroupAbnormal(Fault_Stator_VacOffsetAbnormal, Event_Stator_VacOffsetAbnormal, stator_VabOffset,
                            stator_VbcOffset);
    }

    offsetFinish(gsc_OffsetRequest);
}
