#include "lsc/LSC_PWM.h"

#include <cmath>
#include <cstdint>

#include "control/ControlIdioms.h"
#include "control/NumericConvert.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// The middle one of the three phase commands, by segment code
// 4·[a ≥ b] + 2·[b ≥ c] + [c ≥ a]; 0 for the codes 0 and 7.
float middleCommand(int32_t seg, float a, float b, float c) {
    switch (seg) {
        case 1: return b;  // a < b < c
        case 2: return a;  // c < a < b
        case 3: return c;  // a <= c <= b
        case 4: return c;  // b < c < a
        case 5: return a;  // b < a <= c
        case 6: return b;  // c <= b <= a
        default: return 0.0f;
    }
}

// Modulation reference relative to half the DC-link voltage, kept within
// ±0.999999 (the float nearest each bound).
void limitReference(float& ref) {
    if (static_cast<double>(ref) < -0.999999) ref = static_cast<float>(-0.999999);
    if (static_cast<double>(ref) > 0.999999) ref = static_cast<float>(0.999999);
}

}  // namespace

void LSC_PWM_CaculateReference() {
    // DC mid-point error, per unit of the DC-link voltage. While the DC link is
    // fully discharged its reciprocal is infinite; the error is then taken as 0
    // so that the filter and the balancing integrator stay finite.
    lsc_VdcErr = (lsc_VdcUpFbk - lsc_VdcDownFbk) * lsc_VdcFbkRcp;
    if (!std::isfinite(lsc_VdcErr)) lsc_VdcErr = 0.0f;

    // Low-pass of the mid-point error (gain not bounded).
    lsc_VdcErrFil = (lsc_VdcErr - lsc_VdcErrFil) * (gParam.lsc_VdcHalfFilBw * dt1Lsc) + lsc_VdcErrFil;

    // Mid-point balancing, incremental PI, while the current loop runs and
    // neutral-point balancing is selected on either bridge.
    if ((gParam.pwm_NpcLscBalEnb == 1 || gParam.pwm_NpcGscBalEnb == 1) && lsc_IRegEnb != 0) {
        lsc_d_VdcErrFil = lsc_VdcErrFil - lsc_VdcErrFil_1;
        lsc_dVdc_PI = dt1Lsc * gParam.pwm_NpBalIntGain * lsc_VdcErrFil + gParam.pwm_NpBalPrpGain * lsc_d_VdcErrFil +
                      lsc_dVdc_PI;
        if (lsc_dVdc_PI < -gParam.pwm_NpBalMax) lsc_dVdc_PI = -gParam.pwm_NpBalMax;
        if (lsc_dVdc_PI > gParam.pwm_NpBalMax) lsc_dVdc_PI = gParam.pwm_NpBalMax;
        lsc_VdcErrFil_1 = lsc_VdcErrFil;
    } else {
        lsc_dVdc_PI = 0.0f;
    }

    // Segment code and min-max zero-sequence injection: half the middle command.
    const float a = lsc_UaCmd;
    const float b = lsc_UbCmd;
    const float c = lsc_UcCmd;
    lsc1_UCmdSeg = 4 * (a >= b ? 1 : 0) + 2 * (b >= c ? 1 : 0) + (c >= a ? 1 : 0);
    lsc1_UnCmd = static_cast<float>(0.5 * middleCommand(lsc1_UCmdSeg, a, b, c));

    // References relative to half the DC-link voltage (× 2/√3), limited.
    lsc_UaCmd1 = static_cast<float>(static_cast<double>(lsc1_UnCmd + lsc_UaCmd) * 1.154700538);
    lsc_UbCmd1 = static_cast<float>(static_cast<double>(lsc1_UnCmd + lsc_UbCmd) * 1.154700538);
    lsc_UcCmd1 = static_cast<float>(static_cast<double>(lsc1_UnCmd + lsc_UcCmd) * 1.154700538);
    limitReference(lsc_UaCmd1);
    limitReference(lsc_UbCmd1);
    limitReference(lsc_UcCmd1);
}

