#include "gsc/GSC_PWM.h"

#include <cmath>
#include <cstdint>

#include "control/BandPass.h"
#include "control/ControlIdioms.h"
#include "control/NumericConvert.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Rotor-side sequence states in which the neutral-point balancing may act.
constexpr int32_t kGscSeqRunningDfig = 4;
constexpr int32_t kGscSeqRunningLowSpeed = 12;

// The dq voltage commands into modulation units (DC-link compensation), plus
// the stator-frame DC and negative-sequence regulator outputs; the low-pass of
// the squared modulation command.
void composeModulationCommand() {
    gsc_VdCmd = gsc_VdFfZ0;
    gsc_UdCmd = gsc_VdCmd * gsc_VdcCompRcp + gsc1_IdRegDcOut + gsc1_IdRegResOut;
    gsc_VqCmd = gsc_VqFfZ0;
    gsc_UqCmd = gsc_VqCmd * gsc_VdcCompRcp + gsc1_IqRegDcOut + gsc1_IqRegResOut;
    gsc_UCmd2Fil = gsc_UCmd2Fil + (gsc_UqCmd * gsc_UqCmd + gsc_UdCmd * gsc_UdCmd - gsc_UCmd2Fil) *
                                      (gParam.pwm_UCmd2FilBw * dt1Gsc);
}

}  // namespace

void GSC_ComposeModulationIndexCommand() {
    // Feed-forward: leakage-flux derivative, rotor resistance and rotation.
    gsc_FluxLeakageCmd = gParam.gsc_LSigma * gsc_IdCmd0;
    gsc_VdImpls = (gsc_FluxLeakageCmd - gsc1_FluxLeakageCmdZ) * (gParam.gsc_VdImplsGain * dt1GscRcp);
    gsc_VdFlux = gsc_IdCmd0 * gsc_Rr - gsc_OmegaElecFf * gsc_FluxCmd;
    gsc_VdFfCmd = gsc_VdFlux + gsc_VdImpls;
    gsc1_FluxLeakageCmdZ = gsc_FluxLeakageCmd;
    // The rotational q term takes the mean of the d command and feedback.
    const float vqResistive = gsc_IqCmd0 * gsc_Rr;
    const float idMean2 = gsc_IdCmd0 + gsc_IdFbk;
    gsc_VqFfCmd = static_cast<float>(vqResistive + static_cast<double>(gsc_OmegaElecFf) * gParam.gsc_LSigma * 0.5 *
                                                       idMean2);

    // High-pass damping term on the rotor currents.
    if (gParam.sso_HpfEnb != 0 && gsc_Running != 0) {
        gsc_IdFbkFil = gsc_IdFbkFil + (gsc_IdFbk - gsc_IdFbkFil) * gParam.sso_FilBw * dt1Gsc;
        gsc_IdFbkHPF = gsc_IdFbk - gsc_IdFbkFil;
        gsc_IqFbkFil = gsc_IqFbkFil + (gsc_IqFbk - gsc_IqFbkFil) * gParam.sso_FilBw * dt1Gsc;
        gsc_IqFbkHPF = gsc_IqFbk - gsc_IqFbkFil;
    } else {
        gsc_IdFbkHPF = 0;
        gsc_IqFbkHPF = 0;
    }

    // Band-pass damping term at the sub-synchronous frequency seen in the
    // rotating frame.
    if (gParam.sso_BpfEnb != 0 && gsc_Running != 0) {
        const float omega = std::fabs(stator_PllOmega - gParam.sso_Omega);  // rad/s
        BandPassFilter(gsc_IdFbkBPF, gsc_IdRegFilZ1, gsc_IdRegFilZ2, gsc_IdFbk, gsc_IdRegZ1, gsc_IdRegZ2,
                       gParam.sso_BpfZeta, omega, dt1Gsc);
        BandPassFilter(gsc_IqFbkBPF, gsc_IqRegFilZ1, gsc_IqRegFilZ2, gsc_IqFbk, gsc_IqRegZ1, gsc_IqRegZ2,
                       gParam.sso_BpfZeta, omega, dt1Gsc);
    } else {
        gsc_IdFbkBPF = 0;
        gsc_IqFbkBPF = 0;
    }

    // Total d voltage: feed-forward, PI, ride-through and sub-synchronous damping.
    gsc1_VdFfZ2 = gsc1_VdFfZ1;
    gsc1_VdFfZ1 = gsc_VdFfZ0;
    SSO_VdOut = gParam.sso_RegGainD * SSO_VdCmd + gParam.sso_HpfGainD * gsc_IdFbkHPF +
                gParam.sso_BpfGainD * gsc_IdFbkBPF;
    gsc_VdFfZ0 = gsc_VdFfCmd + gsc_IdReg + frt_gsc_VdDampCmd + SSO_VdOut;

    gsc1_VqFfZ2 = gsc1_VqFfZ1;
    gsc1_VqFfZ1 = gsc_VqFfZ0;
    SSO_VqOut = gParam.sso_RegGainQ * SSO_VqCmd + gParam.sso_HpfGainQ * gsc_IqFbkHPF +
                gParam.sso_BpfGainQ * gsc_IqFbkBPF;
    gsc_VqFfZ0 = gsc_VqFfCmd + gsc_IqReg + frt_gsc_VqDampCmd + SSO_VqOut;

    composeModulationCommand();
}

