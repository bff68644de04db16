#include "lsc/LSC_Offsets.h"

#include <cmath>
#include <cstdint>
#include <span>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "control/ControlIdioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// One calibrated channel: its running offset (the filter state), the
// pre-offset value it averages, which of the routine's two bandwidths it
// takes, and the calibrated offset that the feedback subtracts.
struct OffsetChannel {
    float& running;
    const float& value;
    bool secondBandwidth;
    float& calibrated;
};

// The handshake steps shared by the three calibrations; true when this call
// averages. A withdrawn request clears the active bit (and, for the DC word,
// the done and fail bits); a done calibration waits for the requester; a new
// request zeroes the running offsets and the timer and sets the active bit.
bool offsetHandshake(RequestBits& word, bool clearResultOnWithdraw, std::span<OffsetChannel> channels,
                     float& timer) {
    if (word.RequestBit == 0) {
        if (clearResultOnWithdraw) word.DoneBit = 0;
        word.ActiveBit = 0;
        if (clearResultOnWithdraw) word.FailBit = 0;
        return false;
    }
    if (word.DoneBit != 0) return false;
    if (word.ActiveBit == 0) {
        for (OffsetChannel& c : channels) c.running = 0;
        timer = 0;
        word.ActiveBit = 1;
        return false;
    }
    return true;
}

// One averaging step of every channel, in table order.
void offsetsAverage(std::span<OffsetChannel> channels, float firstGain, float secondGain) {
    for (OffsetChannel& c : channels) Ctl_LowPassBounded(c.running, c.value, c.secondBandwidth ? secondGain : firstGain);
}

void offsetsTake(std::span<OffsetChannel> channels) {
    for (OffsetChannel& c : channels) c.calibrated = c.running;
}

// A test group: the largest magnitude of the tested running offsets against the
// limit (in double; equal is within). Within, the group's channels take their
// new offsets; beyond, its alarm and state event (with the first two tested
// offsets) are raised and the old calibrated offsets stay.
void offsetGroup(std::span<OffsetChannel> tested, std::span<OffsetChannel> taken, float limit, uint32_t fault,
                 uint32_t event) {
    double largest = 0.0;
    for (const OffsetChannel& c : tested) {
        const double m = std::fabs(static_cast<double>(c.running));
        if (m > largest) largest = m;
    }
    if (!(largest > static_cast<double>(limit))) {
        offsetsTake(taken);
        return;
    }
    Fault_PushTask2Fault(fault);
    PushEvent2(event, &tested[0].running, &tested[1].running);
}

// The calibration has ended: done set, active cleared.
void offsetFinish(RequestBits& word) {
    word.DoneBit = 1;
    word.ActiveBit = 0;
}

// Line side and grid: line currents and filter branches on the current
// bandwidth, the voltages, grid and turbine-load currents on the voltage one.
OffsetChannel kGridChannels[] = {
    {lsc_IaOffset, lsc_IaFbk, false, lsc_IaOffsetCal},
    {lsc_IbOffset, lsc_IbFbk, false, lsc_IbOffsetCal},
    {lsc_IcOffset, lsc_IcFbk, false, lsc_IcOffsetCal},
    {lsc_VabOffset, lsc_VabFbk, true, lsc_VabOffsetCal},
    {lsc_VbcOffset, lsc_VbcFbk, true, lsc_VbcOffsetCal},
    {gGrid_VcgOffset, gGrid_VcgFbk, true, gGrid_VcgOffsetCal},
    {Grid_IaOffset, Grid_IaFbk, true, Grid_IaOffsetCal},
    {Grid_IbOffset, Grid_IbFbk, true, Grid_IbOffsetCal},
    {Grid_IcOffset, Grid_IcFbk, true, Grid_IcOffsetCal},
    {TurbineLoad_IaOffset, TurbineLoad_IaFbk, true, TurbineLoad_IaOffsetCal},
    {g_CrowbarIaOffset, g_CrowbarIaFbk, false, g_CrowbarIaOffsetCal},
    {g_CrowbarIbOffset, g_CrowbarIbFbk, false, g_CrowbarIbOffsetCal},
    {g_CrowbarIcOffset, g_CrowbarIcFbk, false, g_CrowbarIcOffsetCal},
};
const std::span<OffsetChannel> kGridAll{kGridChannels};
const std::span<OffsetChannel> kLineCurrents = kGridAll.subspan(0, 3);
const std::span<OffsetChannel> kLineVoltages = kGridAll.subspan(3, 2);
const std::span<OffsetChannel> kLineVoltageGroup = kGridAll.subspan(3, 7);
const std::span<OffsetChannel> kFilterBranches = kGridAll.subspan(10, 3);