namespace {

// Narrow-pulse rule for a pulse: two adjacent pulses of combined width within
// [m, 2L] are snapped to m or to G = 2L - 1.
void snapPulse(int64_t& cnt, int64_t cntOld, int64_t m, int64_t L, int64_t T, int64_t G) {
    const int64_t s = cnt + cntOld;
    if (m <= s && s <= 2 * L) {
        if (s < T && cntOld + 1 < L)
            cnt = m - cntOld;
        else
            cnt = G - cntOld;
    }
}

// Narrow-pulse rule for a gap: the combined time between two pulses within
// [m, 2L] is snapped to m or to G.
void snapGap(int64_t& cnt, int64_t cntOld, int64_t U, int64_t m, int64_t L, int64_t T, int64_t G) {
    const int64_t x = 2 * U - cntOld - cnt;
    if (m <= x && x <= 2 * L) {
        if (x < T && U - cntOld + 1 < L)
            cnt = 2 * U - m - cntOld;
        else
            cnt = 2 * U - cntOld - G;
    }
}

struct PhaseCounts {
    int64_t& p;
    int64_t& o;
    int64_t& n;
    int64_t& pOld;
    int64_t& oOld;
    int64_t& nOld;
};

PhaseCounts phaseCounts(int phase) {
    switch (phase) {
        case 0: return {lsc_tmp_Tap, lsc_tmp_Tao, lsc_tmp_Tan, lsc_tmp_Tap_old, lsc_tmp_Tao_old, lsc_tmp_Tan_old};
        case 1: return {lsc_tmp_Tbp, lsc_tmp_Tbo, lsc_tmp_Tbn, lsc_tmp_Tbp_old, lsc_tmp_Tbo_old, lsc_tmp_Tbn_old};
        default: return {lsc_tmp_Tcp, lsc_tmp_Tco, lsc_tmp_Tcn, lsc_tmp_Tcp_old, lsc_tmp_Tco_old, lsc_tmp_Tcn_old};
    }
}

// Ticks of a duration given as a fraction of the carrier half.
int64_t fractionTicks(float fraction) {
    return Util_TruncToInt64(static_cast<float>(lsc_UFull) * fraction);
}

// Bridge switch enables and the IGBT over-current retry enable after a
// three-level modulation run.
void npcCommonTail() {
    if (lsc_PwmEnb != 0) lsc_PwmBlockBits |= 0x7Eu;
    lsc_IgbtOverCurrentRetryEnable = (gParam.pwm_IgbtOverCurrentRetryEnb != 0 && lsc_IgbtOverCurrentRetryTimeout == 0 &&
                                      lsc_PwmEnb != 0 && lsc_IgbtFastShutDown == 0 && lsc_Running != 0)
                                         ? 1u
                                         : 0u;
}

}  // namespace

void NPC_Lsc_narrow_pulse_elimination() {
    const int64_t m = powerModule_PwmFullLimt;  // minimum pulse width, ticks
    const int64_t L = m + 1;
    const int64_t T = L + (L >> 1);
    const int64_t G = 2 * L - 1;
    const int64_t U = lsc_UFull;

    for (int phase = 0; phase < 3; ++phase) {
        PhaseCounts k = phaseCounts(phase);
        if (lsc_PwmUpState == 0) {
            snapGap(k.p, k.pOld, U, m, L, T, G);
            snapPulse(k.n, k.nOld, m, L, T, G);
        } else {
            snapGap(k.n, k.nOld, U, m, L, T, G);
            snapPulse(k.p, k.pOld, m, L, T, G);
        }
        k.o = U - k.p - k.n;
    }

    // Minimum neutral-level time of a phase that uses both outer levels.
    for (int phase = 0; phase < 3; ++phase) {
        PhaseCounts k = phaseCounts(phase);
        if (k.p > 0 && k.n > 0 && k.o < 3 * L) k.o = 3 * L;
    }

    for (int phase = 0; phase < 3; ++phase) {
        PhaseCounts k = phaseCounts(phase);
        k.pOld = k.p;
        k.oOld = k.o;
        k.nOld = k.n;
    }
}