void GSC_LowSpeed_ComposeModulationIndexCommand() {
    // Stator shorted: the rotor sees the stator flux turning at the rotor speed.
    const float w = gsc_LSigma * gsc_LowSpeed_OmegaRotor;  // ohm
    gsc_VdFfCmd = (-gsc_LowSpeed_OmegaRotor) * gsc_LowSpeed_StatorFlux * gsc_Lm / (gsc_Lm + gsc_Ls) - gsc_IqFbk * w;
    gsc_VqFfCmd = gsc_IdFbk * w;

    gsc1_VdFfZ2 = gsc1_VdFfZ1;
    gsc1_VdFfZ1 = gsc_VdFfZ0;
    gsc_VdFfZ0 = gsc_VdFfCmd + gsc_IdReg;
    gsc1_VqFfZ2 = gsc1_VqFfZ1;
    gsc1_VqFfZ1 = gsc_VqFfZ0;
    gsc_VqFfZ0 = gsc_VqFfCmd + gsc_IqReg;

    composeModulationCommand();
}

namespace {

// Copies the rotor currents for the three-level modulator, scales the phase
// commands by 2/sqrt(3) in place and adds the min-max zero-sequence term,
// giving the unclamped references.
void injectMinMaxZeroSequence() {
    gsc_IaBPF = gsc_Ia;
    gsc_IbBPF = gsc_Ib;
    gsc_IcBPF = gsc_Ic;

    gsc_UaCmd = static_cast<float>(gsc_UaCmd * 1.154700538);
    gsc_UbCmd = static_cast<float>(gsc_UbCmd * 1.154700538);
    gsc_UcCmd = static_cast<float>(gsc_UcCmd * 1.154700538);

    float m = gsc_UaCmd >= gsc_UbCmd ? gsc_UaCmd : gsc_UbCmd;
    if (!(m >= gsc_UcCmd)) m = gsc_UcCmd;
    float n = gsc_UbCmd >= gsc_UaCmd ? gsc_UaCmd : gsc_UbCmd;
    if (!(gsc_UcCmd >= n)) n = gsc_UcCmd;

    gsc1_UnCmd = (n + m) * (-0.5f);
    gsc_UaCmd1 = gsc1_UnCmd + gsc_UaCmd;
    gsc_UbCmd1 = gsc1_UnCmd + gsc_UbCmd;
    gsc_UcCmd1 = gsc1_UnCmd + gsc_UcCmd;
}

// A phase reference within +-0.999999 (compared in double).
inline float clampReference(float r) {
    if (static_cast<double>(r) < -0.999999) return static_cast<float>(-0.999999);
    if (static_cast<double>(r) > 0.999999) return static_cast<float>(0.999999);
    return r;
}

}  // namespace