// DC-link halves.
OffsetChannel kVdcChannels[] = {
    {lsc_VdcOffset, lsc_VdcUpFbk, false, lsc_VdcOffsetCal},
    {lsc_Vdc2Offset, lsc_VdcDownFbk, false, lsc_Vdc2OffsetCal},
};

// Rotor and stator: currents on the current bandwidth, stator voltages on the
// voltage one.
OffsetChannel kGenChannels[] = {
    {gsc_IaOffset, gsc_IaFbk, false, gsc_IaOffsetCal},
    {gsc_IbOffset, gsc_IbFbk, false, gsc_IbOffsetCal},
    {gsc_IcOffset, gsc_IcFbk, false, gsc_IcOffsetCal},
    {stator_IaOffset, stator_IaFbk, false, stator_IaOffsetCal},
    {stator_IbOffset, stator_IbFbk, false, stator_IbOffsetCal},
    {stator_VabOffset, stator_VabFbk, true, stator_VabOffsetCal},
    {stator_VbcOffset, stator_VbcFbk, true, stator_VbcOffsetCal},
};
const std::span<OffsetChannel> kGenAll{kGenChannels};
const std::span<OffsetChannel> kRotorCurrents = kGenAll.subspan(0, 3);
const std::span<OffsetChannel> kStatorCurrents = kGenAll.subspan(3, 2);
const std::span<OffsetChannel> kStatorVoltages = kGenAll.subspan(5, 2);

}  // namespace

void Feedback_OffsetsGrid() {
    if (!offsetHandshake(lsc_OffsetRequest, false, kGridAll, lsc_OffsetTimer)) return;

    offsetsAverage(kGridAll, dt1Lsc * gParam.adc_LscIOffsetFilBw, dt1Lsc * gParam.adc_VoltOffsetFilBw);
    lsc_OffsetTimer = lsc_OffsetTimer + dt1Lsc;
    if (!(lsc_OffsetTimer > gParam.adc_GridOffsetTime)) return;

    // Filter-branch offsets are always taken; the line voltages decide for the
    // phase-c voltage and the grid and turbine-load currents too.
    offsetsTake(kFilterBranches);
    offsetGroup(kLineCurrents, kLineCurrents, gParam.adc_LscIOffsetMax, Fault_LSC_IacOffsetAbnormal,
                Event_LSC_IacOffsetAbnormal);
    offsetGroup(kLineVoltages, kLineVoltageGroup, gParam.adc_LscVOffsetMax, Fault_LSC_VacOffsetAbnormal,
                Event_LSC_VacOffsetAbnormal);
    offsetFinish(lsc_OffsetRequest);
}

void Feedback_OffsetsVdcT2() {
    if (!offsetHandshake(lscVdc_OffsetRequest, true, kVdcChannels, lscVdc_OffsetTimer)) return;

    const float gain = dt2 * gParam.adc_VoltOffsetFilBw;
    offsetsAverage(kVdcChannels, gain, gain);
    lscVdc_OffsetTimer = lscVdc_OffsetTimer + dt2;
    if (!(lscVdc_OffsetTimer > gParam.adc_GridOffsetTime)) return;

    // A half still charged above the discharged level fails the calibration
    // (signed test: a negative offset passes).
    if (lsc_VdcOffset > gParam.lsc_VdcDischargedLvl || lsc_Vdc2Offset > gParam.lsc_VdcDischargedLvl) {
        lscVdc_OffsetRequest.FailBit = 1;
    } else {
        offsetsTake(kVdcChannels);
    }
    offsetFinish(lscVdc_OffsetRequest);
}

void Feedback_OffsetsGen() {
    if (!offsetHandshake(gsc_OffsetRequest, false, kGenAll, gsc_OffsetTimer)) return;

    offsetsAverage(kGenAll, dt1Gsc * gParam.adc_GenIOffsetFilBw, dt1Gsc * gParam.adc_StatorVOffsetFilBw);
    gsc_OffsetTimer = gsc_OffsetTimer + dt1Gsc;
    if (!(gsc_OffsetTimer > gParam.adc_GenOffsetTime)) return;

    offsetGroup(kRotorCurrents, kRotorCurrents, gParam.adc_GscIOffsetMax, Fault_GSC_IacOffsetAbnormal,
                Event_GSC_IacOffsetAbnormal);
    offsetGroup(kStatorCurrents, kStatorCurrents, gParam.adc_StatorIOffsetMax, Fault_Stator_IacOffsetAbnormal,
                Event_Stator_IacOffsetAbnormal);
    offsetGroup(kStatorVoltages, kStatorVoltages, gParam.adc_StatorVOffsetMax, Fault_Stator_VacOffsetAbnormal,
                Event_Stator_VacOffsetAbnormal);
    offsetFinish(gsc_OffsetRequest);
}
