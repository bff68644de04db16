// Outer control loops: the reactive current reference of the selected mode
// (reactive power, power factor, voltage, load compensation).
#include "SvgBlocks.h"
#include "SvgControl.h"

namespace {

enum ControlModeValue : int16_t {
    kModeReactivePower = 1,
    kModePowerFactor = 2,
    kModeVoltage = 3,
    kModeLoadCompensation = 4,
};

// The voltage regulator follows the reference in force, so a change to the
// voltage mode starts without a jump.
void TrackVoltageRegulator(SvgControlState* s) {
    s->VoltPi.Out = s->ReactiveCurrentRef;
    s->VoltPi.Integ = s->ReactiveCurrentRef;
}

void PowerFactorMode(SvgControlState* s) {
    s->PfCmdClamped = TruncToInt16(ClampHighFirst(s->PfCmd, s->PfCmdMin, s->PfCmdMax));
    s->PfCmdValue = static_cast<float>(s->PfCmdClamped * 0.001);
    // Tangent of the power-factor angle; a negative factor flips its sign.
    const float tanPhi = SqrtF(1.0f - s->PfCmdValue * s->PfCmdValue) / s->PfCmdValue;
    float p, dq;
    if (s->MeasPointSelect == 0) {
        p = std::fabs(s->GridP1Fil);
        dq = s->ConvQFil - s->GridQ1Fil;
    } else {
        p = std::fabs(s->GridP2Fil);
        dq = s->ConvQFil - s->GridQ2Fil;
    }
    s->ReactiveCurrentRef = SvgReactiveCurrentFromQ(s, p * tanPhi + dq);
}

void VoltageMode(SvgControlState* s) {
    s->VoltCmdClamped = ClampHighFirst(s->VoltCmd, s->VoltCmdMin, s->VoltCmdMax);
    s->VoltCmdPu = s->VoltCmdClamped / (s->MeasPointSelect == 0 ? s->V1Base : s->V2Base);
    PiRegulator& pi = s->VoltPi;
    pi.Ref = s->VoltCmdPu;
    pi.Fdb = s->VoltFeedback;
    pi.Err = pi.Ref - pi.Fdb;
    // Inside the deadband the regulator holds its output.
    if (!(std::fabs(pi.Err) < s->VoltDeadband * 0.001f)) PiRegulatorStep(pi);
    s->ReactiveCurrentRef = pi.Out;
}

void LoadCompensationMode(SvgControlState* s) {
    // Load reactive current: the load current on the PLL's zero-voltage axis.
    DqFrame& f = s->LoadCurrentFrame;
    f.PhaseA = s->LoadCurrent[0];
    f.PhaseB = s->LoadCurrent[1];
    f.PhaseC = s->LoadCurrent[2];
    DqClarke(f);
    f.Sine = s->PllSin;
    f.Cosine = s->PllCos;
    f.Qs = f.Beta * f.Cosine - f.Alpha * f.Sine;
    f.QsFil = BiquadStep(s->LoadCompFilter, f.Qs, 0.01235f, 0.01235f, 0.0f, -0.9753f, 0.0f);

    s->QCmdPu = s->QCmd / s->QRated;

    float feedForward = 0.0f;
    if (s->MeasPointSelect == 1) {
        const int sum = s->LoadCompSamples[0] + s->LoadCompSamples[1] + s->LoadCompSamples[2];
        const float m = static_cast<float>(sum) * 0.03333333f;
        feedForward = s->LoadCompCoefB * 0.001f * m * m / (s->LoadCompCoefA * 0.1f) *
                      s->ShiftScalePercent * 0.01f * 14.14f * s->InvCurrentBase;
    }
    s->ReactiveCurrentRef = SvgReactiveCurrentFromQ(s, s->QCmdPu) - f.QsFil + feedForward;
}

}  // namespace

float SvgReactiveCurrentFromQ(const SvgControlState* s, float q) {
    return ClampHighFirst(-(q * 1.4142135f * s->InvVoltPu), -5.656f, 5.656f);
}

void SvgOuterLoop(SvgControlState* s) {
    switch (s->ControlMode) {
    case kModeReactivePower:
        s->ReactiveCurrentRef = SvgReactiveCurrentFromQ(s, s->QCmdPu);
        TrackVoltageRegulator(s);
        break;
    case kModePowerFactor:
        PowerFactorMode(s);
        TrackVoltageRegulator(s);
        break;
    case kModeVoltage:
        VoltageMode(s);
        break;
    case kModeLoadCompensation:
        LoadCompensationMode(s);
        TrackVoltageRegulator(s);
        break;
    default:
        break;  // no outer loop: the reference keeps its last value
    }
}
