// Reactive reference shaping: limits, band hysteresis about zero, the
// ride-through override with its ramp back, and the per-phase amplitudes and
// angle offsets of the current references.
#include "SvgBlocks.h"
#include "SvgControl.h"

namespace {

constexpr float kActiveCurrentRef = -0.54f;  // per-unit peak
constexpr float kCommandLimit = 1.5f;
constexpr float kThirdTurn = 2.0943952f;     // rad

int32_t LimitRampCount(int32_t count, int32_t length) {
    if (count >= length) return length;
    if (count <= 0) return 0;
    return count;
}

// During an event: the largest reactive current of the given sign that the
// magnitude limit allows; the voltage regulator restarts from it. A limit below
// the active current leaves no reactive current (0, not the root of a negative
// number).
void RideThroughHold(SvgControlState* s, float limit, float sign) {
    s->RampCount = LimitRampCount(s->RampCount + 1, s->RampLength);
    const float room = limit * limit - s->ActiveCurrentRef * s->ActiveCurrentRef;
    // Limits narrower than the active current leave the square root no real
    // value: hold 0 there rather than a NaN command.
    s->ReactiveCurrentCmd = room >= 0.0f ? sign * SqrtF(room) : 0.0f;
    s->VoltPi.Out = s->ReactiveCurrentCmd;
    s->VoltPi.Integ = 0.0f;
}

void RideThroughOverride(SvgControlState* s) {
    if (s->HvActive == 1) {
        RideThroughHold(s, s->ReactiveRefMin, -1.0f);
    } else if (s->LvActive == 1) {
        RideThroughHold(s, s->ReactiveRefMax, 1.0f);
    } else {
        // Ramp back from the recovery level toward the shaped reference.
        const float step = (s->RecoveryFraction * s->ReactiveRefMax - s->ReactiveCurrentCmd) /
                           static_cast<float>(s->RampLength);
        s->RampCount = LimitRampCount(s->RampCount - 1, s->RampLength);
        s->ReactiveCurrentCmd = s->ReactiveCurrentCmd + static_cast<float>(s->RampCount) * step;
    }
}

// Per-phase references with the compensation vector added on its own axis.
void CompensatedPhaseReferences(SvgControlState* s, float amplitude, float phi) {
    const float dsFil = s->PllPosFrame.DsFil;
    // No positive-sequence voltage: no compensation axis, plain references.
    const float k = dsFil != 0.0f ? 1.0f / dsFil : 0.0f;
    const float* cs = s->CompSignal;
    const float vAlpha = (cs[0] - cs[3] * 0.3333333f) * 2.0f * k;
    const float vBeta = (cs[1] - cs[2]) * 1.1547005f * k;
    const float m = SqrtF(vAlpha * vAlpha + vBeta * vBeta);
    const float delta = Atan2F(vBeta, vAlpha);
    const float psi = phi - delta;
    const float sn = SinF(psi), cn = CosF(psi);
    const float cosines[3] = {cn, -0.5f * cn - 0.8660254f * sn, -0.5f * cn + 0.8660254f * sn};
    const float sines[3] = {sn, -0.5f * sn + 0.8660254f * cn, -0.5f * sn - 0.8660254f * cn};
    const float offsets[3] = {delta, delta + kThirdTurn, delta - kThirdTurn};
    for (int x = 0; x < 3; ++x) {
        const float u = amplitude * cosines[x] + m;
        const float w = amplitude * sines[x];
        s->PhaseAmplitude[x] = SqrtF(w * w + u * u);
        s->PhaseAngle[x] = Atan2F(w, u) + offsets[x];
    }
}

}  // namespace

void SvgReferenceShaping(SvgControlState* s) {
    s->ActiveCurrentRef = kActiveCurrentRef;

    float r = s->ReactiveCurrentRef;
    if (r >= s->ReactiveRefMax) r = s->ReactiveRefMax;
    if (s->ReactiveRefMin >= r) r = s->ReactiveRefMin;  // the lower limit wins

    // Band hysteresis: a reference entering the band settles at the edge it came from.
    const float high = s->RefBandHigh, low = s->RefBandLow, prev = s->RefPrev;
    if (r > high || r < low)
        s->ReactiveCurrentCmd = r;
    else if (prev >= high)
        s->ReactiveCurrentCmd = high;
    else if (prev <= low)
        s->ReactiveCurrentCmd = low;
    s->RefPrev = r;

    if (s->ConfigBits & kRideThroughBit) RideThroughOverride(s);

    if (s->ReactiveCurrentCmd >= kCommandLimit) s->ReactiveCurrentCmd = kCommandLimit;
    if (s->ReactiveCurrentCmd <= -kCommandLimit) s->ReactiveCurrentCmd = -kCommandLimit;

    const float iq = s->ReactiveCurrentCmd, id = s->ActiveCurrentRef;
    float amplitude = SqrtF(id * id + iq * iq);
    if (amplitude >= s->ReactiveRefMax) amplitude = s->ReactiveRefMax;
    if (amplitude <= 0.0f) amplitude = 0.0f;
    const float phi = Atan2F(iq, id);

    if (s->ConfigBits & kPhaseCompBit) {
        CompensatedPhaseReferences(s, amplitude, phi);
    } else {
        s->PhaseAmplitude[0] = s->PhaseAmplitude[1] = s->PhaseAmplitude[2] = amplitude;
        s->PhaseAngle[0] = phi;
        s->PhaseAngle[1] = phi - kThirdTurn;
        s->PhaseAngle[2] = phi + kThirdTurn;
    }
}