void GSC_PWM_CaculateReference() {
    injectMinMaxZeroSequence();
    gsc_UaCmd1 = clampReference(gsc_UaCmd1);
    gsc_UbCmd1 = clampReference(gsc_UbCmd1);
    gsc_UcCmd1 = clampReference(gsc_UcCmd1);
    gsc_UaCmd2 = gsc_UaCmd1;
    gsc_UbCmd2 = gsc_UbCmd1;
    gsc_UcCmd2 = gsc_UcCmd1;
}

void Rotor_PWM_CaculatePulse() {
    // Pulse timers, s: counts times the PWM counter tick (1 outside simulation).
    const float q = gParam.saberSim_SimMode != 0 ? powerModule_PwmQuantTimer : 1.0f;
    const bool firstHalf = gsc_PwmInitState != 0;
    Ctl_PhasePulseTimers(firstHalf, q, gsc_tmp_Tap, gsc_tmp_Tao, gsc_tmp_Tan, gsc1_UaPulsetimer1, gsc1_UaPulsetimer2);
    Ctl_PhasePulseTimers(firstHalf, q, gsc_tmp_Tbp, gsc_tmp_Tbo, gsc_tmp_Tbn, gsc1_UbPulsetimer1, gsc1_UbPulsetimer2);
    Ctl_PhasePulseTimers(firstHalf, q, gsc_tmp_Tcp, gsc_tmp_Tco, gsc_tmp_Tcn, gsc1_UcPulsetimer1, gsc1_UcPulsetimer2);
}

void FRT_GSC_AdjustPWM() {}

namespace {

// Largest, middle and smallest phase (0 = a, 1 = b, 2 = c) of a sector code.
struct PhaseOrder {
    int max, mid, min;
};

// Sector code: bit 2 = (a >= b), bit 1 = (b >= c), bit 0 = (c >= a).
inline int32_t sectorCode(float a, float b, float c) {
    return (a >= b ? 4 : 0) | (b >= c ? 2 : 0) | (c >= a ? 1 : 0);
}

// The phase order of codes 1 to 6; null for 0 and 7, which carry none.
inline const PhaseOrder* phaseOrder(int32_t code) {
    static const PhaseOrder kOrders[8] = {{0, 0, 0}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0},
                                          {0, 2, 1}, {2, 0, 1}, {0, 1, 2}, {0, 0, 0}};
    return (code >= 1 && code <= 6) ? &kOrders[code] : nullptr;
}

// References and currents of the largest, middle and smallest phase (all 0
// without a phase order).
void takePhaseOrder(const PhaseOrder* order, const float (&u)[3], const float (&i)[3]) {
    if (order == nullptr) {
        gsc1_UmaxCmd = gsc1_UmidCmd = gsc1_UminCmd = 0;
        gsc_Imax = gsc_Imid = gsc_Imin = 0;
        return;
    }
    gsc1_UmaxCmd = u[order->max];
    gsc1_UmidCmd = u[order->mid];
    gsc1_UminCmd = u[order->min];
    gsc_Imax = i[order->max];
    gsc_Imid = i[order->mid];
    gsc_Imin = i[order->min];
}

// The balancing correction acts only in the running states.
void holdBalancingOutsideRunning() {
    if (gsc_SeqStatus != kGscSeqRunningDfig && gsc_SeqStatus != kGscSeqRunningLowSpeed) gsc_dVdc_PI = 0;
}

// Pulse count of a duty fraction of the carrier period (float product,
// truncated toward zero).
inline int64_t dutyCounts(float duty) {
    return Util_TruncToInt64(static_cast<double>(duty * static_cast<float>(gsc_UFull)));
}