void NPC_LSC_PWM_CaculateReference_SVPWM_simpl() {
    // Keep each reference off the outer levels by the zero-state limit.
    const float lim = 1.0f - lsc_ZeroStatelimit;
    float* const refsToLimit[3] = {&lsc_UaCmd1, &lsc_UbCmd1, &lsc_UcCmd1};
    for (float* u : refsToLimit) {
        if (*u < -lim) *u = -lim;
        if (*u > lim) *u = lim;
    }

    // Largest, middle and smallest phase (0: a, 1: b, 2: c) by segment code.
    int maxPh = -1, midPh = -1, minPh = -1;
    switch (lsc1_UCmdSeg) {
        case 1: maxPh = 2; midPh = 1; minPh = 0; break;
        case 2: maxPh = 1; midPh = 0; minPh = 2; break;
        case 3: maxPh = 1; midPh = 2; minPh = 0; break;
        case 4: maxPh = 0; midPh = 2; minPh = 1; break;
        case 5: maxPh = 2; midPh = 0; minPh = 1; break;
        case 6: maxPh = 0; midPh = 1; minPh = 2; break;
        default: break;
    }
    const float refs[3] = {lsc_UaCmd1, lsc_UbCmd1, lsc_UcCmd1};
    const float currents[3] = {lsc_Ia, lsc_Ib, lsc_Ic};
    const bool ordered = maxPh >= 0;
    lsc1_UmaxCmd = ordered ? refs[maxPh] : 0.0f;
    lsc_Imax = ordered ? currents[maxPh] : 0.0f;
    lsc1_UmidCmd = ordered ? refs[midPh] : 0.0f;
    lsc_Imid = ordered ? currents[midPh] : 0.0f;
    lsc1_UminCmd = ordered ? refs[minPh] : 0.0f;
    lsc_Imin = ordered ? currents[minPh] : 0.0f;

    // Neutral-point duty of the middle phase: the plain duty at small middle
    // current, else the duty that cancels the mid-point current. Without any
    // current (0/0, possible with a threshold of 0) every duty cancels it, and
    // the plain duty is used.
    const float plainDuty = 1.0f - std::fabs(lsc1_UmidCmd);
    float g;
    if (gParam.pwm_NpcSvpwmIThr > std::fabs(lsc_Imid)) {
        g = plainDuty;
    } else {
        g = -((1.0f + lsc1_UminCmd) * lsc_Imin + lsc_Imax * (1.0f - lsc1_UmaxCmd)) / lsc_Imid;
        if (std::isnan(g)) g = plainDuty;
    }

    // Bounds: at least 20 µs of the Task1 period, at most 1 - |Umid|.
    const float gMin = static_cast<float>(dt1LscRcp * 2e-5);
    const float gMax = plainDuty;
    if (gMin > g) g = gMin;
    if (g > gMax) g = gMax;

    // Steer the mid-point current with the balancing term.
    const float t = lsc_dVdc_PI;
    if (t * lsc_Imid >= 0.0f)
        g = g - std::fabs(t) * (g - gMin);
    else
        g = g + std::fabs(t) * (gMax - g);

    if (gParam.pwm_NpcLscBalEnb != 1) g = gMax;

    // Dwell fractions at the positive rail, the mid-point and the negative rail.
    float frac[3][3] = {};  // [phase][p, o, n]
    if (ordered) {
        frac[maxPh][0] = lsc1_UmaxCmd;
        frac[maxPh][1] = 1.0f - lsc1_UmaxCmd;
        frac[maxPh][2] = 0.0f;
        frac[minPh][0] = 0.0f;
        frac[minPh][1] = 1.0f + lsc1_UminCmd;
        frac[minPh][2] = -lsc1_UminCmd;
        frac[midPh][0] = (1.0f + lsc1_UmidCmd - g) / 2;
        frac[midPh][1] = g;
        frac[midPh][2] = (1.0f - lsc1_UmidCmd - g) / 2;
    }
    for (int phase = 0; phase < 3; ++phase) {
        PhaseCounts k = phaseCounts(phase);
        k.p = fractionTicks(frac[phase][0]);
        k.o = fractionTicks(frac[phase][1]);
        k.n = fractionTicks(frac[phase][2]);
    }

    if (gParam.pwm_NpcNarrowPulseElim != 0.0f) NPC_Lsc_narrow_pulse_elimination();
    npcCommonTail();
}

