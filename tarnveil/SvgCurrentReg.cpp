// Phase current regulation, every host step while the controller runs: a
// sinusoidal reference per phase, advanced host step by host step between
// control periods, against the measured converter current.
#include "SvgBlocks.h"
#include "SvgControl.h"

namespace {
constexpr float kHostStepAngle = 0.015707964f;  // rad of a 50 Hz wave in 50 us
}

void SvgCurrentRegulation(SvgControlState* s) {
    const float theta = static_cast<float>(s->HostStepCount) * kHostStepAngle + s->PllAngleOut;
    PiRegulator* const regulators[3] = {&s->CurrentPiA, &s->CurrentPiB, &s->CurrentPiC};
    for (int x = 0; x < 3; ++x) {
        PiRegulator& pi = *regulators[x];
        const float reference = SinF(s->PhaseAngle[x] + theta) * s->PhaseAmplitude[x];
        pi.Err = reference - s->I1[x];
        pi.Out = pi.Kp * pi.Err;
        s->ModulationOut[x] = -pi.Out;
    }
}