// Narrow-pulse elimination when enabled (a NaN setting counts as on), the six
// switch bits while PWM is on, and the over-current retry permission.
void finishThreeLevelPeriod(uint32_t running) {
    if (gParam.pwm_NpcNarrowPulseElim != 0.0f) NPC_Gsc_narrow_pulse_elimination();
    if (gsc_PwmEnb != 0) gsc_PwmBlockBits = gsc_PwmBlockBits | 0x7Eu;
    gsc_IgbtOverCurrentRetryEnable = (gParam.pwm_IgbtOverCurrentRetryEnb != 0 && gsc_IgbtOverCurrentRetryTimeout == 0 &&
                                      gsc_PwmEnb != 0 && gsc_IgbtFastShutDown == 0 && running != 0)
                                         ? 1u
                                         : 0u;
}

// A reference within +-limit, strict tests, lower bound first.
inline float clampLowerFirst(float r, float limit) {
    if (r < -limit) return -limit;
    if (r > limit) return limit;
    return r;
}

}  // namespace

void NPC_GSC_PWM_CaculateReference_SVPWM_simpl() {
    gsc_IaBPF = gsc_Ia;
    gsc_IbBPF = gsc_Ib;
    gsc_IcBPF = gsc_Ic;

    // Mid-value injection.
    const float cmd[3] = {gsc_UaCmd, gsc_UbCmd, gsc_UcCmd};
    gsc1_UCmdSeg = sectorCode(cmd[0], cmd[1], cmd[2]);
    const PhaseOrder* order = phaseOrder(gsc1_UCmdSeg);
    gsc1_UnCmd = order != nullptr ? 0.5f * cmd[order->mid] : 0.0f;

    const float refLim = 1.0f - gsc_ZeroStatelimit;
    gsc_UaCmd1 = clampLowerFirst(static_cast<float>((gsc1_UnCmd + gsc_UaCmd) * 1.154700538), refLim);
    gsc_UbCmd1 = clampLowerFirst(static_cast<float>((gsc1_UnCmd + gsc_UbCmd) * 1.154700538), refLim);
    gsc_UcCmd1 = clampLowerFirst(static_cast<float>((gsc1_UnCmd + gsc_UcCmd) * 1.154700538), refLim);
    gsc_UaCmd2 = gsc_UaCmd1;
    gsc_UbCmd2 = gsc_UbCmd1;
    gsc_UcCmd2 = gsc_UcCmd1;

    holdBalancingOutsideRunning();

    const float ref[3] = {gsc_UaCmd1, gsc_UbCmd1, gsc_UcCmd1};
    const float cur[3] = {gsc_Ia, gsc_Ib, gsc_Ic};
    takePhaseOrder(order, ref, cur);

    // P, O and N duties per phase (a, b, c).
    float duty[3][3] = {};
    if (order != nullptr) {
        const float uMax = gsc1_UmaxCmd, uMid = gsc1_UmidCmd, uMin = gsc1_UminCmd;
        // O duty of the middle phase: the one that cancels the neutral-point
        // current, between the minimum O duty and 1 - |Umid|.
        const float oMax = 1.0f - std::fabs(uMid);
        float v;
        if (std::fabs(gsc_Imid) < gParam.pwm_NpcSvpwmIThr) {
            v = oMax;
        } else {
            v = -((1.0f - uMax) * gsc_Imax + (1.0f + uMin) * gsc_Imin) / gsc_Imid;
        }
        const float oMin = static_cast<float>(dt1GscRcp * 2e-05);
        if (v < oMin) v = oMin;
        if (v > oMax) v = oMax;
        const float p = gsc_dVdc_PI;
        if (p * gsc_Imid >= 0.0f) {
            v = v - std::fabs(p) * (v - oMin);
        } else {
            v = v + std::fabs(p) * (oMax - v);
        }
        if (gParam.pwm_NpcGscBalEnb != 1) v = oMax;

        duty[order->max][0] = uMax;
        duty[order->max][1] = 1.0f - uMax;
        duty[order->max][2] = 0.0f;
        duty[order->min][0] = 0.0f;
        duty[order->min][1] = 1.0f + uMin;
        duty[order->min][2] = -uMin;
        duty[order->mid][0] = (1.0f + uMid - v) / 2.0f;
        duty[order->mid][1] = v;
        duty[order->mid][2] = (1.0f - uMid - v) / 2.0f;
    }
    gsc_tmp_Tap = dutyCounts(duty[0][0]);
    gsc_tmp_Tao = dutyCounts(duty[0][1]);
    gsc_tmp_Tan = dutyCounts(duty[0][2]);
    gsc_tmp_Tbp = dutyCounts(duty[1][0]);
    gsc_tmp_Tbo = dutyCounts(duty[1][1]);
    gsc_tmp_Tbn = dutyCounts(duty[1][2]);
    gsc_tmp_Tcp = dutyCounts(duty[2][0]);
    gsc_tmp_Tco = dutyCounts(duty[2][1]);
    gsc_tmp_Tcn = dutyCounts(duty[2][2]);

    finishThreeLevelPeriod(gsc_Running);
}

