/*
 * Derives the members of gParam and the working globals of the control from ratings, sensor data
 * and tuning inputs. Parameter_Rules is the entry point and runs the stages in a fixed order:
 * simulation values, variant table with general rules, ride-through base, line side, rotor side,
 * pumpback, simulation values again. The stages pass data through gParam and the globals, so a
 * rule sees what earlier rules left there, and a later rule replaces an earlier one while the
 * override bit is clear. A member fixed by the variant table or by a forced store keeps its value,
 * and the rules that read it follow that value. Plain globals have no override bit and are written
 * on every run.
 */
#include "params/ControlParamRule.h"

#include <cmath>

#include "control/ControlEvent.h"
#include "host/HalEmulation.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Every store into gParam below goes through Param_Rule (rule discipline: only
// while the member's override bit is clear) or, for the variant tables,
// Param_VariantStore. Arithmetic is single precision unless a rule widens its
// operands with d(): then it runs in double with the constants as written and
// is rounded (or, for integer members, truncated) once, on the store.

namespace {

// Widens one operand to double. The parameter is a float, so an expression passed as the argument
// is first evaluated and rounded as its own operands dictate; where the call is placed therefore
// decides which part of a rule runs in double.
inline double d(float x) { return x; }

// Damping ratio of the rotor-side current loops.
constexpr double kZeta = 0.9;

// Coefficients of one line-side resonant regulator at harmonic h, with its
// cross gain turned round for a reverse phase sequence.
struct ResonantGains {
    // Gain of an axis on its own error: the proportional gain passed in plus the resistive and
    // reactive voltage terms rotated by the delay angle.
    double direct;
    // Gain between the d and q axes; its sign has to match the phase sequence the PLL follows.
    double cross;
};

// Turns the line impedance at harmonic h by the angle that harmonic covers in two line-side Task1
// periods. Needs grid_OmegaRat, lsc_LTot, lsc_RTot and the current regulator gains already stored,
// so it can run only after steps 17 to 21 of LSC_ParametersRule.
ResonantGains lscResonantGains(float h, float directBase) {
    const float w = gParam.grid_OmegaRat;
    // With 314.16 rad/s, h = -2 and a period of 200 us the angle is -0.251 rad; a negative h gives
    // a negative angle and so a negative sine.
    const float theta = w * h * 2.0f * dt1Lsc;
    const double c = std::cos(d(theta));
    const double s = std::sin(d(theta));
    // The factor 1 + h vanishes at h = -1, which leaves just the resistance in the rotated terms;
    // at h = -2 it is -1 and the full reactance enters with a negative sign.
    const float crossReactance = (1.0f + h) * w * gParam.lsc_LTot;
    ResonantGains g;
    g.direct = d(directBase) + (d(gParam.lsc_RTot) * c - s * d(crossReactance));
    // The first term is the cross-coupling that the feedforward does not cover: with
    // lsc_IdFfMeldGain = 1 it is zero, with 0 it is the whole reactance w * L.
    const double q = d((1.0f - gParam.lsc_IdFfMeldGain) * w * gParam.lsc_LTot) -
                     s * d(gParam.lsc_RTot) - c * d(crossReactance);
    g.cross = gParam.lsc_PllReverseSeqEnb == 0 ? q : -q;
    return g;
}

// Scaling of a current or DC-voltage channel: engineering units per count and
// at count 0, from the sensor's primary and secondary ratings and the input
// stage.
float currentGain(float pri, float sec, float in) {
    // With ratings 1000 and 0.2, input scale 10, amplifier gain 0.5 and 1000 counts per volt the
    // divisor is 1000, so one count is worth 1 A. The sensor's secondary rating and all the scale
    // factors must be non-zero.
    return pri / (((in * sec) * gParam.adc_AmpGain) * gParam.adc_CountsPerVolt);
}
float currentOffset(float pri, float sec, float in) {
    // Negative because the input stage is biased: zero current reads as adc_OffsetVolt. Continuing
    // the numbers of currentGain with a bias of 1.5 V, the offset is -1500, so count 1500 gives 0
    // A and count 2500 gives 1000 A.
    return -(gParam.adc_OffsetVolt * pri) / ((in * sec) * gParam.adc_AmpGain);
}
// Scaling of a line-voltage channel.
float voltageGain(float in) {
    // The voltage channels share one sensor ratio, so just the input scale differs between them;
    // there is no separate primary and secondary rating as in currentGain.
    return gParam.adc_VoltSensorRatio / ((gParam.adc_AmpGain * in) * gParam.adc_CountsPerVolt);
}
float voltageOffset(float in) {
    // Cancels the bias of the input stage in the same way as currentOffset: the scaled result is
    // zero at adc_OffsetVolt * adc_CountsPerVolt counts.
    return -(gParam.adc_OffsetVolt * gParam.adc_VoltSensorRatio) / (gParam.adc_AmpGain * in);
}

// Hardware protection slope of a sensor, counts per ampere or volt.
float fpgaSlope(float pri, float sec, float in) {
    // The sign makes the count fall as the measured value rises. Ratings 1000 and 0.2, input scale
    // 10 and 100 counts per volt give -0.2 counts per ampere, so a 1500 A level with an offset of
    // 2048 becomes count 1748.
    return ((-in * gParam.fpga_CountsPerVolt) * sec) / pri;
}

// Rotor-side Task1 gain of a loop with the damping ratio kZeta.
float rotorLoopGain() { return 1.0 / (d(dt1Gsc) * 2.0 * (kZeta * 4.0 * kZeta)); }

// Rotor damping regulator bandwidth term.
float dampingBandwidthTerm() {
    // Turns the configured bandwidth into a rate by scaling it with the Task1 rate: 600 gives 0.1
    // of dt1GscRcp, so 500 at 5000 periods per second.
    return (d(gParam.frt_GscDampingBandwidth) * 0.00016666667) * d(dt1GscRcp);
}

// ---------------------------------------------------------------------------
// Variant passes.

void applyVariantTable(const ParamVariantTable& table) {
    // Entries are applied in table order and the first writer wins, so of two entries with the
    // same number the earlier one counts, and a member fixed before this call is left alone. Each
    // entry that is stored also sets the bit, which shields the member from the rules that follow.
    for (int i = 0; i < table.count; ++i) {
        const ParamVariantEntry& e = table.entries[i];
        ParamWord value = e.value;
        // The Task2 period is not a table constant, so such an entry takes dt2 at run time. It is
        // placed in the f32 part of the word, which means the entry must name a float member.
        if (e.source == ParamSource::Task2Period) value.f32 = dt2;
        Param_VariantStore(e.number, value);
    }
}

// Second pass of the generating variants 1, 3 and 5 and the pumpback variants
// 2, 4 and 6, in ascending member order.
void variantRules(bool pumpback) {
    // Rounds the requested frequency up to a multiple of 12: 5000 gives 416.67, then 417, then
    // 5004.
    Param_Rule(gParam.sys_BaseFrequency,
               std::ceil(d(gParam.sys_BaseFrequencyReq / 12.0f)) * 12.0);
    // Adding 0.5 before the truncating store rounds to the nearest whole number: 5004 / 1200 + 0.5
    // = 4.67 is stored as 4. It reads sys_BaseFrequency back, so it must follow the rounding
    // above.
    Param_Rule(gParam.os_Task2Frames, d(gParam.sys_BaseFrequency / 1200.0f) + 0.5);
    if (pumpback) {
        // Refers the line-side rated current to the rotor by the stator ratio so that it can be
        // compared with gsc_IRat. With 1500 A and a ratio of 0.3 this is 450 A; against a gsc_IRat
        // of 400 A it wins and gsc_IMax becomes 499.5 A.
        const float lineSide = gParam.lsc_IRat * gParam.generator_StatorRatio;
        const float larger = gParam.gsc_IRat >= lineSide ? gParam.gsc_IRat : lineSide;
        Param_Rule(gParam.gsc_IMax, 1.11 * d(larger));
        Param_Rule(gParam.gsc_ILimLowSpeed, gParam.gsc_IMax);
        Param_Rule(gParam.gsc_ILimHighSpeed, gParam.gsc_IMax);
        // Tighter than the general rule, which this replaces: at 690 V the limit drops from 11.27
        // V to 6.76 V.
        Param_Rule(gParam.sync_VoltErrMax, d(gParam.stator_VllRat) * 0.009797958967893214);
    }
    // The three ground-fault counts are computed again without the multipliers 7.33, 15 and 20 of
    // generalRules. This pass runs later, so these plain counts are the ones that remain for a
    // member whose bit is clear.
    Param_Rule(gParam.fpga_GridGndCount,
               gParam.fpga_GridGndLvl * gParam.fpga_GridGndSlope + gParam.fpga_GridGndOffset);
    Param_Rule(gParam.fpga_RotorGndCount,
               gParam.fpga_RotorGndLvl * gParam.fpga_RotorGndSlope + gParam.fpga_RotorGndOffset);
    Param_Rule(gParam.fpga_StatorGndCount,
               gParam.fpga_StatorGndLvl * gParam.fpga_StatorGndSlope + gParam.fpga_StatorGndOffset);
    // Replaces the mask from generalRules. The choice follows the pumpback enable flag, not the
    // pumpback argument, which comes from the converter identifier; the two are set independently.
    Param_Rule(gParam.fpga_FaultBlkMask, gParam.pump_PumpbackModeEnb != 0 ? 48 : 32);
    if (pumpback) {
        // generalRules computed this from the earlier gsc_IMax, so it has to be repeated now that
        // the pumpback rule has changed the maximum.
        Param_Rule(gParam.gsc_IdLimCal, d(gParam.gsc_IMax) * 1.414);
        // The general rule uses a tenth of the setpoint as the rate, so this ramp is a hundred
        // times faster.
        Param_Rule(gParam.gsc_LowSpeedFluxRampRate, 10.0f * gParam.gsc_LowSpeedFluxSetpoint);
    }
}

// Second pass of variant 7: the simulation scalings once more.
void simulationVariantRules() {
    // These rules read the member they write, so each run multiplies again. Adding or removing a
    // call changes the result; a set override bit stops the scaling altogether.
    Param_Rule(gParam.gsc_SpeedFilIqLimBw, 20.0f * gParam.gsc_SpeedFilIqLimBw);
    Param_Rule(gParam.gsc_IdFilIqLimBw, 20.0f * gParam.gsc_IdFilIqLimBw);
    Param_Rule(gParam.sync_StartAvgFilBw, 5.0f * gParam.sync_StartAvgFilBw);
}

// The 164 general rules, in ascending target order.
void generalRules() {
    // Timing, speed range and machine data.
    Param_Rule(gParam.lsc_VdcRefNomCopy, gParam.lsc_VdcRefNom);
    // Rounds up to whole frames: a base frequency of 5000 gives 2.5 and is stored as 3.
    Param_Rule(gParam.lsc_Task1Frames, std::ceil(d(gParam.sys_BaseFrequency) / 2000.0));
    // The quotient is divided before it is rounded up, not after: 5000 with a divisor of 2 gives
    // 1.25 and is stored as 2. Starting from the rounded line-side value of 3 would give the same
    // here but not in general.
    Param_Rule(gParam.gsc_Task1Frames,
               std::ceil((d(gParam.sys_BaseFrequency) / 2000.0) / d(gParam.gsc_Task1FramesDiv)));
    // Rated frequency in rad/s. Filter bandwidths, regulator gains and frequency limits further
    // down read this member, so it has to be current before they run.
    Param_Rule(gParam.grid_OmegaRat, d(gParam.grid_FreqRat) * 6.28318530718);
    // A quarter of the base frequency for the line side and a sixth for the rotor side: 5000 gives
    // 1250 Hz and 833.3 Hz.
    Param_Rule(gParam.lsc_SwitchFreq, (d(gParam.sys_BaseFrequency) / 2.0) / 2.0);
    Param_Rule(gParam.gsc_SwitchFreq, (d(gParam.sys_BaseFrequency) / 3.0) / 2.0);
    // Synchronous speed: 50 Hz with 2 pole pairs gives 1500 rpm. The synchronisation band and the
    // zero-speed level below are fractions of this result.
    Param_Rule(gParam.gsc_SpeedSyncRpm,
               (60.0 * d(gParam.grid_FreqRat)) / static_cast<double>(gParam.generator_PolePairs));
    Param_Rule(gParam.gsc_OverSpeedTrpRpm, d(gParam.gsc_SpeedMaxRpm) * 1.0665);
    Param_Rule(gParam.gsc_UnderSpeedTrpRpm, d(gParam.gsc_SpeedMinRpm) * 0.95);
    Param_Rule(gParam.seq_VdcBoostErrBand, d(gParam.lsc_VdcRefNom) * 0.02);
    Param_Rule(gParam.gsc_IMax, gParam.gsc_IRat);
    Param_Rule(gParam.gsc_SyncSpeedBandRpm, d(gParam.gsc_SpeedSyncRpm) * 0.05);
    Param_Rule(gParam.generator_FreqRat, gParam.grid_FreqRat);
    {
        // Uses stator_VllRat as it stands on entry, because the copy from grid_VllRat comes a few
        // rules later. For a star-connected stator GSC_ParametersRule forms the ratio again from
        // the updated voltage.
        const float voltRatio = gParam.stator_VllRat / gParam.generator_RotorOpenVolt;
        Param_Rule(gParam.generator_StatorRatio,
                   (gParam.generator_Xm / (gParam.generator_X1 + gParam.generator_Xm)) * voltRatio);
    }
    Param_Rule(gParam.gsc_DcLinkCap, gParam.lsc_DcLinkCap);
    Param_Rule(gParam.gsc1_FluxDampingKd, d(gParam.gsc1_FluxDampingWd) * 0.05);
    // Must come before the synchronisation voltage limit, which is a fraction of this copy. Fixing
    // stator_VllRat keeps a stator voltage that differs from the grid's.
    Param_Rule(gParam.stator_VllRat, gParam.grid_VllRat);
    Param_Rule(gParam.stator_VllRatCopy, gParam.grid_VllRat);
    Param_Rule(gParam.sync_VoltErrMax, d(gParam.stator_VllRat) * 0.016329931613155355);
    Param_Rule(gParam.sync_FreqErrMax, d(gParam.stator_PllOmegaIntFilBw) * 0.01);
    Param_Rule(gParam.sync_FreqErrMaxCopy, d(gParam.stator_PllOmegaIntFilBw) * 0.01);

    // Analogue scaling: count x gain + offset.
    const float inMain = gParam.adc_InputScaleMain;
    const float inStatorV = gParam.adc_InputScaleStatorV;
    const float inStatorI = gParam.adc_InputScaleStatorI;
    Param_Rule(gParam.adc_LscIaGain, currentGain(gParam.adc_LscISensorPri, gParam.adc_LscISensorSec, inMain));
    Param_Rule(gParam.adc_LscIaOffset, currentOffset(gParam.adc_LscISensorPri, gParam.adc_LscISensorSec, inMain));
    // Phases b and c copy the stored result of phase a, so a gain or offset fixed for phase a
    // carries over to them unless they are fixed themselves.
    Param_Rule(gParam.adc_LscIbGain, gParam.adc_LscIaGain);
    Param_Rule(gParam.adc_LscIbOffset, gParam.adc_LscIaOffset);
    Param_Rule(gParam.adc_LscIcGain, gParam.adc_LscIaGain);
    Param_Rule(gParam.adc_LscIcOffset, gParam.adc_LscIaOffset);
    Param_Rule(gParam.adc_GridVcgGain, voltageGain(inMain));
    Param_Rule(gParam.adc_GridVcgOffset, voltageOffset(inMain));
    Param_Rule(gParam.adc_GridVbcGain, voltageGain(inMain));
    Param_Rule(gParam.adc_GridVbcOffset, voltageOffset(inMain));
    Param_Rule(gParam.adc_CbVabGain, voltageGain(inMain));
    Param_Rule(gParam.adc_CbVabOffset, voltageOffset(inMain));
    Param_Rule(gParam.adc_CbVbcGain, voltageGain(inMain));
    Param_Rule(gParam.adc_CbVbcOffset, voltageOffset(inMain));
    Param_Rule(gParam.adc_VdcUpGain, currentGain(gParam.adc_VdcSensorPri, gParam.adc_VdcSensorSec, inMain));
    Param_Rule(gParam.adc_VdcUpOffset, currentOffset(gParam.adc_VdcSensorPri, gParam.adc_VdcSensorSec, inMain));
    Param_Rule(gParam.adc_GscIaGain, currentGain(gParam.adc_GscISensorPri, gParam.adc_GscISensorSec, inMain));
    Param_Rule(gParam.adc_GscIaOffset, currentOffset(gParam.adc_GscISensorPri, gParam.adc_GscISensorSec, inMain));
    Param_Rule(gParam.adc_GscIbGain, gParam.adc_GscIaGain);
    Param_Rule(gParam.adc_GscIbOffset, gParam.adc_GscIaOffset);
    Param_Rule(gParam.adc_GscIcGain, gParam.adc_GscIaGain);
    Param_Rule(gParam.adc_GscIcOffset, gParam.adc_GscIaOffset);
    Param_Rule(gParam.adc_StatorIaGain,
               currentGain(gParam.adc_StatorISensorPri, gParam.adc_StatorISensorSec, inStatorI));
    Param_Rule(gParam.adc_StatorIaOffset,
               currentOffset(gParam.adc_StatorISensorPri, gParam.adc_StatorISensorSec, inStatorI));
    Param_Rule(gParam.adc_StatorIbGain, gParam.adc_StatorIaGain);
    Param_Rule(gParam.adc_StatorIbOffset, gParam.adc_StatorIaOffset);
    Param_Rule(gParam.adc_StatorVabGain, voltageGain(inStatorV));
    Param_Rule(gParam.adc_StatorVabOffset, voltageOffset(inStatorV));
    Param_Rule(gParam.adc_StatorVbcGain, voltageGain(inStatorV));
    Param_Rule(gParam.adc_StatorVbcOffset, voltageOffset(inStatorV));
    Param_Rule(gParam.adc_CrowbarIaGain,
               currentGain(gParam.adc_CrowbarISensorPri, gParam.adc_CrowbarISensorSec, inMain));
    Param_Rule(gParam.adc_CrowbarIaOffset,
               currentOffset(gParam.adc_CrowbarISensorPri, gParam.adc_CrowbarISensorSec, inMain));
    Param_Rule(gParam.adc_CrowbarIbGain, gParam.adc_CrowbarIaGain);
    Param_Rule(gParam.adc_CrowbarIbOffset, gParam.adc_CrowbarIaOffset);
    // Range selection 1 halves the factor, which doubles the volts per count computed from it here
    // and in the alternative scaling further down.
    Param_Rule(gParam.adc_AuxRangeFactor, gParam.adc_AuxRangeSel == 1 ? 0.5f : 1.0f);
    Param_Rule(gParam.adc_AuxVoltPerCount,
               1.0f / ((gParam.adc_AuxDividerRatio * gParam.adc_AuxRangeFactor) * gParam.adc_CountsPerVolt));

    // Count thresholds of the hardware protection.
    Param_Rule(gParam.fpga_GridOcSlope, fpgaSlope(gParam.adc_LscISensorPri, gParam.adc_LscISensorSec, inMain));
    Param_Rule(gParam.fpga_GridOcOffset, gParam.fpga_OcCountOffset);
    // Slope and offset are read back from gParam, so a fixed slope or offset moves the threshold
    // too. The same holds for the other counts in this block, and is why each count comes after
    // its slope, offset and level.
    Param_Rule(gParam.fpga_GridOcCount,
               gParam.fpga_GridOcLvl * gParam.fpga_GridOcSlope + gParam.fpga_GridOcOffset);
    Param_Rule(gParam.fpga_RotorOcSlope, fpgaSlope(gParam.adc_GscISensorPri, gParam.adc_GscISensorSec, inMain));
    Param_Rule(gParam.fpga_RotorOcOffset, gParam.fpga_OcCountOffset);
    Param_Rule(gParam.fpga_RotorOcCount,
               gParam.fpga_RotorOcLvl * gParam.fpga_RotorOcSlope + gParam.fpga_RotorOcOffset);
    Param_Rule(gParam.fpga_StatorOcSlope,
               fpgaSlope(gParam.adc_StatorISensorPri, gParam.adc_StatorISensorSec, inStatorI));
    Param_Rule(gParam.fpga_StatorOcOffset, gParam.fpga_OcCountOffset);
    Param_Rule(gParam.fpga_StatorOcCount,
               gParam.fpga_StatorOcLvl * gParam.fpga_StatorOcSlope + gParam.fpga_StatorOcOffset);
    Param_Rule(gParam.fpga_GridGndSlope, fpgaSlope(gParam.adc_LscISensorPri, gParam.adc_LscISensorSec, inMain));
    Param_Rule(gParam.fpga_GridGndOffset, gParam.fpga_GndDcCountOffset);
    // The multiplier acts on the whole count including the offset, not on the level alone.
    Param_Rule(gParam.fpga_GridGndCount,
               d(gParam.fpga_GridGndLvl * gParam.fpga_GridGndSlope + gParam.fpga_GridGndOffset) * 7.33);
    Param_Rule(gParam.fpga_RotorGndSlope, fpgaSlope(gParam.adc_GscISensorPri, gParam.adc_GscISensorSec, inMain));
    Param_Rule(gParam.fpga_RotorGndOffset, gParam.fpga_GndDcCountOffset);
    Param_Rule(gParam.fpga_RotorGndCount,
               (gParam.fpga_RotorGndLvl * gParam.fpga_RotorGndSlope + gParam.fpga_RotorGndOffset) * 15.0f);
    Param_Rule(gParam.fpga_StatorGndSlope,
               fpgaSlope(gParam.adc_StatorISensorPri, gParam.adc_StatorISensorSec, inStatorI));
    Param_Rule(gParam.fpga_StatorGndOffset, gParam.fpga_GndDcCountOffset);
    // The stator ground level follows the over-current level, and must be set before the count
    // below is formed from it.
    Param_Rule(gParam.fpga_StatorGndLvl, gParam.fpga_StatorOcLvl);
    Param_Rule(gParam.fpga_StatorGndCount,
               (gParam.fpga_StatorGndLvl * gParam.fpga_StatorGndSlope + gParam.fpga_StatorGndOffset) * 20.0f);
    Param_Rule(gParam.fpga_DcOvSlope, fpgaSlope(gParam.adc_VdcSensorPri, gParam.adc_VdcSensorSec, inMain));
    Param_Rule(gParam.fpga_DcOvOffset, gParam.fpga_GndDcCountOffset);
    // The hardware DC level is tied to the software trip level, so changing lsc_VdcOverVoltTrpLvl
    // moves both unless the hardware level is fixed.
    Param_Rule(gParam.fpga_DcOvLvl, gParam.lsc_VdcOverVoltTrpLvl);
    Param_Rule(gParam.fpga_DcOvCount, gParam.fpga_DcOvLvl * gParam.fpga_DcOvSlope + gParam.fpga_DcOvOffset);

    // Trip and hysteresis levels, modes, status and command scaling.
    Param_Rule(gParam.gsc_IabcGndTrpLvl, gParam.fpga_RotorGndLvl - 50.0f);
    Param_Rule(gParam.lsc_IabcGndTrpLvl, gParam.fpga_GridGndLvl - 50.0f);
    // A high alarm clears 5 below its level and a low alarm 5 above it. The gap keeps a
    // temperature near the level from setting and clearing the alarm in turn.
    Param_Rule(gParam.temp_AmbientHighAlmClrLvl, gParam.temp_AmbientHighAlmLvl - 5.0f);
    Param_Rule(gParam.temp_AmbientLowAlmClrLvl, 5.0f + gParam.temp_AmbientLowAlmLvl);
    Param_Rule(gParam.temp_ModuleOverTempAlmClrLvl, gParam.temp_ModuleOverTempAlmLvl - 5.0f);
    Param_Rule(gParam.gsc_ZeroSpeedRpm, d(gParam.gsc_SpeedSyncRpm) * 0.0025);
    // The largest speed change accepted in one dt3 interval, equal to running from standstill to
    // maximum speed in one second.
    Param_Rule(gParam.gsc_SpeedJumpLvlRpm, dt3 * gParam.gsc_SpeedMaxRpm);
    Param_Rule(gParam.spare_535, gParam.spare_532);
    Param_Rule(gParam.fpga_FaultBlkMask, gParam.pump_PumpbackModeEnb != 0 ? 15008 : 672);
    Param_Rule(gParam.gsc_SeriesLTot, gParam.gsc_ExtraL + gParam.gsc_SeriesL);
    // Stores an address, not a value: whoever reads through the pointer sees the present content
    // of the chosen command variable. The selection itself changes only when the rules run again.
    Param_Rule(gParam.cmd_TorquePtr,
               gParam.cmd_TorquePuEnb != 0 ? static_cast<void*>(&g_uartCmdTorquePu)
                                           : static_cast<void*>(&g_uartCmdTorqueValue));
    {
        // Rated torque, N m.
        const double ratedTorque =
            d(gParam.generator_PowerRat) / ((d(gParam.gsc_SpeedRatRpm) * 6.28318530718) / 60.0);
        // Picks one of two ranges. 2 MW at 1800 rpm is about 10610 N m and selects 10000; 3 MW is
        // about 15915 N m and selects 20000. Exactly 15000 N m also selects 20000.
        Param_Rule(gParam.tel_Signal01FullScale, 15000.0 > ratedTorque ? 10000.0f : 20000.0f);
    }
    Param_Rule(gParam.tel_Signal03FullScale, gParam.tel_FullScaleCount);
    Param_Rule(gParam.tel_Signal04FullScale, gParam.tel_FullScaleCount);
    Param_Rule(gParam.tel_Signal06FullScale, gParam.tel_FullScaleCount);
    Param_Rule(gParam.tel_Signal08FullScale, gParam.tel_FullScaleCount);
    Param_Rule(gParam.tel_Signal09FullScale, gParam.tel_FullScaleCount);
    Param_Rule(gParam.tel_Signal10FullScale, gParam.tel_FullScaleCount);
    Param_Rule(gParam.tel_Signal11FullScale, gParam.tel_FullScaleCount);
    Param_Rule(gParam.tel_Signal12FullScale, gParam.tel_FullScaleCount);
    Param_Rule(gParam.spare_630, gParam.spare_629 - 5.0f);
    // The gap of 70 between switching on and off keeps the chopper from toggling around one level.
    Param_Rule(gParam.chopper_OffLvl, gParam.chopper_OnLvl - 70.0f);
    Param_Rule(gParam.chopper_ThermalCapacity, 2000.0f);
    Param_Rule(gParam.gsc_IdLimCal, d(gParam.gsc_IMax) * 1.414);
    Param_Rule(gParam.spare_658, gParam.spare_Sel1166 != 0 ? 4 : 3);
    Param_Rule(gParam.spare_659, gParam.spare_Sel1166 != 0 ? 2 : 1);
    Param_Rule(gParam.grid_SeqDecoupFilBw, 0.5f * gParam.grid_OmegaRat);
    Param_Rule(gParam.frt_LvrtIqRefRateMax, 400000.0f);
    Param_Rule(gParam.gsc_LowSpeedFluxRampRate, d(gParam.gsc_LowSpeedFluxSetpoint) * 0.1);
    Param_Rule(gParam.gsc_LowSpeedFluxReadyBand, d(gParam.gsc_LowSpeedFluxSetpoint) * 0.05);
    Param_Rule(gParam.gsc_ImModeSpeedRampRate, gParam.gsc_ImModeSpeedSetpoint / 30.0f);
    Param_Rule(gParam.gsc_ImModeSpeedReadyBand, d(gParam.gsc_ImModeSpeedSetpoint) * 0.01);
    // The fan starts 5 below the high alarm level, so cooling begins before the alarm, and the
    // rule after it stops the fan a further 5 lower: with an alarm level of 50 the fan runs from
    // 45 and stops at 40.
    Param_Rule(gParam.temp_AmbientFanOnLvl, gParam.temp_AmbientHighAlmLvl - 5.0f);
    Param_Rule(gParam.temp_AmbientFanOffLvl, gParam.temp_AmbientFanOnLvl - 5.0f);
    Param_Rule(gParam.temp_HeatingOffLvl, 5.0f + gParam.temp_HeatingOnLvl);
    Param_Rule(gParam.gsc_ModulationIndexLimAlt, gParam.gsc_ModulationIndexLim);
    // Turns a received count into torque with the full scale chosen above, so a change of the
    // 10000 or 20000 range also changes the torque command per count.
    Param_Rule(gParam.cmd_TorquePerCount, gParam.tel_Signal01FullScale / gParam.tel_FullScaleCount);
    Param_Rule(gParam.cmd_SpeedPerCount, 1500.0f / gParam.tel_FullScaleCount);
    Param_Rule(gParam.cmd_Scale90PerCount, 90.0f / gParam.tel_FullScaleCount);
    Param_Rule(gParam.cmd_Scale1500PerCount, 1500.0f / gParam.tel_FullScaleCount);
    Param_Rule(gParam.lsc_RotorPowerFfFilBw, gParam.lsc_IRegBandwidth);
    // The maximum time is shorter when the semiconductors help to heat. seq_DehumidifyTimeSlope
    // below is built from this value and therefore has to follow it.
    Param_Rule(gParam.seq_DehumidifyTimeMax, gParam.seq_DehumidifyIgbtHeatEnb != 0 ? 14400.0f : 43200.0f);
    // Four counts per encoder line: 1024 lines and 5 degrees give 4096 * 5 / 360, about 56.9
    // counts.
    Param_Rule(gParam.gsc_EncoderAngleTolCnt,
               ((4.0f * static_cast<float>(gParam.gsc_EncoderLines)) * gParam.gsc_EncoderAngleTolDeg) / 360.0f);
    // Bounds of the moving DC-link reference at 105 % and 91 % of nominal: 1100 V gives 1155 V and
    // 1001 V. The HVRT maximum further down allows 110 %, that is 1210 V.
    Param_Rule(gParam.lsc_VdcRefDynMax, d(gParam.lsc_VdcRefNom) * 1.05);
    Param_Rule(gParam.lsc_VdcRefDynMin, d(gParam.lsc_VdcRefNom) * 0.91);

    // The same thresholds as counts of the alternative gain, without offsets.
    const float alt = gParam.fpga_CountsPerVoltAlt;
    Param_Rule(gParam.fpga_GridOcCountAlt,
               ((-inMain * (gParam.fpga_GridOcLvl * alt)) * gParam.adc_LscISensorSec) / gParam.adc_LscISensorPri);
    Param_Rule(gParam.fpga_RotorOcCountAlt,
               ((-inMain * (gParam.fpga_RotorOcLvl * alt)) * gParam.adc_GscISensorSec) / gParam.adc_GscISensorPri);
    Param_Rule(gParam.fpga_StatorOcCountAlt,
               ((-inStatorI * (gParam.fpga_StatorOcLvl * alt)) * gParam.adc_StatorISensorSec) /
                   gParam.adc_StatorISensorPri);
    Param_Rule(gParam.fpga_GridGndCountAlt,
               (d(gParam.adc_LscISensorSec) * (((7.33 * d(gParam.fpga_GridGndLvl)) * d(alt)) * -d(inMain))) /
                   d(gParam.adc_LscISensorPri));
    Param_Rule(gParam.fpga_RotorGndCountAlt,
               ((((-15.0f * gParam.fpga_RotorGndLvl) * alt) * inMain) * gParam.adc_GscISensorSec) /
                   gParam.adc_GscISensorPri);
    Param_Rule(gParam.fpga_DcOvCountAlt,
               ((-inMain * (gParam.fpga_DcOvLvl * alt)) * gParam.adc_VdcSensorSec) / gParam.adc_VdcSensorPri);

    // Further derived values.
    Param_Rule(gParam.adc_AuxVoltPerCountAlt,
               1.0f / ((gParam.adc_AuxDividerRatioAlt * gParam.adc_AuxRangeFactor) * gParam.adc_CountsPerVolt));
    Param_Rule(gParam.pwm_LowLossOnLvl, gParam.temp_ModuleOverTempAlmLvl - 5.0f);
    // Twice the rated current as a peak value: 1000 A RMS gives 2828 A.
    Param_Rule(gParam.lsc_IdCmdLim, 2.0 * (d(gParam.lsc_IRat) * 1.41421356237));
    Param_Rule(gParam.umg_FbkAgreeBand, d(gParam.generator_PowerRat) * 0.1);
    Param_Rule(gParam.lsc_RotorPowerFfLim, d(gParam.generator_PowerRat) * 0.4);
    Param_Rule(gParam.lsc_RotorPowerFfIdLim, gParam.lsc_IdMax);
    Param_Rule(gParam.gsc_LowSpeedFluxErrTol, 0.5f * gParam.gsc_LowSpeedFluxSetpoint);
    Param_Rule(gParam.lsc_VdcRefDynMaxHvrt, d(gParam.lsc_VdcRefNom) * 1.1);
    Param_Rule(gParam.seq_DehumidifyFanRatio, gParam.seq_DehumidifyIgbtHeatEnb != 0 ? 0.2f : 1.0f);
    Param_Rule(gParam.lsc_VdcUnderVoltTrpLvl, gParam.gsc_VdcReadyLvl);
    Param_Rule(gParam.temp_DehumidifyHeatOffLvl, 5.0f + gParam.temp_DehumidifyHeatOnLvl);
    Param_Rule(gParam.grid_ZeroSeqFilBw, d(gParam.grid_OmegaRat) * 0.1);
    // Just the primary rating belongs to the grid sensor; the secondary rating and the input scale
    // are those of the stator channels. The load channels below are scaled in the same way.
    Param_Rule(gParam.adc_GridIaGain,
               currentGain(gParam.adc_GridISensorPri, gParam.adc_StatorISensorSec, inStatorI));
    Param_Rule(gParam.adc_GridIaOffset,
               currentOffset(gParam.adc_GridISensorPri, gParam.adc_StatorISensorSec, inStatorI));
    Param_Rule(gParam.adc_GridIbGain, gParam.adc_GridIaGain);
    Param_Rule(gParam.adc_GridIbOffset, gParam.adc_GridIaOffset);
    Param_Rule(gParam.adc_GridIcGain, gParam.adc_GridIaGain);
    Param_Rule(gParam.adc_GridIcOffset, gParam.adc_GridIaOffset);
    Param_Rule(gParam.adc_LoadIaGain,
               currentGain(gParam.adc_LoadISensorPri, gParam.adc_StatorISensorSec, inStatorI));
    Param_Rule(gParam.adc_LoadIaOffset,
               currentOffset(gParam.adc_LoadISensorPri, gParam.adc_StatorISensorSec, inStatorI));
    // Spreads the span between the minimum and maximum time over 0.4: from 3600 to 14400 the slope
    // is 27000.
    Param_Rule(gParam.seq_DehumidifyTimeSlope,
               d(gParam.seq_DehumidifyTimeMax - gParam.seq_DehumidifyTimeMin) / 0.4);
    Param_Rule(gParam.stator_OverVoltLvlHvrt, d(gParam.frt_HvrtOverTimeLvl4Pu) + 0.05);
    Param_Rule(gParam.umg_QPowerRegMax, d(gParam.gsc_IRat) * 0.14);
    Param_Rule(gParam.frt_HvrtIqBase, gParam.frt_LvrtIqBase);
    Param_Rule(gParam.temp_CabinetFanOffLvl, gParam.temp_CabinetFanOnLvl - 5.0f);
    Param_Rule(gParam.temp_CabinetFanOffPower, gParam.temp_CabinetFanOnPower / 2.0f);
    // The indices shift by one: points 1 to 4 of the q limit take points 2 to 5 of the total
    // current limit.
    Param_Rule(gParam.gsc_SyncIqLimRpm1, gParam.gsc_SyncILimRpm2);
    Param_Rule(gParam.gsc_SyncIqLimRpm2, gParam.gsc_SyncILimRpm3);
    Param_Rule(gParam.gsc_SyncIqLimRpm3, gParam.gsc_SyncILimRpm4);
    Param_Rule(gParam.gsc_SyncIqLimRpm4, gParam.gsc_SyncILimRpm5);
    Param_Rule(gParam.gsc_SyncIqLimOuter, gParam.gsc_SyncILimVal3 - 4.0f);
    Param_Rule(gParam.gsc_SyncIqLimInner, gParam.gsc_SyncILimVal3 - 33.0f);
    Param_Rule(gParam.stator_PhaseOcTrpLvl, gParam.fpga_StatorOcLvl);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rotor damping and the copies at the end of the rotor-side stage.

void DampingControl_ParameterRule() {
    // Selects how the damping gains are formed; a value other than 2 or 3 takes the default
    // branch. Every branch needs gsc_LSigma, and branches 2 and 3 also gsc_RSigma, so
    // GSC_ParametersRule calls this after both are known.
    switch (gParam.frt_GscDampingGainRule) {
    case 2: {
        const float w = dampingBandwidthTerm();
        // This branch mixes two inductances: the proportional gain uses the total leakage, the
        // integral gain the transient inductance plus the resistance, divided by 4 * 0.9 * 0.9 =
        // 3.24.
        Param_Rule(gParam.frt_GscDampIdPrpGain, gParam.gsc_LLeakTot * w);
        Param_Rule(gParam.frt_GscDampIdIntGain,
                   d(gParam.gsc_LSigma * w + gsc_RSigma) / (kZeta * (4.0 * kZeta)));
        break;
    }
    case 3: {
        // Same structure as the rotor current regulators, but with gsc_LSigma in place of the
        // total leakage and the configured damping resistance added to gsc_RSigma.
        const float g = rotorLoopGain();
        const float b = 0.25f * dt1GscRcp;
        Param_Rule(gParam.frt_GscDampIdPrpGain, gParam.gsc_LSigma * b);
        Param_Rule(gParam.frt_GscDampIdIntGain, (gsc_RSigma + gParam.frt_GscDampingR) * g);
        break;
    }
    default: {
        const float w = dampingBandwidthTerm();
        // Half the bandwidth term, squared, places both poles of a purely inductive loop at the
        // same point: with w = 500 and 1 mH the proportional gain is 0.5 and the integral gain 250
        // * 250 * 0.001 = 62.5.
        const float h = 0.5f * w;
        Param_Rule(gParam.frt_GscDampIdPrpGain, gParam.gsc_LSigma * w);
        Param_Rule(gParam.frt_GscDampIdIntGain, h * h * gParam.gsc_LSigma);
        break;
    }
    }
    // The q axis takes the stored d gains, so fixing a d gain sets both axes unless the q member
    // is fixed as well.
    Param_Rule(gParam.frt_GscDampIqPrpGain, gParam.frt_GscDampIdPrpGain);
    Param_Rule(gParam.frt_GscDampIqIntGain, gParam.frt_GscDampIdIntGain);
}

// Copies finished rotor-side results into alarm levels, damping limits and the sso set. It runs
// last in GSC_ParametersRule because each source is written there; called earlier it would spread
// the values of the previous run.
void GSC_ParametersRuleExt() {
    Param_Rule(gParam.gsc_IdRegSatAlmLvl, gParam.gsc_IdRegMax);
    Param_Rule(gParam.gsc_IqRegSatAlmLvl, gParam.gsc_IqRegMax);
    Param_Rule(gParam.frt_GscDampIdLim, gParam.gsc_IdRegMax);
    Param_Rule(gParam.frt_GscDampIqLim, gParam.gsc_IqRegMax);
    Param_Rule(gParam.grid_TorqueCompLim, d(gParam.gsc_TorqueLimRegenStatic) * 0.1);
    Param_Rule(gParam.gsc_IqRegIntSyncLim, d(gParam.gsc_IqRegMax) * 0.01);
    Param_Rule(gParam.sso_IdRegIntGain, gParam.gsc_IdRegIntGain);
    Param_Rule(gParam.sso_IdRegPrpGain, gParam.gsc_IdRegPrpGain);
    Param_Rule(gParam.sso_IqRegIntGain, gParam.gsc_IqRegIntGain);
    Param_Rule(gParam.sso_IqRegPrpGain, gParam.gsc_IqRegPrpGain);
}

// Simulation values of the simulation-mode stage, in their order.
void SaberSim_ParameterInit() {
    // These stores respect the override bits. The function runs in the first and the last stage:
    // the first lets derived members pick up the shortened times, for example grid_AcLossTime for
    // stator_VLossTime, and the last restores any value a stage in between has replaced.
    Param_Rule(gParam.seq_CbChargeTime, 0.0f);
    Param_Rule(gParam.seq_CbStepTime, 0.01f);
    Param_Rule(gParam.seq_SyncDoneDelay, 0.1f);
    Param_Rule(gParam.seq_PrechargeSettleTime, 0.05f);
    Param_Rule(gParam.seq_MainContactorSettleTime, 0.0f);
    Param_Rule(gParam.seq_StatorCtCheckTime, 0.036f);
    Param_Rule(gParam.seq_GenRequestDelay, 0.02f);
    Param_Rule(gParam.seq_GridStopDelay, 0.1f);
    Param_Rule(gParam.seq_SyncConfirmTime, 0.005f);
    Param_Rule(gParam.seq_TorqueAckDelay, 0.1f);
    Param_Rule(gParam.seq_TorqueEnableTimeout, 0.1f);
    Param_Rule(gParam.grid_AcLossTime, 0.005f);
    Param_Rule(gParam.lsc_PllGainSwitchTime, 0.01f);
    Param_Rule(gParam.lsc_PllProvenTime, 0.02f);
    Param_Rule(gParam.seq_VdcBoostSettleTime, 0.01f);
    Param_Rule(gParam.seq_PllProvenConfirmTime, 0.001f);
    Param_Rule(gParam.sync_ExcitationTime, 0.05f);
    Param_Rule(gParam.sync_StartAvgTime, 0.1f);
    Param_Rule(gParam.temp_ModuleOverTempTrpLvl, 130.0f);
    Param_Rule(gParam.seq_StatorContactorActTime, 0.05f);
    Param_Rule(gParam.tel_Signal06Ptr, nullptr);
    Param_Rule(gParam.temp_FanOnLvl, 95.0f);
    Param_Rule(gParam.grid_TorqueCompIntGain, 5.0f);
    Param_Rule(gParam.seq_CbTightenTime, 0.05f);
    Param_Rule(gParam.seq_CbEnergiseSpareTime, 0.1f);
    Param_Rule(gParam.seq_CbHoldReleaseTime, 0.05f);
    Param_Rule(gParam.seq_CbEnergiseTimeout, 0.2f);
    Param_Rule(gParam.seq_StandbyRestartDelay, 0.001f);
    Param_Rule(gParam.temp_RotorFanOnLvl, 95.0f);
    Param_Rule(gParam.saberSim_SimMode, 1);
    Param_Rule(gParam.seq_CbServiceModeEnb, 0);
    // One Task2 period, taken from dt2 at run time, so it follows the configured timing instead of
    // being a fixed number.
    Param_Rule(gParam.seq_CbTripOpenTime, dt2);
    // Multiplies the present value on each pass. With a clear bit and a start value of 1, one run
    // of Parameter_Rules leaves 400 after both simulation stages, and 8000 for variant 7, whose
    // second pass scales once more.
    Param_Rule(gParam.gsc_SpeedFilIqLimBw, 20.0f * gParam.gsc_SpeedFilIqLimBw);
    Param_Rule(gParam.gsc_IdFilIqLimBw, 20.0f * gParam.gsc_IdFilIqLimBw);
    Param_Rule(gParam.sync_StartAvgFilBw, 5.0f * gParam.sync_StartAvgFilBw);
    Param_Rule(gParam.cmd_Source, 2);
    Param_Rule(gParam.frt_GscDampingEnb, 1);
}

// ---------------------------------------------------------------------------
// Stages, in the order Parameter_Rules runs them.

void SaberSim_ParameterRules() {
    // The member changes only while its bit is clear, whereas the global of the same name below is
    // set to 1 regardless, so the two can differ when the member is fixed.
    Param_Rule(gParam.saberSim_SimMode, 1);
    saberSim_SimMode = 1;
    SaberSim_ParameterInit();
}

// The table has to come first: it sets the override bits, so the general rules then derive from
// the variant's values without replacing them. An identifier outside 1 to kParamVariantCount
// matches neither loop and gets the general rules alone.
void Parameter_InitRules() {
    // First pass: the variant table of the converter's identifier.
    for (int id = 1; id <= kParamVariantCount; ++id)
        if (HAL_getID() == id) applyVariantTable(kParamVariantTables[id - 1]);

    generalRules();

    // Second pass: the per-variant rules.
    for (int id = 1; id <= kParamVariantCount; ++id) {
        // Identifiers start at 1 while the tables are indexed from 0. Here the parity of the
        // identifier picks the pumpback form, with 7 handled apart.
        if (HAL_getID() != id) continue;
        if (id == 7)
            simulationVariantRules();
        else
            variantRules(id % 2 == 0);
    }
}

// Ride-through current base by the ride-through current mode.
void Parameter_ConfigRules() {
    // One unsigned comparison accepts modes 1 and 2: mode 0 wraps to the largest 32-bit value and
    // negative modes become large too, so they take the other branch.
    if (static_cast<uint32_t>(gParam.frt_LvrtCurrentMode) - 1u <= 1u) {
        // Current from active power: 2 MW at 690 V gives 1673 A RMS, and the base below becomes
        // 1673 * 1.414 * 1.5, about 3550 A. stator_VllRat must be non-zero.
        Param_Rule(gParam.frt_IRatRms, d(gParam.generator_PowerRat) / (d(gParam.stator_VllRat) * 1.73205080757));
        Param_Rule(gParam.frt_LvrtIqBase, d(gParam.frt_IRatRms) * 1.41421356237 * 1.5);
        Param_Rule(gParam.frt_LvrtCurveOffset, -0.01f);
    } else {
        // Current from apparent power: with a power factor of 0.9 the same 2 MW gives 1859 A RMS
        // and, with the factor 2.5, a base of about 6574 A.
        Param_Rule(gParam.frt_IRatRms, d(gParam.generator_PowerRat / gParam.generator_PowerFactorRat) /
                                           (d(gParam.stator_VllRat) * 1.73205080757));
        Param_Rule(gParam.frt_LvrtIqBase, d(gParam.frt_IRatRms) * 1.41421356237 * 2.5);
        Param_Rule(gParam.frt_LvrtCurveOffset, 0.0f);
    }
}

// Derives the line-side PLL, voltage and current regulators, protection levels and chopper model.
// The numbered steps build on one another, above all on the phase voltage of step 3 and the
// inductance and resistance of steps 17 and 19. grid_VllRat must be non-zero because several gains
// divide by the phase voltage.
void LSC_ParametersRule() {
    // 1. PLL limit start values from the previous run's P[40].
    lsc_PllOmegaMax = gParam.lsc_PllOmegaMax;
    // Start limits are symmetric around zero, so either phase sequence can be found. They are
    // taken before step 6 rewrites the member; moved below it, they would start from the new limit
    // instead.
    lsc_PllOmegaMin = -gParam.lsc_PllOmegaMax;

    // 2. Effective filter capacitance, F.
    const float onePlusRatio = 1.0f + gParam.lsc_FilterCRatio;
    // The factor is at least 1.5: a ratio of 0.2 gives 1.5, a ratio of 1 gives 2.
    const float k = 1.5f >= onePlusRatio ? 1.5f : onePlusRatio;
    lsc_CFilter = d(gParam.lsc_FilterC) * d(k);

    // 3. Rated grid phase voltage, V peak.
    lsc_VPhaseMag = d(gParam.grid_VllRat) * 1.41421356237 * 0.577350269;
    // Single-precision copy used by the level rules below; 690 V line voltage gives about 563.4 V.
    const float v = lsc_VPhaseMag;

    // 4. Grid PLL gains once proven.
    {
        // A quarter of the bandwidth sets the proportional gain, and 0.725 of that, squared, the
        // integral gain. Bandwidth 40 gives 10 and 7.25, so at 563.4 V the gains are 0.0177 and
        // 0.0933. Dividing by the voltage lowers both gains for a higher rated voltage.
        const float a = 0.25f * gParam.lsc_PllBandwidth;
        const float b = d(a) * 0.725;
        Param_Rule(gParam.lsc_PllPrpGainRun, a / lsc_VPhaseMag);
        Param_Rule(gParam.lsc_PllIntGainRun, b * b / lsc_VPhaseMag);
    }
    // 5. Grid PLL gains while acquiring.
    {
        // While acquiring, the gains depend on the Task1 rate and not on the configured bandwidth,
        // which makes the loop much faster: 5000 periods per second give 1014 and 343.5, or gains
        // of 1.80 and about 209 at 563.4 V.
        const float c = d(dt1LscRcp) * 0.2028;
        const float dd = d(c) * 0.33878;
        Param_Rule(gParam.lsc_PllPrpGainAcq, c / lsc_VPhaseMag);
        Param_Rule(gParam.lsc_PllIntGainAcq, dd * dd / lsc_VPhaseMag);
    }
    // 6. Grid PLL frequency limits, rad/s.
    if (gParam.lsc_PllReverseSeqEnb == 0) {
        // At 50 Hz the range is 78.5 to 4188 rad/s. The reverse branch mirrors it to -4188 to
        // -78.5, swapping the factors as well as the signs so that the minimum stays below the
        // maximum.
        Param_Rule(gParam.lsc_PllOmegaMin, 0.25f * gParam.grid_OmegaRat);
        Param_Rule(gParam.lsc_PllOmegaMax, d(gParam.grid_OmegaRat) * 13.33);
    } else {
        Param_Rule(gParam.lsc_PllOmegaMin, d(gParam.grid_OmegaRat) * -13.33);
        Param_Rule(gParam.lsc_PllOmegaMax, -0.25f * gParam.grid_OmegaRat);
    }
    // 7. Phase imbalance setpoints.
    Param_Rule(gParam.grid_PhaseImbSetpointIdle, d(v) * 0.077526);
    // Based on the line voltage, unlike the idle setpoint, which uses the phase peak: at 690 V
    // this is 92.5 V against 43.7 V when idle.
    Param_Rule(gParam.grid_PhaseImbSetpointRun, d(gParam.grid_VllRat) * 0.13411998);
    // 8.
    lsc_VlnInRcp = 1.0f / lsc_VPhaseMag;
    // 9. Imbalance integrator limit.
    Param_Rule(gParam.grid_PhaseImbIntMax, d(v) * (1.773e-05 * d(v)));
    // 10. Grid voltage levels, V.
    Param_Rule(gParam.grid_AcLossVoltLvl, d(v) * 0.05);
    // Recovery needs twice the loss level, 56.3 V against 28.2 V at 690 V, so a voltage near the
    // threshold does not flip between lost and recovered.
    Param_Rule(gParam.grid_AcLossRecoverLvl, d(v) * 0.1);
    Param_Rule(gParam.grid_OverVoltTrpLvl, d(v) * 1.35);
    // The alarm sets at 112 % and clears at 110 %, below the trip at 135 %. The undervoltage side
    // mirrors this order: trip at 50 %, alarm at 82 %, clear at 90 %.
    Param_Rule(gParam.grid_OverVoltAlmLvl, d(v) * 1.12);
    Param_Rule(gParam.grid_OverVoltAlmClrLvl, d(v) * 1.1);
    Param_Rule(gParam.grid_UnderVoltTrpLvl, 0.5f * v);
    Param_Rule(gParam.grid_UnderVoltAlmLvl, d(v) * 0.82);
    Param_Rule(gParam.grid_UnderVoltAlmClrLvl, d(v) * 0.9);
    // 11. Grid frequency levels, rad/s.
    {
        const float w = gParam.grid_OmegaRat;
        Param_Rule(gParam.grid_OverFreqTrpLvl, 1.25f * w);
        // The alarm offsets are absolute and not a share of the rated frequency: 17.28 rad/s is
        // 2.75 Hz and 15.71 rad/s is 2.5 Hz, so a 50 Hz grid alarms above 52.75 Hz and clears
        // below 52.5 Hz. The trip levels, in contrast, scale with the rating.
        Param_Rule(gParam.grid_OverFreqAlmLvl, d(w) + 17.278759594745);
        Param_Rule(gParam.grid_OverFreqAlmClrLvl, d(w) + 15.70796326795);
        Param_Rule(gParam.grid_UnderFreqTrpLvl, 0.5f * w);
        Param_Rule(gParam.grid_UnderFreqAlmLvl, d(w) - 17.278759594745);
        Param_Rule(gParam.grid_UnderFreqAlmClrLvl, d(w) - 15.70796326795);
    }
    // 12. DC-link voltage regulator.
    Param_Rule(gParam.lsc_VRegDcLinkCap, gParam.lsc_DcLinkCap);
    Param_Rule(gParam.lsc_VRegBandwidthCopy, gParam.lsc_VRegBandwidth);
    Param_Rule(gParam.lsc_VRegIntGain, d(gParam.lsc_VRegBandwidth) * 0.0776);
    // Two thirds of capacitance times bandwidth. It reads the copies stored above, so either can
    // be fixed for the regulator without touching the ratings they come from.
    lsc_VRegBwComp = d(gParam.lsc_VRegDcLinkCap) * (0.666666667 * d(gParam.lsc_VRegBandwidthCopy));
    // lsc_VRegPrpGain and the product before it must be non-zero, since this is their reciprocal.
    lsc_VRegGainRcp = 1.0f / (lsc_VRegBwComp * gParam.lsc_VRegPrpGain);
    // 13. DC-link reference slew rate, V/s.
    Param_Rule(gParam.lsc_VdcRefSlewRate,
               (d(gParam.lsc_IRat) * 0.2 * 1.2247448713950633) / (d(gParam.lsc_DcLinkCap) * 3.0));
    // 14. DC-link regulator integrator bounds, A peak.
    Param_Rule(gParam.lsc_IdMax, d(gParam.lsc_OverLoadFactor) * (1.41421356237 * d(gParam.lsc_IRat)));
    // Mirror image of the upper bound, but with its own override bit: fixing lsc_IdMax leaves this
    // bound at the computed value.
    Param_Rule(gParam.lsc_IdMin, d(gParam.lsc_OverLoadFactor) * (1.41421356237 * -d(gParam.lsc_IRat)));
    // 15. Reference-model weights.
    lsc1_IdCmdZ1Sc = gParam.lsc1_IdCmdZ1Sc;
    lsc1_IdCmdZ2Sc = gParam.lsc1_IdCmdZ2Sc;
    lsc1_IqCmdZ1Sc = gParam.lsc1_IqCmdZ1Sc;
    lsc1_IqCmdZ2Sc = gParam.lsc1_IqCmdZ2Sc;
    lsc1_IqCmdD0Sc = gParam.lsc1_IqCmdD0Sc;
    lsc1_IqCmdD1Sc = gParam.lsc1_IqCmdD1Sc;
    lsc1_IqCmdA0Sc = gParam.lsc1_IqCmdA0Sc;
    lsc1_IqCmdA1Sc = gParam.lsc1_IqCmdA1Sc;
    // 16. Grid transformer inductance, H (rating in kVA, short-circuit voltage in %).
    if (gParam.grid_OmegaRat == 0.0f || gParam.grid_TrafoKvaRat == 0.0f)
        grid_L = 0.0f;
    else
        grid_L = (d(gParam.grid_VllRat * gParam.grid_VllRat * gParam.grid_TrafoUkPct) * 0.01) /
                 (d(gParam.grid_TrafoKvaRat) * (1000.0 * d(gParam.grid_OmegaRat)));
    // 17. Total line-side inductance.
    Param_Rule(gParam.lsc_LTot, grid_L + gParam.lsc_FilterL);
    // Reads the stored total, so a fixed lsc_LTot takes precedence over the sum of transformer and
    // filter inductance here and in the gains below.
    lsc_LTotDt = dt1LscRcp * gParam.lsc_LTot;
    // 18. Grid transformer resistance, ohm.
    if (gParam.grid_TrafoKvaRat == 0.0f)
        grid_R = 0.0f;
    else
        grid_R = (d(gParam.grid_VllRat * gParam.grid_VllRat * gParam.grid_TrafoRPct) * 0.01) /
                 (d(gParam.grid_TrafoKvaRat) * 1000.0);
    // 19.
    Param_Rule(gParam.lsc_RTot, grid_R + gParam.lsc_FilterR);
    // 20. Current regulator integrator limits, V.
    Param_Rule(gParam.lsc_IdRegIntMax, d(v) * 1.1);
    Param_Rule(gParam.lsc_IqRegIntMax, gParam.lsc_IdRegIntMax);
    // 21. Current regulator gains.
    {
        // A bandwidth of 600 at 5000 periods per second gives g = 500 and h = 250. With 0.2 mH the
        // proportional gains are 0.1 and the integral gain is 250 * 250 * 0.0002 = 12.5.
        const float g = d(dt1LscRcp) * (0.00016666667 * d(gParam.lsc_IRegBandwidth));
        const float h = 0.5f * g;
        Param_Rule(gParam.lsc_IdRegCmdGain, gParam.lsc_LTot * g);
        Param_Rule(gParam.lsc_IdRegFbkGain, gParam.lsc_LTot * g);
        Param_Rule(gParam.lsc_IqRegCmdGain, gParam.lsc_LTot * g);
        Param_Rule(gParam.lsc_IqRegFbkGain, gParam.lsc_LTot * g);
        Param_Rule(gParam.lsc_IdRegIntGain, h * h * gParam.lsc_LTot);
        Param_Rule(gParam.lsc_IqRegIntGain, gParam.lsc_IdRegIntGain);
    }
    // 22. Lower bound of the over-modulation integrator, A.
    Param_Rule(gParam.lsc_UdLimOutMin, d(gParam.lsc_IRat) * -2.82842712474);
    // 23. Modulation spill gain.
    Param_Rule(gParam.lsc_IdSpillGain, ((d(gParam.grid_VllRat) * 1.5556349186070002 / 1.73205080757) * 0.25) /
                                           d(gParam.grid_OmegaRat * gParam.lsc_LTot));
    // 24. Line-side q current limit, A peak.
    Param_Rule(gParam.lsc_IqMax, d(gParam.lsc_IqMaxRatio) * (1.41421356237 * d(gParam.lsc_IRat)));
    // 25. Negative-sequence resonant regulator (h = -2).
    Param_Rule(gParam.lsc_IRegResOutGain, gParam.lsc_IRegResOutGainCfg);
    {
        // Passes the d feedback gain as the base, so a fixed value of lsc_IdRegFbkGain also shifts
        // this regulator. The call depends on steps 17, 19 and 21.
        const ResonantGains g = lscResonantGains(-2.0f, gParam.lsc_IdRegFbkGain);
        Param_Rule(gParam.lsc_IRegResGainD, g.direct);
        Param_Rule(gParam.lsc_IRegResGainQ, g.cross);
        Param_Rule(gParam.lsc_IRegResOutScale, d(gParam.lsc_IRegResOutGain) * 1.73205080757 / d(gParam.lsc_VdcRefNom));
        // Squared magnitude of the stored gain pair, taken from gParam so that fixed gains count.
        // The integrator limit divides by its root: gains 0.3 and 0.4 give 0.5, and with an output
        // scale of 0.001 the limit is 0.15 / 0.0005 = 300.
        const float len2 = gParam.lsc_IRegResGainD * gParam.lsc_IRegResGainD +
                           gParam.lsc_IRegResGainQ * gParam.lsc_IRegResGainQ;
        Param_Rule(gParam.lsc_ResLimDyn, (0.15 * d(gParam.grid_VllRat / gParam.grid_VllRat)) /
                                             (std::sqrt(d(len2)) * d(gParam.lsc_IRegResOutScale)));
    }
    // 26. Fundamental-frequency resonant regulator (h = -1).
    {
        const ResonantGains g = lscResonantGains(-1.0f, gParam.lsc_IqRegCmdGain);
        Param_Rule(gParam.lsc_IRegDcGainD, g.direct);
        Param_Rule(gParam.lsc_IRegDcGainQ, g.cross);
        Param_Rule(gParam.lsc_IRegDcOutScale, d(gParam.lsc_IRegDcOutGain) * 1.73205080757 / d(gParam.lsc_VdcRefNom));
        // As in step 25, the integrator limit is the output limit divided by gain magnitude and
        // output scale, so the output reaches its bound when the integrator does. A zero gain pair
        // or scale would make the division fail to give a finite limit.
        const float len2 = gParam.lsc_IRegDcGainD * gParam.lsc_IRegDcGainD +
                           gParam.lsc_IRegDcGainQ * gParam.lsc_IRegDcGainQ;
        Param_Rule(gParam.lsc_IRegDcIntMax,
                   d(gParam.lsc_IRegDcOutMax) / (std::sqrt(d(len2)) * d(gParam.lsc_IRegDcOutScale)));
    }
    // 27. Dead-time terms.
    {
        // Peak phase voltage times 0.77 over the reactance at the switching frequency: 690 V, 0.2
        // mH and 1250 Hz give about 276 A. lsc_SwitchFreq and lsc_LTot must be non-zero.
        const double currLvl = (d(gParam.grid_VllRat) * 0.8164965806577678 * 0.77) /
                               (d(gParam.lsc_LTot) * (6.28318530718 * d(gParam.lsc_SwitchFreq)));
        // The global takes the computed level even when the member is fixed, while the
        // compensation gain below uses the member.
        lsc_DeadtimeCurrLvl = currLvl;
        Param_Rule(gParam.spare_655, d(v) * 0.6);
        Param_Rule(gParam.lsc_DeadtimeCurrLvl, currLvl);
        // Share of a switching period lost to two dead times: 1250 Hz and 3 us give 0.0075.
        Param_Rule(gParam.lsc_DeadtimeDuty, 2.0f * (gParam.lsc_SwitchFreq * gParam.pwm_DeadTime));
        Param_Rule(gParam.lsc_DeadtimeCompGain, gParam.lsc_DeadtimeDuty / gParam.lsc_DeadtimeCurrLvl);
    }
    // 28. Negative-sequence level and asymmetric ride-through level, V.
    Param_Rule(gParam.grid_NegSeqHiLvl, d(v) * 0.09159);
    Param_Rule(gParam.frt_AsymLvrtNegSeqLvl, d(v) * 0.1);
    // 29. Ride-through rated current, A peak.
    lvrt_IqPeak = d(gParam.frt_IRatRms) * 1.41421356237;
    // 30. Chopper resistor thermal model.
    g_ChopperTemperatureIncreaseGain = (dt1Lsc / gParam.chopper_Resistance) / gParam.chopper_ThermalCapacity;
    // Exact decay of a first-order model over one Task1 period. The exponential is taken in double
    // because the result is tiny: 200 us against 600 s gives 3.3e-7, which would nearly vanish in
    // a single-precision subtraction from 1.
    g_ChopperTemperatureDecreaseGain = 1.0 - std::exp(d(-dt1Lsc / gParam.chopper_CoolingTimeConst));
    // The permitted temperature rise per Task1 period; the absolute value makes the sign of the
    // configured rate irrelevant.
    frt_ChopperRDelTemperatureMax = std::fabs(dt1Lsc * gParam.chopper_TempRiseRateMax);
    // 31. Asymmetric ride-through reactive current, A.
    Param_Rule(gParam.frt_AsymLvrtIqRms, d(gParam.frt_IRatRms) * 0.4359 * 1.1 * 1.1111111 * 0.55);
    frt_AsymLvrtIqPeak = d(gParam.frt_AsymLvrtIqRms) * 1.41421356237;
    // 32. Rise limit of the ride-through reactive current per Task2 period, A.
    lvrt_DeltIqRefDt2 = dt2 * gParam.frt_LvrtIqRefRateMax;
}

// Derives the machine model, ratings, limits and regulators of the rotor and stator side. It needs
// LSC_ParametersRule to have run, because it copies its grid levels and PLL gains and uses
// lsc_VPhaseMag. Within the function the order matters as well: the circuit of steps 2 to 6 feeds
// the ratings, and the ratings feed the limits.
void GSC_ParametersRule() {
    const bool star = gParam.generator_StarConnected != 0;
    // 1. Stator-to-rotor ratio of a star-connected stator.
    if (star)
        Param_Rule(gParam.generator_StatorRatio,
                   (gParam.generator_Xm / (gParam.generator_X1 + gParam.generator_Xm)) *
                       (gParam.stator_VllRat / gParam.generator_RotorOpenVolt));

    // 2. Equivalent circuit scaled by the stator connection.
    const float ratio = gParam.generator_StatorRatio;
    // Without a star connection the impedances are divided by three, the star equivalent of a
    // delta winding.
    const float s = star ? 1.0f : 0.33333334f;
    const float xm = gParam.generator_Xm * s;
    const float x1 = gParam.generator_X1 * s;
    const float x2 = d(s) * (d(gParam.generator_X2) +
                             d(ratio) * (6.28318530718 * d(gParam.generator_FreqRat) * d(gParam.gsc_SeriesLTot) * d(ratio)));
    const float r1 = gParam.generator_R1 * s;
    const float r2 = gParam.generator_R2 * s;
    // Turns a reactance at rated frequency into an inductance: 0.0314 ohm at 50 Hz is 100 uH.
    const float w = 1.0 / (d(gParam.generator_FreqRat) * 6.28318530718);
    // Refers a stator-side impedance to the rotor: a ratio of 0.5 gives 4, so the 100 uH become
    // 400 uH. The ratio must be non-zero.
    const float k = 1.0f / (ratio * ratio);

    // 3. Stator side, ohm and H.
    generator_R1Stator = r1;
    generator_R2Stator = r2;
    generator_LsStator = x1 * w;
    generator_LrStator = x2 * w;
    generator_LmNomStator = xm * w;
    // 4. Referred to the rotor.
    gsc_R1 = generator_R1Stator * k;
    gsc_R2 = generator_R2Stator * k;
    gsc_Ls = generator_LsStator * k;
    gsc_Lr = generator_LrStator * k;
    gsc_Lm = generator_LmNomStator * k;
    // 5.
    gsc_LSigma = ((xm * x1) / (xm + x1) + x2) * w * k;
    // 6.
    Param_Rule(gParam.gsc_LSigma, gsc_LSigma);
    // Plain sum of both leakages, whereas gsc_LSigma puts the stator leakage in parallel with the
    // magnetising branch and so comes out smaller. The gains below choose between the two, so they
    // are not interchangeable.
    Param_Rule(gParam.gsc_LLeakTot, (x1 + x2) * w * k);
    Param_Rule(gParam.gsc_NegSeqCompGain, gParam.generator_StatorRatio / (x1 + x2));
    // 7. Bounds of the magnetising inductance estimate, H.
    Param_Rule(gParam.gsc_LmEstMax, d(generator_LmNomStator) * 1.2);
    Param_Rule(gParam.gsc_LmEstMin, d(generator_LmNomStator) * 0.6);
    // 8. Stator current level with the contactor commanded open, A.
    {
        // Peak current a. The squares of three balanced phase currents add up to 1.5 * a * a, and
        // the level is the root of that sum: a base of 1000 A with a ratio of 1 gives 1414 A and a
        // level of 1732 A.
        const float a = d(gParam.stator_OverCurrentBase) * 1.41421356237 * d(gParam.stator_OverCurrentRatio);
        Param_Rule(gParam.stator_OverCurrentLvl, std::sqrt(d(a) * (1.5 * d(a))));
    }
    // 9.
    Param_Rule(gParam.stator_I2SumFilBw, 1.0f / dt2);
    // 10. Rated generator angular frequency, rad/s.
    stator1_OmegaRat = d(gParam.generator_FreqRat) * 6.28318530718;
    // 11. Rated stator active current, A peak.
    const float i0 = (d(gParam.generator_PowerRat * gParam.gsc_OverLoadRatio) /
                      (d(gParam.stator_VllRat) * 1.73205080757)) * 1.41421356237;
    if (gParam.pump_PumpbackModeEnb == 1)
        stator1_IdRat = i0;
    else
        stator1_IdRat = (gParam.gsc_SpeedSyncRpm / gParam.gsc_SpeedRatRpm) * i0;
    // 12. Rated stator reactive current, A peak.
    const float pf = gParam.generator_PowerFactorRat;
    // Multiplies the active current by the tangent of the phase angle: a power factor of 0.9 gives
    // 0.484. The factor must lie above 0 and not exceed 1, otherwise the root has no finite real
    // value.
    stator1_IqRat = std::sqrt(1.0 / d(pf * pf) - 1.0) * d(i0);
    // 13. Rated rotor-current frequency, Hz.
    if (gParam.pump_PumpbackModeEnb == 1)
        gsc_HzRat = gParam.generator_FreqRat;
    else
        gsc_HzRat = ((gParam.gsc_SpeedSyncRpm - gParam.gsc_SpeedMaxRpm) * gParam.generator_FreqRat) /
                    gParam.gsc_SpeedSyncRpm;
    // 14. Rated back-EMF, V peak.
    const float e = (d(gParam.stator_VllRat) + d(generator_R1Stator) * (0.707106781 * d(stator1_IdRat))) *
                    1.41421356237 * 0.577350269;
    // 15.-19. Rated rotor flux, currents and d voltage.
    gsc_FluxRat = ((generator_LrStator + generator_LmNomStator) / generator_LmNomStator) *
                  (e / stator1_OmegaRat) / gParam.generator_StatorRatio;
    gsc_IqRat = (e / (stator1_OmegaRat * generator_LmNomStator)) * gParam.generator_StatorRatio;
    // Negative sign: the rotor d current has to oppose the stator d current, enlarged by the
    // stator leakage. Later limits therefore take its absolute value.
    gsc_IdRat = (d(generator_LsStator + generator_LmNomStator) * (-d(stator1_IdRat) * d(gParam.generator_StatorRatio))) /
                d(generator_LmNomStator);
    gsc_AmpsRat = std::sqrt(d(gsc_IqRat * gsc_IqRat + gsc_IdRat * gsc_IdRat));
    // gsc_HzRat is negative above synchronous speed, for example -16.7 Hz at 2000 rpm against 1500
    // rpm at 50 Hz, which makes the flux term positive. The regulator limits in step 39 use half
    // the magnitude of this voltage.
    gsc1_VdRat = d(gsc_FluxRat) * (-6.28318530718 * d(gsc_HzRat)) + d(gsc_R2 * gsc_IdRat);
    // 20. Power-dip levels, V.
    gsc1_VllRulePowerDip = d(gParam.grid_VllRat) * 1.41421356237;
    // The dip is recognised at 72 % and left at 79 % of the peak line voltage: at 690 V these are
    // 702.6 V and 770.9 V.
    Param_Rule(gParam.gsc_PowerDipOnLvl, d(gsc1_VllRulePowerDip) * 0.72);
    Param_Rule(gParam.gsc_PowerDipOffLvl, d(gsc1_VllRulePowerDip) * 0.79);
    // 21.-22.
    Param_Rule(gParam.gsc_PowerDipIdMax, d(std::fabs(gsc_IdRat)) * 0.2);
    Param_Rule(gParam.gsc_PowerDipIdGain, 200.0f * gParam.gsc_DcLinkCap);
    // 23. Rated torque, N m.
    gsc_TorqueRat = d(gParam.generator_PowerRat) / (d(gParam.gsc_SpeedRatRpm) * 0.104719751);
    gsc1_TorqueRatRcp = 1.0f / gsc_TorqueRat;
    // 24. Torque limits.
    Param_Rule(gParam.gsc_TorqueLimRegenStatic, 1.25f * gsc_TorqueRat);
    // The motor limit is far tighter than the generating one, 5 % against 125 % of rated torque.
    Param_Rule(gParam.gsc_TorqueLimMotor, d(gsc_TorqueRat) * 0.05);
    // 25. DC-link derating levels and the ready level, V.
    Param_Rule(gParam.gsc_TorqueDerateVdcLvl, d(gParam.grid_VllRat) * 1.7677669529625 * 1250.0 / 1200.0);
    // At 690 V derating starts at 1270.6 V and this upper level is 1280.7 V. Step 26 divides by a
    // quarter of the gap, giving a slope of about 0.39 per volt, so fixed values must keep the two
    // levels apart.
    Param_Rule(gParam.gsc_TorqueDerateVdcMax, d(gParam.grid_VllRat) * 1.7819090885862001 * 1250.0 / 1200.0);
    Param_Rule(gParam.gsc_VdcReadyLvl, d(gParam.grid_VllRat) * 0.707106781185);
    // 26.
    Param_Rule(gParam.gsc_TorqueDerateVdcSlope,
               1.0f / ((gParam.gsc_TorqueDerateVdcMax - gParam.gsc_TorqueDerateVdcLvl) * 0.25f));
    // 27.
    Param_Rule(gParam.statorSync_OverCurrentFilBw, 1.0f / dt1Gsc);
    // 28. Synchronisation over-current level.
    {
        // The level is in squared amperes: twice the rated q current, squared, times 2.5. For 300
        // A this is 600 * 600 * 2.5 = 900000, so it must be compared with a squared current.
        const float l = gsc_IqRat + gsc_IqRat;
        Param_Rule(gParam.statorSync_OverCurrentLvl, d(l) * (2.5 * d(l)));
    }
    // 29. Rated stator phase voltage, V peak.
    stator_VlnIn = d(gParam.grid_VllRat) * 1.41421356237 * 0.577350269;
    stator1_VlnInRcp = 1.0f / stator_VlnIn;
    // 30. Stator PLL and monitor settings.
    Param_Rule(gParam.stator_PllClearVoltRatio, gParam.lsc_PllClearVoltRatio);
    // The stator monitor inherits the stored grid settings, so an override on a grid member
    // reaches the stator as well unless the stator member has its own bit set.
    Param_Rule(gParam.stator_VLossLvl, gParam.grid_AcLossVoltLvl);
    Param_Rule(gParam.stator_VLossRecoverLvl, gParam.grid_AcLossRecoverLvl);
    Param_Rule(gParam.stator_VLossTime, gParam.grid_AcLossTime);
    Param_Rule(gParam.stator_PllOmegaMin, 0.25f * gParam.grid_OmegaRat);
    Param_Rule(gParam.stator_PllOmegaMax, 15.0f * gParam.grid_OmegaRat);
    Param_Rule(gParam.stator_VdqErrFilBw, gParam.grid_VdqErrFilBw);
    Param_Rule(gParam.stator_VdqImbFilBw, gParam.grid_VdqImbFilBw);
    Param_Rule(gParam.stator_VMagPeakRiseBw, gParam.grid_AcVoltPeakRiseBw);
    Param_Rule(gParam.stator_VMagPeakFallBw, gParam.grid_AcVoltPeakFallBw);
    Param_Rule(gParam.stator_PhaseImbSetpointRun, gParam.grid_PhaseImbSetpointRun);
    Param_Rule(gParam.stator_PhaseImbSetpointIdle, gParam.grid_PhaseImbSetpointIdle);
    Param_Rule(gParam.stator_PhaseImbRefOffset, gParam.grid_PhaseImbRefOffset);
    Param_Rule(gParam.stator_PhaseImbIntMax, gParam.grid_PhaseImbIntMax);
    Param_Rule(gParam.stator_AcLineWatchdogTime, gParam.grid_AcLineWatchdogTime);
    Param_Rule(gParam.stator_VMagMonFilBw, 0.5f / dt2);
    Param_Rule(gParam.stator_PllPhaseTrpLvl, d(gParam.grid_VllRat) * 1.41421356237 * 0.577350269 * 0.707106781185);
    Param_Rule(gParam.stator_PllOmegaMonFilBw, gParam.grid_PllOmegaMonFilBw);
    Param_Rule(gParam.stator_VFbkErrTrpLvl, d(stator_VlnIn) * 0.1);
    Param_Rule(gParam.stator_PllPrpGainRun, gParam.lsc_PllPrpGainRun);
    Param_Rule(gParam.stator_PllIntGainRun, gParam.lsc_PllIntGainRun);
    Param_Rule(gParam.stator_PllPrpGainAcq, gParam.lsc_PllPrpGainAcq);
    Param_Rule(gParam.stator_PllIntGainAcq, gParam.lsc_PllIntGainAcq);
    Param_Rule(gParam.stator_OverVoltLvl, gParam.grid_OverVoltTrpLvl);
    Param_Rule(gParam.stator_PllProvenTime, gParam.lsc_PllProvenTime);
    // 31. Stator current-transformer check.
    Param_Rule(gParam.stator_IqPfCtCheck, -d(gsc_IqRat) / d(gParam.generator_StatorRatio));
    {
        // Half the rated q current seen from the stator, squared by the rule below: 300 A and a
        // ratio of 0.5 give 300 A and a level of 90000.
        const float m = (d(gsc_IqRat) * 0.5) / d(gParam.generator_StatorRatio);
        Param_Rule(gParam.stator_CtErrTrpLvl, m * m);
    }
    // 32. Stator regulators.
    Param_Rule(gParam.stator_IqRegIntGain, 10.0f);
    Param_Rule(gParam.stator_IqRegPrpGain, 0.0f);
    {
        // Magnetising current at 75 % of the rated phase voltage. stator_IqRegMax never falls
        // below 100, while stator_VRegMax takes the computed value without that floor.
        const double x = (d(gParam.grid_VllRat) * 0.75 * 1.41421356237 * 0.577350269) /
                         d(stator1_OmegaRat * generator_LmNomStator);
        Param_Rule(gParam.stator_IqRegMax, x >= 100.0 ? x : 100.0);
        Param_Rule(gParam.stator_VRegIntGain, 10.0f / (stator1_OmegaRat * generator_LmNomStator));
        Param_Rule(gParam.stator_VRegPrpGain, 0.0f * (10.0f / (stator1_OmegaRat * generator_LmNomStator)));
        Param_Rule(gParam.stator_VRegMax, x);
    }
    Param_Rule(gParam.stator_FluxMin,
               ((d(gParam.grid_VllRat) * 1.41421356237 * 0.577350269) / d(stator1_OmegaRat)) * 0.66);
    // 33. Resistances with the external ones, stator time constant.
    generator_RsStator = generator_R1Stator + gParam.generator_R1Ext;
    gsc_Rr = gsc_R2 + gParam.generator_R2Ext;
    // The external stator resistance is divided by the squared ratio to refer it to the rotor; the
    // external rotor resistance above is already on that side and is added unchanged. gsc_Rs must
    // be non-zero for the time constant that follows.
    gsc_Rs = gParam.generator_R1Ext / (gParam.generator_StatorRatio * gParam.generator_StatorRatio) + gsc_R1;
    gsc_Ts = (gsc_Lm + gsc_Ls) / gsc_Rs;
    // 34. Stator d compensation and regulator.
    Param_Rule(gParam.gsc_IdCompMax, d(gsc_AmpsRat) * 0.1);
    Param_Rule(gParam.stator_IdCompMax, d(gParam.stator_IRat) * 0.282842712474);
    Param_Rule(gParam.stator_IdRegMax, stator1_IdRat * gParam.generator_StatorRatio);
    Param_Rule(gParam.stator_IdRegIntGain, gParam.generator_StatorRatio * 10.0f);
    Param_Rule(gParam.stator_IdRegPrpGain, 0.0f);
    // 35. Integrator discharge factor per rotor-side Task1.
    {
        float r = gParam.gsc_IntDischargeRate;
        // Limits the rate to one full discharge per period, so the factor cannot become negative:
        // at 200 us a rate of 100 gives 0.98, and 10000 is cut to 5000 and gives 0.
        if (gParam.gsc_IntDischargeRate > dt1GscRcp) r = dt1GscRcp;
        gsc1_IntDischargeScale = 1.0f - dt1Gsc * r;
        // A negative rate would give a factor above 1 and let the integrator grow; it is held at
        // 1, which means no discharge.
        if (gsc1_IntDischargeScale > 1.0f) gsc1_IntDischargeScale = 1.0f;
    }
    // 36.-38.
    Param_Rule(gParam.gsc_IdRateGain, 2.0f / (gParam.gsc_LSigma + gParam.gsc_LLeakTot));
    Param_Rule(gParam.gsc_IdRateMin, std::fabs(gsc_IdRat) * 25.0f);
    // Sum of both resistances including the external ones. The integral gains of step 39 and the
    // damping gains of step 44 depend on it, so it cannot move below them.
    gsc_RSigma = gsc_Rr + gsc_Rs;
    // 39. Rotor current regulators.
    {
        // With a period of 200 us, g is 1 / (6.48 * 0.0002), about 771.6, and b is 1250. A leakage
        // of 0.2 mH and 0.01 ohm then give gains of 0.25 and 7.7. Both axes get the same values
        // and limits.
        const float g = rotorLoopGain();
        const float b = 0.25f * dt1GscRcp;
        Param_Rule(gParam.gsc_IdRegPrpGain, gParam.gsc_LLeakTot * b);
        Param_Rule(gParam.gsc_IdRegIntGain, gsc_RSigma * g);
        Param_Rule(gParam.gsc_IdRegMax, std::fabs(0.5 * d(gsc1_VdRat)));
        Param_Rule(gParam.gsc_IqRegPrpGain, gParam.gsc_LLeakTot * b);
        Param_Rule(gParam.gsc_IqRegIntGain, gsc_RSigma * g);
        Param_Rule(gParam.gsc_IqRegMax, std::fabs(0.5 * d(gsc1_VdRat)));
    }
    // 40. Bridge thermal test regulator.
    GSC_LTotal = gParam.GSC_LTotal;
    // Scales the test bandwidth by twice the switching frequency before it is applied to the Task1
    // rate, so gsc_SwitchFreq must be non-zero.
    GSC_BridgeThermalTest_IRegBw =
        (gParam.test_ThermalIRegBw / (gParam.gsc_SwitchFreq + gParam.gsc_SwitchFreq)) * dt1GscRcp;
    GSC_BridgeThermalTest_IRegWn = 0.5f * GSC_BridgeThermalTest_IRegBw;
    Param_Rule(gParam.test_ThermalIdPrpGain, GSC_LTotal * GSC_BridgeThermalTest_IRegBw);
    Param_Rule(gParam.test_ThermalIqPrpGain, GSC_LTotal * GSC_BridgeThermalTest_IRegBw);
    // Square of half the bandwidth times the inductance, the same pattern as the line-side current
    // regulators.
    Param_Rule(gParam.test_ThermalIdIntGain,
               GSC_BridgeThermalTest_IRegWn * GSC_BridgeThermalTest_IRegWn * GSC_LTotal);
    Param_Rule(gParam.test_ThermalIqIntGain, gParam.test_ThermalIdIntGain);
    Param_Rule(gParam.test_ThermalIdRegMax, d(gParam.gsc_IRat) * 1.1);
    Param_Rule(gParam.test_ThermalIqRegMax, gParam.test_ThermalIdRegMax);
    // 41. Rotor resonant regulators.
    Param_Rule(gParam.gsc_IRegResOutScale, d(gParam.gsc_IRegResOutGain) * 1.73205080757 / d(gParam.lsc_VdcRefNom));
    // Same limit as on the line side, but the gain pair is an input here and no rule in this
    // function writes it. The scale must be stored first and be non-zero; the pumpback stage
    // clears it only after this division.
    Param_Rule(gParam.gsc_IRegResIntMax,
               d(gParam.gsc_IRegResOutMax) /
                   (std::sqrt(d(gParam.gsc_IRegResGainD * gParam.gsc_IRegResGainD +
                                gParam.gsc_IRegResGainQ * gParam.gsc_IRegResGainQ)) *
                    d(gParam.gsc_IRegResOutScale)));
    Param_Rule(gParam.gsc_IRegDcOutScale, d(gParam.gsc_IRegDcOutGain) * 1.73205080757 / d(gParam.lsc_VdcRefNom));
    Param_Rule(gParam.gsc_IRegDcIntMax,
               d(gParam.gsc_IRegDcOutMax) /
                   (std::sqrt(d(gParam.gsc_IRegDcGainD * gParam.gsc_IRegDcGainD +
                                gParam.gsc_IRegDcGainQ * gParam.gsc_IRegDcGainQ)) *
                    d(gParam.gsc_IRegDcOutScale)));
    // 42. Grid-to-stator voltage mismatch level, V, and its square.
    Param_Rule(gParam.stator_GridVdqImbLvl, d(lsc_VPhaseMag) * 0.5217);
    // Kept squared so that it can be compared with the squared length of a voltage vector without
    // taking a root; at 690 V the level is about 293.9 V.
    lsc_StatorVdqImbThrs = gParam.stator_GridVdqImbLvl * gParam.stator_GridVdqImbLvl;
    // 43. Rotor speed filter bandwidth, 1/s.
    {
        // About 0.4165 of the Task1 rate: 5000 gives 2082. The upper bound is applied last and
        // wins over the floor of 1800, so a rate of 1000 ends at 1000 and the filter never exceeds
        // one full step per period.
        float f = d(dt1GscRcp) * 2500.0 * 0.0001666;
        if (1800.0f > f) f = 1800.0f;
        if (f > dt1GscRcp) f = dt1GscRcp;
        Param_Rule(gParam.gsc_OmegaRotorFilBw, f);
    }
    // 44.
    DampingControl_ParameterRule();
    // 45. Dead-time terms.
    Param_Rule(gParam.gsc_DeadtimeCurrLvl, (d(gParam.grid_VllRat) * 0.8164965806577678 * 0.77) /
                                               (d(gParam.gsc_LLeakTot) * (6.28318530718 * d(gParam.gsc_SwitchFreq))));
    Param_Rule(gParam.gsc_DeadtimeDuty, 2.0f * (gParam.gsc_SwitchFreq * gParam.pwm_DeadTime));
    // Uses the stored duty and current level, so fixing either one changes the gain. The current
    // level must be non-zero.
    Param_Rule(gParam.gsc_DeadtimeCompGain, gParam.gsc_DeadtimeDuty / gParam.gsc_DeadtimeCurrLvl);
    // 46. Pole pairs.
    generator_PolePairs = static_cast<float>(gParam.generator_PolePairs);
    // Pole pairs are converted to double before dividing, which keeps the quotient from being
    // truncated as an integer: 2 pole pairs give 0.333 here and 0.5 in the reciprocal below.
    generator_KPolesRcp = 0.6666666666 / static_cast<double>(gParam.generator_PolePairs);
    generator_PolePairRcp = 1.0 / static_cast<double>(gParam.generator_PolePairs);
    // 47. Reciprocals and the speed change limit per Task2 period.
    generator_StatorVoltsRcp = 1.0 / ((d(gParam.stator_VllRat) * 1.41421356237) / 1.73205080757);
    generator_StatorRatioRcp = 1.0f / gParam.generator_StatorRatio;
    stator1_XmNomRcp = 1.0 / (d(generator_LmNomStator) * (6.28318530718 * d(gParam.generator_FreqRat)));
    // Largest speed change allowed in one Task2 period, so it has to be formed again whenever dt2
    // changes.
    generator_MaxSpeedDt = dt2 * gParam.generator_MaxSpeedAccel;
    // 48. Rotor-side Task1 periods in a third of a grid period.
    Param_Rule(gParam.load_IbDelaySamples,
               std::ceil(d(((1.0f / gParam.grid_FreqRat) / 360.0f * 120.0f) / dt1Gsc)));
    // 49. Medium-voltage to grid line voltage ratio.
    MediumVoltageRatio = gParam.grid_MediumVoltageCfg != 0 ? gParam.grid_MvVllRat / gParam.grid_VllRat : 1.0f;
    // 50.
    GSC_ParametersRuleExt();
}

// Pumpback (back-to-back test) mode values.
void Parameters_PumpbackRule() {
    // The value has to be exactly 1, as in the pumpback cases of GSC_ParametersRule. The stage
    // must follow that function, whose rules write the regulator and PLL members below and would
    // otherwise replace these values.
    if (gParam.pump_PumpbackModeEnb != 1) return;
    // Clearing both output scales takes the rotor resonant regulators out of the output, while
    // their integrator limits keep the finite values already computed.
    Param_Rule(gParam.gsc_IRegResOutScale, 0.0f);
    Param_Rule(gParam.gsc_IRegDcOutScale, 0.0f);
    Param_Rule(gParam.stator_VRegIntGain, 0.08f);
    Param_Rule(gParam.stator_VRegPrpGain, 0.01f);
    Param_Rule(gParam.stator_CtErrTrpLvl, 500.0f);
    Param_Rule(gParam.stator_FluxMin, 1.7931f);
    Param_Rule(gParam.stator_PllIntGainAcq, 13.0f);
    Param_Rule(gParam.stator_PllPrpGainAcq, 0.494f);
    // A zero weight removes the adaptation of the magnetising inductance in this mode.
    Param_Rule(gParam.gsc_LmAdaptWeight, 0.0f);
}

// Runs the complete derivation; the order of the stages is part of the result. Config needs the
// stator voltage from the general rules, the line side needs the ride-through current from Config,
// and the rotor side needs the grid levels from the line side.
void Parameter_Rules() {
    PushOneEvent(Event_ParameterRules);
    // Runs ahead of the derivation so that the rules copying times, such as stator_PllProvenTime,
    // already see the simulation values.
    SaberSim_ParameterRules();
    Parameter_InitRules();
    Parameter_ConfigRules();
    LSC_ParametersRule();
    GSC_ParametersRule();
    Parameters_PumpbackRule();
    // Repeats the first stage so that simulation values have the last word over derived ones,
    // except for members whose override bit is set.
    SaberSim_ParameterRules();
}
