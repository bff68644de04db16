// Measured voltages and currents, the sliding RMS windows, and the settings
// taken from the host while the controller does not run.
#include "SvgBlocks.h"
#include "SvgChannels.h"
#include "SvgControl.h"

void PhaseShiftTransform(const float in[3], float out[3], int16_t connection) {
    switch (connection) {
    case 0:
        out[0] = (in[0] - in[1]) * 0.5773503f;
        out[1] = (in[1] - in[2]) * 0.5773503f;
        out[2] = (in[2] - in[0]) * 0.5773503f;
        break;
    case 1:
        out[0] = (in[0] - in[2]) * 0.5773503f;
        out[1] = (in[1] - in[0]) * 0.5773503f;
        out[2] = (in[2] - in[1]) * 0.5773503f;
        break;
    case 2:
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        break;
    default:
        break;  // output left as it was
    }
}

void SlidingRmsUpdate(SlidingRms& w, float a, float b, float c, float rms[3]) {
    w.SumA = w.SumB = w.SumC = 0.0f;
    w.SqA[w.Index] = a * a;
    w.SqB[w.Index] = b * b;
    w.SqC[w.Index] = c * c;
    w.Index = static_cast<int16_t>(w.Index + 1);
    if (w.Index >= kRmsWindow) w.Index = 0;
    // Rebuilt from the stored squares every period, never carried over.
    for (int i = 0; i < kRmsWindow; ++i) {
        w.SumA += w.SqA[i];
        w.SumB += w.SqB[i];
        w.SumC += w.SqC[i];
    }
    rms[0] = SqrtF(w.SumA * 0.005f);
    rms[1] = SqrtF(w.SumB * 0.005f);
    rms[2] = SqrtF(w.SumC * 0.005f);
}

namespace {

// Two measured phases a and c; b = -a - c.
void PhaseCurrents(float out[3], double a, double c, float gain) {
    out[0] = HostProduct(a, gain);
    out[2] = HostProduct(c, gain);
    out[1] = -out[0] - out[2];
}

// Line voltages ab, bc, ca from three phase voltages; differences in double.
void LineVoltages(float out[3], const double* phase, float gain) {
    out[0] = HostProduct(phase[0] - phase[1], gain);
    out[1] = HostProduct(phase[1] - phase[2], gain);
    out[2] = HostProduct(phase[2] - phase[0], gain);
}

}  // namespace

void SvgMeasure(SvgControlState* s, const double* in) {
    PhaseCurrents(s->I1, in[SvgIn::I1a], in[SvgIn::I1c], s->I1Gain);
    LineVoltages(s->V1LineLine, in + SvgIn::V1a, s->V1Gain);
    PhaseCurrents(s->I2, in[SvgIn::I2a], in[SvgIn::I2c], s->I2Gain);
    LineVoltages(s->V2LineLine, in + SvgIn::V2a, s->V2Gain);
    for (int k = 0; k < 3; ++k) s->I3[k] = HostProduct(in[SvgIn::I3a + k], s->I3Gain);
}

void SvgNotRunningRefresh(SvgControlState* s, const double* in) {
    s->CurrentPiA.Kp = s->CurrentPiB.Kp = s->CurrentPiC.Kp = static_cast<float>(in[SvgIn::CurrentRegGain]);
    s->VoltPiSettings.Kp = HostProduct(in[SvgIn::VoltRegKp], 100.0);
    s->VoltPiSettings.Ki = HostProduct(in[SvgIn::VoltRegKi], 100.0);
    s->PfCmdMax = 1000.0f;
    s->PfCmdMin = -999.0f;
}

void SvgNotRunningReset(SvgControlState* s) {
    PiRegulatorLoad(s->VoltPi, s->VoltPiSettings);
    s->LvActive = s->HvActive = 0;
    s->ReactiveCurrentRef = s->ActiveCurrentRef = s->ReactiveCurrentCmd = 0.0f;
    Biquad& f = s->LoadCompFilter;
    f.Y = f.Y1 = f.Y2 = f.X1 = f.X2 = 0.0f;
    for (int k = 0; k < 3; ++k) s->PhaseAmplitude[k] = s->PhaseAngle[k] = 0.0f;
}