namespace {

// Neutral-point current of the offset x, piecewise linear: slope s1 below the
// middle phase's reference, s2 above it, through iMid at uMid.
inline float npCurrentAt(float x, float uMid, float iMid, float s1, float s2) {
    return iMid + (x < uMid ? s1 : s2) * (x - uMid);
}

// Neutral-point current of the offset x from the three phases' references and
// currents.
inline float npCurrentOfPhases(float x) {
    return std::fabs(gsc1_UmaxCmd - x) * gsc_Imax + std::fabs(gsc1_UmidCmd - x) * gsc_Imid +
           std::fabs(gsc1_UminCmd - x) * gsc_Imin;
}

inline float median3(float a, float b, float c) {
    if (a > b) {
        const float t = a;
        a = b;
        b = t;
    }
    // now a <= b
    if (c <= a) return a;
    if (c >= b) return b;
    return c;
}

// The common-mode offset that moves the neutral-point current toward zero
// within the offset window; sets gsc_SPWM_flag, gsc_SPWM_VcomFlag, gsc_Vcom.
void selectCommonModeOffset() {
    const float uMax = gsc1_UmaxCmd, uMid = gsc1_UmidCmd, uMin = gsc1_UminCmd;
    gsc_i_np_org = std::fabs(uMid) * gsc_Imid + uMax * gsc_Imax - uMin * gsc_Imin;
    const float m = gParam.pwm_NpcSpwmUMax - gsc_ZeroStatelimit;
    gsc_Ucm_min = uMax < m ? uMax - m : 0.0f;
    gsc_Ucm_max = uMin > -m ? m + uMin : 0.0f;
    gsc_skope1 = -gsc_Imax - gsc_Imid + gsc_Imin;
    gsc_skope2 = gsc_Imid - gsc_Imax + gsc_Imin;

    const float s1 = gsc_skope1, s2 = gsc_skope2;
    const float thr = gParam.pwm_NpcSpwmIThr;
    const bool flat1 = std::fabs(s1) < thr, flat2 = std::fabs(s2) < thr;
    const bool midInside = gsc_Ucm_min < uMid && uMid < gsc_Ucm_max;

    // The current at offset 0 is gsc_i_np_org; from there along the slope of
    // the side of uMid on which 0 lies.
    const float iMid = gsc_i_np_org + (0.0f < uMid ? s1 : s2) * uMid;
    const float t = npCurrentAt(gsc_Ucm_min, uMid, iMid, s1, s2);
    const float o = npCurrentAt(gsc_Ucm_max, uMid, iMid, s1, s2);
    const float u = iMid;

    // Target: zero within the range of currents the window reaches.
    float lo = t < o ? t : o, hi = t < o ? o : t;
    if (midInside) {
        if (u < lo) lo = u;
        if (u > hi) hi = u;
    }
    float target = 0.0f;
    if (target > hi) target = hi;
    if (target < lo) target = lo;
    gsc_i_np_mod = target;

    enum class Pick { Zero, L1, L2, FromMin2, Choice };
    Pick pick;
    if (uMid >= gsc_Ucm_max) {
        gsc_SPWM_flag = flat1 ? 0 : 1;
        pick = flat1 ? Pick::Zero : Pick::L1;
    } else if (uMid <= gsc_Ucm_min) {
        gsc_SPWM_flag = flat2 ? 2 : 3;
        pick = flat2 ? Pick::Zero : Pick::FromMin2;
    } else if (s1 * s2 >= 0.0f) {
        if ((target - u) * s1 <= 0.0f) {
            gsc_SPWM_flag = flat1 ? 4 : 5;
            pick = flat1 ? Pick::Zero : Pick::L1;
        } else {
            gsc_SPWM_flag = flat2 ? 6 : 7;
            pick = flat2 ? Pick::Zero : Pick::L2;
        }
    } else {
        const float med = median3(t, u, o);
        if (t <= u && t <= o) {
            if (med > target) {
                gsc_SPWM_flag = flat1 ? 8 : 9;
                pick = flat1 ? Pick::Zero : Pick::L1;
            } else {
                gsc_SPWM_flag = 10;
                pick = Pick::Choice;
            }
        } else if (o <= t && o <= u) {
            if (med > target) {
                gsc_SPWM_flag = flat2 ? 11 : 12;
                pick = flat2 ? Pick::Zero : Pick::L2;
            } else {
                gsc_SPWM_flag = 13;
                pick = Pick::Choice;
            }
        } else if (t >= u && t >= o) {
            if (med < target) {
                gsc_SPWM_flag = flat1 ? 14 : 15;
                pick = flat1 ? Pick::Zero : Pick::L1;
            } else {
                gsc_SPWM_flag = 16;
                pick = Pick::Choice;
            }
        } else {
            if (med < target) {
                gsc_SPWM_flag = flat2 ? 17 : 18;
                pick = flat2 ? Pick::Zero : Pick::L2;
            } else {
                gsc_SPWM_flag = 19;
                pick = Pick::Choice;
            }
        }
    }

    switch (pick) {
        case Pick::Zero:
            gsc_Vcom = 0;
            gsc_SPWM_VcomFlag = 0;
            break;
        case Pick::L1:
            gsc_Vcom = (target - t) / s1 + gsc_Ucm_min;
            gsc_SPWM_VcomFlag = 1;
            break;
        case Pick::L2:
            gsc_Vcom = (target - u) / s2 + uMid;
            gsc_SPWM_VcomFlag = 2;
            break;
        case Pick::FromMin2:
            gsc_Vcom = (target - t) / s2 + gsc_Ucm_min;
            gsc_SPWM_VcomFlag = 2;
            break;
        case Pick::Choice: {
            const float l1 = flat1 ? 0.0f : (target - t) / s1 + gsc_Ucm_min;
            const float l2 = flat2 ? 0.0f : (target - u) / s2 + uMid;
            const float k = SPWMVcomChgCoeff;
            bool takeL1;
            if (gsc_SPWM_VcomFlag == 1 && std::fabs(l2) * k >= std::fabs(l1)) {
                takeL1 = true;
            } else if (gsc_SPWM_VcomFlag == 2 && std::fabs(l1) * k >= std::fabs(l2)) {
                takeL1 = false;
            } else {
                takeL1 = std::fabs(l1) <= std::fabs(l2);
            }
            gsc_Vcom = takeL1 ? l1 : l2;
            gsc_SPWM_VcomFlag = takeL1 ? 1 : 2;
            break;
        }
    }

    // Within the offset window, lower bound first.
    if (gsc_Vcom < gsc_Ucm_min) {
        gsc_Vcom = gsc_Ucm_min;
    } else if (gsc_Vcom > gsc_Ucm_max) {
        gsc_Vcom = gsc_Ucm_max;
    }

    // Neutral-point balancing: move the offset toward the window end the
    // correction's sign asks for.
    holdBalancingOutsideRunning();
    const float p = gsc_dVdc_PI;
    const float up = gsc_Vcom + std::fabs(p) * (gsc_Ucm_max - gsc_Vcom);
    const float down = gsc_Vcom - std::fabs(p) * (gsc_Vcom - gsc_Ucm_min);
    gsc_i_np_org_1 = npCurrentOfPhases(up);
    gsc_i_np_org_2 = npCurrentOfPhases(down);
    gsc_i_np_org_0 = npCurrentOfPhases(gsc_Vcom);
    gsc_Vcom = (gsc_i_np_org_1 - gsc_i_np_org_2) * p < 0.0f ? down : up;
}

// A reference that would swing from one rail region to the other polarity
// within one period is held just beside zero; the result is the new previous value.
inline void guardPolarityReversal(float& r, float& previous) {
    const double prev = previous;
    if (prev > 0.95 && r < 0.0f) {
        r = 0.05f;
    } else if (prev < -0.95 && r > 0.0f) {
        r = -0.05f;
    }
    if (prev > 0.0 && static_cast<double>(r) < -0.95) {
        r = -0.05f;
    } else if (prev < 0.0 && static_cast<double>(r) > 0.95) {
        r = 0.05f;
    }
    previous = r;
}

// P, O and N counts of one phase reference; the count goes to quant.
inline void quantisePhase(float r, int64_t& tp, int64_t& to, int64_t& tn, int64_t& quant) {
    int64_t q = Util_TruncToInt64(static_cast<double>(static_cast<float>(gsc_UFull) * std::fabs(r)));
    if (q < 0) q = 0;
    const int64_t qMax =
        Util_TruncToInt64(static_cast<double>((1.0f - gsc_ZeroStatelimit) * static_cast<float>(gsc_UFull)));
    if (q > qMax) q = qMax;
    if (r >= 0.0f) {
        tp = q;
        tn = 0;
    } else {
        tn = q;
        tp = 0;
    }
    to = gsc_UFull - q;
    quant = q;
}

}  // namespace