namespace {

// Mid-point current predicted for a common-mode offset v.
float predictedMidCurrent(float v) {
    return -(std::fabs(lsc_UaCmd1 + v) * lsc_Ia + std::fabs(lsc_UbCmd1 + v) * lsc_Ib +
             std::fabs(lsc_UcCmd1 + v) * lsc_Ic);
}

// Polarity guard: a reference that jumps from near one outer level straight
// across zero is held just on the far side of zero for one half.
void guardPolarity(float& cmd, float& cmdOld) {
    if (static_cast<double>(cmdOld) > 0.95 && cmd < 0.0f)
        cmd = 0.05f;
    else if (static_cast<double>(cmdOld) < -0.95 && cmd > 0.0f)
        cmd = -0.05f;
    cmdOld = cmd;
}

// Quantise one reference to ticks of the carrier half, carrying the fraction
// of a tick over to the next half.
void quantisePhase(float r, float& frac, int64_t& quant, int64_t& p, int64_t& o, int64_t& n) {
    const float u = static_cast<float>(lsc_UFull);
    int64_t q;
    const float v = u * r + frac;
    if (r >= 0.0f) {
        q = Util_TruncToInt64(v);
        frac = v - static_cast<float>(q);
    } else {
        q = Util_TruncToInt64(-v);
        frac = v + static_cast<float>(q);
    }
    if (q < 0) q = 0;
    const float qMax = (1.0f - lsc_ZeroStatelimit) * u;
    if (static_cast<float>(q) > qMax) q = Util_TruncToInt64(qMax);
    quant = q;
    if (r >= 0.0f) {
        p = q;
        o = lsc_UFull - q;
        n = 0;
    } else {
        n = q;
        o = lsc_UFull - q;
        p = 0;
    }
}

}  // namespace

