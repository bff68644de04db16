// Grid PLL on two decoupled synchronous frames (positive and negative
// sequence) on the voltage of measuring point 1, and the debounced low- and
// high-voltage event detection on its filtered positive-sequence voltage.
#include "SvgBlocks.h"
#include "SvgControl.h"

namespace {

// First-order low-pass of the sequence frames: pole 0.99 per control period.
float PllFilter(Biquad& f, float x) { return BiquadStep(f, x, 0.004975f, 0.004975f, 0.0f, -0.99f, 0.0f); }

// Angle steps of 53 Hz and 47 Hz in a control period of 100 us, rad.
constexpr float kAngleStepMax = 0.03330088f;
constexpr float kAngleStepMin = 0.02953097f;
constexpr float kAngleStepNominal = 0.0314159f;  // 50 Hz
constexpr float kTwoPi = 6.2831855f;

// Level x1000 (per unit of the nominal line voltage) to a phase amplitude.
constexpr float kLevelToAmplitude = 0.000816f;

// Debounced hysteresis of one event flag: the counter climbs while `toward`
// holds and falls otherwise, and the flag follows the counter's ends.
void Debounce(int32_t& count, int32_t& active, bool toward, int32_t limit) {
    count = toward ? count + 1 : count - 1;
    if (count > limit) count = limit;
    if (count < -limit) count = -limit;
    if (count >= limit) active = 1;
    if (count <= -limit) active = 0;
}

}  // namespace

void SvgDetectVoltageEvents(SvgControlState* s) {
    const float d = s->PllPosFrame.DsFil;
    // A NaN counts down while the flag is clear and up while it is set.
    const bool lowVoltage = s->LvActive == 0 ? s->LvEnterLevel * kLevelToAmplitude > d
                                             : !(d >= s->LvExitLevel * kLevelToAmplitude);
    Debounce(s->LvCount, s->LvActive, lowVoltage, s->DebounceLimit);
    const bool highVoltage = s->HvActive == 0 ? d > s->HvEnterLevel * kLevelToAmplitude
                                              : !(s->HvExitLevel * kLevelToAmplitude >= d);
    Debounce(s->HvCount, s->HvActive, highVoltage, s->DebounceLimit);
}

void SvgPllControlPeriod(SvgControlState* s) {
    // Phase voltages from the line voltages ab, bc, ca, then the stationary axes.
    DqFrame& in = s->PllInput;
    const float ab = s->V1Shifted[0], bc = s->V1Shifted[1], ca = s->V1Shifted[2];
    in.PhaseA = (ab - ca) * 0.3333333f;
    in.PhaseB = (bc - ab) * 0.3333333f;
    in.PhaseC = (ca - bc) * 0.3333333f;
    DqClarke(in);

    s->PllSin = SinF(s->PllAngle);
    s->PllCos = CosF(s->PllAngle);

    // Each sequence frame sees the input less the other sequence's last estimate.
    DqFrame& pos = s->PllPosFrame;
    pos.Alpha = in.Alpha - s->PllNegInverse.Alpha;
    pos.Beta = in.Beta - s->PllNegInverse.Beta;
    pos.Sine = s->PllSin;
    pos.Cosine = s->PllCos;
    DqPark(pos);

    DqFrame& neg = s->PllNegFrame;
    neg.Alpha = in.Alpha - s->PllPosInverse.Alpha;
    neg.Beta = in.Beta - s->PllPosInverse.Beta;
    neg.Sine = -s->PllSin;
    neg.Cosine = s->PllCos;
    DqPark(neg);

    pos.DsFil = PllFilter(s->PllPosDFilter, pos.Ds);
    pos.QsFil = PllFilter(s->PllPosQFilter, pos.Qs);
    neg.DsFil = PllFilter(s->PllNegDFilter, neg.Ds);
    neg.QsFil = PllFilter(s->PllNegQFilter, neg.Qs);

    // Filtered sequence voltages back to the stationary axes for the next period.
    DqFrame& posInv = s->PllPosInverse;
    posInv.Ds = pos.DsFil;
    posInv.Qs = pos.QsFil;
    posInv.Sine = s->PllSin;
    posInv.Cosine = s->PllCos;
    DqInverse(posInv);
    DqFrame& negInv = s->PllNegInverse;
    negInv.Ds = neg.DsFil;
    negInv.Qs = neg.QsFil;
    negInv.Sine = -s->PllSin;
    negInv.Cosine = s->PllCos;
    DqInverse(negInv);

    SvgDetectVoltageEvents(s);

    // Drive the unfiltered positive-sequence q voltage to zero.
    s->PllPi.Err = pos.Qs;
    PiRegulatorStep(s->PllPi);

    float step = s->PllPi.Out + kAngleStepNominal;
    if (step >= kAngleStepMax) step = kAngleStepMax;
    if (kAngleStepMin >= step) step = kAngleStepMin;
    s->PllAngleStep = step;

    s->PllAngle = s->PllAngle + s->PllAngleStep;
    if (s->PllAngle >= kTwoPi) s->PllAngle = s->PllAngle - kTwoPi;

    s->PllAngleOut = static_cast<float>(static_cast<double>(s->PllAngle) + 0.063812734375);
}