void NPC_GSC_PWM_CaculateReference_SPWM() {
    injectMinMaxZeroSequence();
    gsc_UaCmd2 = gsc_UaCmd1;
    gsc_UbCmd2 = gsc_UbCmd1;
    gsc_UcCmd2 = gsc_UcCmd1;

    if (gParam.pwm_NpcGscBalEnb == 1) {
        gsc1_UCmdSeg = sectorCode(gsc_UaCmd1, gsc_UbCmd1, gsc_UcCmd1);
        const float ref[3] = {gsc_UaCmd1, gsc_UbCmd1, gsc_UcCmd1};
        const float cur[3] = {gsc_IaBPF, gsc_IbBPF, gsc_IcBPF};
        takePhaseOrder(phaseOrder(gsc1_UCmdSeg), ref, cur);
        selectCommonModeOffset();
        if (gsc_SeqStatus <= gsc_svpwm_flag_2) gsc_Vcom = 0;
        gsc_UaCmd2 = gsc_UaCmd2 - gsc_Vcom;
        gsc_UbCmd2 = gsc_UbCmd2 - gsc_Vcom;
        gsc_UcCmd2 = gsc_UcCmd2 - gsc_Vcom;
    }

    guardPolarityReversal(gsc_UaCmd2, gsc_UaCmd2_old);
    guardPolarityReversal(gsc_UbCmd2, gsc_UbCmd2_old);
    guardPolarityReversal(gsc_UcCmd2, gsc_UcCmd2_old);

    if (gsc_PwmEnb == 0) {
        gsc_UaCmdFrac = 0;
        gsc_UbCmdFrac = 0;
        gsc_UcCmdFrac = 0;
    }

    quantisePhase(gsc_UaCmd2, gsc_tmp_Tap, gsc_tmp_Tao, gsc_tmp_Tan, gsc_UaCmdQuant);
    quantisePhase(gsc_UbCmd2, gsc_tmp_Tbp, gsc_tmp_Tbo, gsc_tmp_Tbn, gsc_UbCmdQuant);
    quantisePhase(gsc_UcCmd2, gsc_tmp_Tcp, gsc_tmp_Tco, gsc_tmp_Tcn, gsc_UcCmdQuant);

    finishThreeLevelPeriod((gsc_Running_DFIG != 0 || gsc_Running_LowSpeed != 0) ? 1u : 0u);
}