void NPC_LSC_PWM_CaculateReference_SPWM_Simp1() {
    // Size of the candidate common-mode offset from the mid-point error.
    lsc_VdcDelta = std::fabs(lsc_VdcErrFil) * gParam.pwm_NpcVdcDeltaGain;
    if (lsc_VdcDelta > gParam.pwm_NpcVdcDeltaMax) lsc_VdcDelta = gParam.pwm_NpcVdcDeltaMax;

    // Choose the offset whose predicted mid-point current works against the error.
    const float d = lsc_VdcDelta;
    const float iPos = predictedMidCurrent(d);
    const float iNeg = predictedMidCurrent(-d);
    const float iZero = predictedMidCurrent(0.0f);
    if (lsc_VdcErrFil < 0.0f) {
        if (iZero > iPos && iZero > iNeg)
            lsc_Vcom = 0.0f;
        else if (iZero <= iPos && iPos > iNeg)
            lsc_Vcom = d;
        else
            lsc_Vcom = -d;
    } else {
        if (iZero < iPos && iZero < iNeg)
            lsc_Vcom = 0.0f;
        else if (iPos <= iZero && iPos < iNeg)
            lsc_Vcom = d;
        else
            lsc_Vcom = -d;
    }

    // Keep the extreme phase inside the outer level.
    const float w = gParam.pwm_NpcSpwmUMax - lsc_ZeroStatelimit;
    const int32_t seg = lsc1_UCmdSeg;
    if (lsc_Vcom > 0.0f) {
        const float top = (seg == 4 || seg == 6) ? lsc_UaCmd1 : (seg == 1 || seg == 5) ? lsc_UcCmd1 : lsc_UbCmd1;
        if (lsc_Vcom + top >= w) {
            lsc_Vcom = w - top;
            if (lsc_Vcom < 0.0f) lsc_Vcom = 0.0f;
        }
    } else {
        const float bottom = (seg == 1 || seg == 3) ? lsc_UaCmd1 : (seg == 2 || seg == 6) ? lsc_UcCmd1 : lsc_UbCmd1;
        if (-w >= bottom + lsc_Vcom) {
            lsc_Vcom = -w - bottom;
            if (lsc_Vcom > 0.0f) lsc_Vcom = 0.0f;
        }
    }

    if (gParam.pwm_NpcLscBalEnb == 1) {
        lsc_UaCmd2 = lsc_UaCmd1 + lsc_Vcom;
        lsc_UbCmd2 = lsc_UbCmd1 + lsc_Vcom;
        lsc_UcCmd2 = lsc_UcCmd1 + lsc_Vcom;
    } else {
        lsc_UaCmd2 = lsc_UaCmd1;
        lsc_UbCmd2 = lsc_UbCmd1;
        lsc_UcCmd2 = lsc_UcCmd1;
    }

    guardPolarity(lsc_UaCmd2, lsc_UaCmd2_old);
    guardPolarity(lsc_UbCmd2, lsc_UbCmd2_old);
    guardPolarity(lsc_UcCmd2, lsc_UcCmd2_old);

    if (lsc_PwmEnb == 0) {
        lsc_UaCmdFrac = 0.0f;
        lsc_UbCmdFrac = 0.0f;
        lsc_UcCmdFrac = 0.0f;
    }

    quantisePhase(lsc_UaCmd2, lsc_UaCmdFrac, lsc_UaCmdQuant, lsc_tmp_Tap, lsc_tmp_Tao, lsc_tmp_Tan);
    quantisePhase(lsc_UbCmd2, lsc_UbCmdFrac, lsc_UbCmdQuant, lsc_tmp_Tbp, lsc_tmp_Tbo, lsc_tmp_Tbn);
    quantisePhase(lsc_UcCmd2, lsc_UcCmdFrac, lsc_UcCmdQuant, lsc_tmp_Tcp, lsc_tmp_Tco, lsc_tmp_Tcn);

    if (gParam.pwm_NpcNarrowPulseElim != 0.0f) NPC_Lsc_narrow_pulse_elimination();
    npcCommonTail();
}

void LSC_PWM_PulseCal() {
    // Seconds in simulation mode, PWM clock ticks otherwise.
    const float q = gParam.saberSim_SimMode != 0 ? powerModule_PwmQuantTimer : 1.0f;
    const bool firstHalf = lsc_PwmInitState != 0;

    Ctl_PhasePulseTimers(firstHalf, q, lsc_tmp_Tap, lsc_tmp_Tao, lsc_tmp_Tan, lsc1_UaPulsetimer1, lsc1_UaPulsetimer2);
    Ctl_PhasePulseTimers(firstHalf, q, lsc_tmp_Tbp, lsc_tmp_Tbo, lsc_tmp_Tbn, lsc1_UbPulsetimer1, lsc1_UbPulsetimer2);
    Ctl_PhasePulseTimers(firstHalf, q, lsc_tmp_Tcp, lsc_tmp_Tco, lsc_tmp_Tcn, lsc1_UcPulsetimer1, lsc1_UcPulsetimer2);
}