namespace {

// Outer times of one phase across the period boundary (counts): the joined
// time forms one pulse with its previous value, the gap time is checked as
// the gap to the previous period's pulse.
void eliminateNarrowPulses(int64_t& joined, int64_t joinedOld, int64_t& gap, int64_t gapOld) {
    const int64_t e = powerModule_PwmFullLimt;
    const int64_t f = e + 1;
    const int64_t g = 2 * f;
    const int64_t h = f + (f >= 0 ? f / 2 : (f - 1) / 2);
    const int64_t l = g - 1;

    // The pulse spanning the boundary becomes exactly E or exactly L counts.
    const int64_t s = joined + joinedOld;
    if (e <= s && s <= g) joined = ((s < h && joinedOld + 1 < f) ? e : l) - joinedOld;

    // The gap to the previous period's pulse.
    const int64_t t = 2 * gsc_UFull - gapOld;
    const int64_t d = t - gap;
    if (e <= d && d <= g) gap = (d < h && gsc_UFull - gapOld + 1 < f) ? t - e : t - 2 * f + 1;
}

// One phase: P, O and N times with their previous-period values.
void eliminatePhase(int64_t& tp, int64_t& to, int64_t& tn, int64_t tpOld, int64_t tnOld) {
    if (gsc_PwmUpState != 0) {
        eliminateNarrowPulses(tp, tpOld, tn, tnOld);
    } else {
        eliminateNarrowPulses(tn, tnOld, tp, tpOld);
    }
    to = gsc_UFull - tp - tn;
}

// An O time too short between a P and an N pulse is widened.
void widenShortZeroState(int64_t tp, int64_t& to, int64_t tn) {
    const int64_t f = powerModule_PwmFullLimt + 1;
    if (tp > 0 && tn > 0 && to < 3 * f) to = Util_TruncToInt64(1.3 * static_cast<double>(f));
}

}  // namespace

void NPC_Gsc_narrow_pulse_elimination() {
    eliminatePhase(gsc_tmp_Tap, gsc_tmp_Tao, gsc_tmp_Tan, gsc_tmp_Tap_old, gsc_tmp_Tan_old);
    eliminatePhase(gsc_tmp_Tbp, gsc_tmp_Tbo, gsc_tmp_Tbn, gsc_tmp_Tbp_old, gsc_tmp_Tbn_old);
    eliminatePhase(gsc_tmp_Tcp, gsc_tmp_Tco, gsc_tmp_Tcn, gsc_tmp_Tcp_old, gsc_tmp_Tcn_old);

    widenShortZeroState(gsc_tmp_Tap, gsc_tmp_Tao, gsc_tmp_Tan);
    widenShortZeroState(gsc_tmp_Tbp, gsc_tmp_Tbo, gsc_tmp_Tbn);
    widenShortZeroState(gsc_tmp_Tcp, gsc_tmp_Tco, gsc_tmp_Tcn);

    gsc_tmp_Tap_old = gsc_tmp_Tap;
    gsc_tmp_Tao_old = gsc_tmp_Tao;
    gsc_tmp_Tan_old = gsc_tmp_Tan;
    gsc_tmp_Tbp_old = gsc_tmp_Tbp;
    gsc_tmp_Tbo_old = gsc_tmp_Tbo;
    gsc_tmp_Tbn_old = gsc_tmp_Tbn;
    gsc_tmp_Tcp_old = gsc_tmp_Tcp;
    gsc_tmp_Tco_old = gsc_tmp_Tco;
    gsc_tmp_Tcn_old = gsc_tmp_Tcn;
}
