// Creation and destruction of the controller state, and the step frame that
// runs the blocks every host step and every control period of two host steps.
#include <cstdio>
#include <cstring>
#include <new>

#include "SvgBlocks.h"
#include "SvgChannels.h"
#include "SvgControl.h"
#include "SvgMessages.h"

namespace {

// Raw count setting (debounce, ramp length): truncated, low 16 bits unsigned,
// then limited to 1..1000.
int32_t LimitCountSetting(float setting) {
    // The cast from int32_t to uint16_t wraps, so a setting of 0 ends at 1, 30 stays 30 and -1
    // becomes 65535 and ends at 1000.
    const int32_t d = TruncToUint16(setting);
    if (d >= 1000) return 1000;
    if (d < 2) return 1;
    return d;
}

// Control-period counter in slot 0 of the host's state buffer.
uint32_t ReadPeriodCounter(const char* buffer) {
    double slot;
    // Copied with memcpy because a char buffer need not be aligned for a double. Going through
    // int64_t keeps counts above 2^31 - 1, which the 32-bit truncation would saturate.
    std::memcpy(&slot, buffer, sizeof slot);
    return static_cast<uint32_t>(TruncToInt64(slot));
}

// A double holds each uint32_t exactly, so the count survives the round trip through the buffer.
void WritePeriodCounter(char* buffer, uint32_t value) {
    const double slot = static_cast<double>(value);
    std::memcpy(buffer, &slot, sizeof slot);
}

// Host commands, latched at the end of the step for the next control period.
void LatchHostCommands(SvgControlState* s, const double* in) {
    s->ControlMode = TruncToInt16(in[SvgIn::ControlMode]);
    s->QCmd = HostProduct(in[SvgIn::QCmd], 100.0);
    s->VoltCmd = HostProduct(in[SvgIn::VoltCmd], 100.0);
    s->PfCmd = static_cast<float>(in[SvgIn::PfCmd]);
    // QCmdMin and QCmdMax carry the same factor of 100 as QCmd, so the clamp has to come after the
    // scaling, and the per-unit value after the clamp.
    s->QCmd = ClampHighFirst(s->QCmd, s->QCmdMin, s->QCmdMax);
    s->QCmdPu = s->QCmd / static_cast<float>(s->QRatedInt);
}

// Called before SvgIndicators and SvgVoltageProtection, so state that those two change appears
// here one step later.
void WriteOutputs(const SvgControlState* s, double* out) {
    out[SvgOut::ModulationA] = s->ModulationOut[0];
    out[SvgOut::ModulationB] = s->ModulationOut[1];
    out[SvgOut::ModulationC] = s->ModulationOut[2];
    out[SvgOut::HvActive] = s->HvActive;
    out[SvgOut::LvActive] = s->LvActive;
    out[SvgOut::PllAngleOut] = s->PllAngleOut;
    out[SvgOut::FrequencyHz] = s->FrequencyX100 / 100.0f;  // Hz
    out[SvgOut::ConvP] = s->ConvP;
    out[SvgOut::ConvQ] = s->ConvQ;
    out[SvgOut::VoltCmdX100] = s->VoltCmd;
    out[SvgOut::IndicatorA] = s->IndicatorA;
    out[SvgOut::PllPosDsFil] = s->PllPosFrame.DsFil;
    // LvEnterLevel is the host value times 1000, so the output is 0.816 times the host value: 0.9
    // is held as 900 and written as 0.7344.
    out[SvgOut::LvEnterThreshold] = s->LvEnterLevel * 0.000816f;
    out[SvgOut::IndicatorB] = s->IndicatorB;
    out[SvgOut::GridP1Fil] = s->GridP1Fil;
}

// Largest difference between two RMS line voltages of measuring point 1.
void VoltageImbalance(SvgControlState* s) {
    // RMS values of 1.00, 0.98 and 1.03 differ by 0.02, 0.03 and 0.05, giving an imbalance of
    // 0.05.
    const float* rms = s->V1RmsValue;
    s->VoltDiffAbBc = std::fabs(rms[0] - rms[1]);
    s->VoltDiffAbCa = std::fabs(rms[0] - rms[2]);
    s->VoltDiffBcCa = std::fabs(rms[1] - rms[2]);
    float m = s->VoltDiffAbBc;
    if (s->VoltDiffAbCa > m) m = s->VoltDiffAbCa;
    if (s->VoltDiffBcCa > m) m = s->VoltDiffBcCa;
    s->VoltImbalance = m;
}

// The part of a step that runs once per control period.
void ControlPeriod(SvgControlState* s) {
    // Moves the values from the point's nominal voltage to the common voltage base. Both V2Base
    // and VoltBaseX100 carry a factor of 100, which cancels: nominal 10 on base 20 scales by 0.5.
    for (int k = 0; k < 3; ++k) s->V2Pu[k] = s->V2LineLine[k] * s->V2Base * s->InvVoltBase;

    PhaseShiftTransform(s->V1LineLine, s->V1Shifted, s->WindingConnection);
    for (float& v : s->V1Shifted) v = v * s->V1ToBaseRatio;

    // The factor is 100 / (2 pi * 0.0001 s): a step of 0.0314159 rad gives 5000, which is 50 Hz.
    // It uses the angle step as it stands before this period's SvgPllControlPeriod call.
    s->FrequencyX100 = s->PllAngleStep * 159154.94f;  // rad per 100 us -> Hz x100

    PhaseShiftTransform(s->I2, s->I2Shifted, s->WindingConnection);
    for (int k = 0; k < 3; ++k) {
        s->I2Shifted[k] = s->I2Shifted[k] * s->ShiftScalePercent * 0.01f;
        // The subtraction needs both currents on the same winding side and base, hence the phase
        // shift first.
        s->LoadCurrent[k] = s->I2Shifted[k] - s->I1[k];
    }

    SvgConverterPower(s);

    // Mean RMS voltage of the selected point, from the previous period's windows.
    if (s->MeasPointSelect == 0)
        s->VoltFeedback = (s->V1RmsValue[1] + s->V1RmsValue[0] + s->V1RmsValue[2]) * 0.3333333f;
    else if (s->MeasPointSelect == 1)
        s->VoltFeedback = (s->V2RmsValue[1] + s->V2RmsValue[0] + s->V2RmsValue[2]) * 0.3333333f;

    SlidingRmsUpdate(s->V1Rms, s->V1LineLine[0], s->V1LineLine[1], s->V1LineLine[2], s->V1RmsValue);
    SlidingRmsUpdate(s->V2Rms, s->V2LineLine[0], s->V2LineLine[1], s->V2LineLine[2], s->V2RmsValue);

    // Unlike VoltFeedback, this uses the RMS values just refreshed. The result is the reciprocal
    // of their mean on the common base: a sum of 1.5 with a ratio of 1 gives 2.
    const float rmsSum = s->V1RmsValue[1] + s->V1RmsValue[0] + s->V1RmsValue[2];
    s->InvVoltPu = static_cast<float>((3.0 / static_cast<double>(rmsSum)) /
                                      static_cast<double>(s->V1ToBaseRatio));

    SvgPllControlPeriod(s);

    // The step sets the running bit before it calls this function, so a start that arrives in a
    // period step runs the outer loop at once.
    if ((s->RunBits & kRunningBit) == 0) {
        SvgNotRunningReset(s);
    } else {
        SvgOuterLoop(s);
        SvgReferenceShaping(s);
    }
    s->HostStepCount = 0;
}

}  // namespace

// On success the caller owns the object in *out and releases it with SvgControlDestroy. The
// derived values at the end read the parameters and fixed settings stored before them, so that
// order must be kept.
int32_t SvgControlCreate(SvgControlState** out, const double* par) {
    SvgControlState* s = new (std::nothrow) SvgControlState();  // every word 0
    if (!s) {
        *out = nullptr;
        SvgPrintLine(kInstanceCreateFailed);
        return 1;
    }
    *out = s;

    s->RunBits &= ~kRunningBit;
    // ConfigBits is only ever OR-ed here and relies on the zeroed object. The comparison is exact:
    // a parameter other than 1.0 leaves the bit clear.
    if (par[SvgPar::PhaseCompensation] == 1.0) s->ConfigBits |= kPhaseCompBit;
    if (par[SvgPar::RideThrough] == 1.0) s->ConfigBits |= kRideThroughBit;

    // Host parameters with their scalings.
    s->VoltBaseX100 = HostProduct(par[SvgPar::VoltageBase], 100.0);
    s->CurrentBaseX10 = HostProduct(par[SvgPar::CurrentBase], 10.0);
    s->QRated = HostProduct(par[SvgPar::RatedReactivePower], 100.0);
    s->V1Base = HostProduct(par[SvgPar::V1Nominal], 100.0);
    s->V2Base = HostProduct(par[SvgPar::V2Nominal], 100.0);
    // ControlPeriod knows points 0 and 1; with another value it leaves VoltFeedback as it was.
    s->MeasPointSelect = TruncToInt16(par[SvgPar::MeasuringPoint]);
    s->VoltDeadband = static_cast<float>(par[SvgPar::VoltageDeadband]);
    // These four levels and the ride-through bit hold only until the first step, which replaces
    // them with host inputs.
    s->LvEnterLevel = HostProduct(par[SvgPar::LvEnterLevel], 1000.0);
    s->LvExitLevel = HostProduct(par[SvgPar::LvExitLevel], 1000.0);
    s->HvEnterLevel = HostProduct(par[SvgPar::HvEnterLevel], 1000.0);
    s->HvExitLevel = HostProduct(par[SvgPar::HvExitLevel], 1000.0);
    s->OvLevel2 = static_cast<float>(par[SvgPar::OvLevel2]);
    s->OvLevel1 = static_cast<float>(par[SvgPar::OvLevel1]);
    s->UvLevel2 = static_cast<float>(par[SvgPar::UvLevel2]);
    s->UvLevel1 = static_cast<float>(par[SvgPar::UvLevel1]);
    s->CurrentPiA.Kp = s->CurrentPiB.Kp = s->CurrentPiC.Kp = static_cast<float>(par[SvgPar::CurrentRegGain]);
    // PiRegulatorLoad scales these again, so a host Kp of 1 becomes 0.1 and a host Ki of 1 becomes
    // 0.001. The integral gain is their product, because the integral accumulates Ki times the
    // proportional term.
    s->VoltPiSettings.Kp = HostProduct(par[SvgPar::VoltRegKp], 100.0);
    s->VoltPiSettings.Ki = HostProduct(par[SvgPar::VoltRegKi], 100.0);
    s->QCmdMax = HostProduct(par[SvgPar::QCmdMax], 100.0);
    s->QCmdMin = HostProduct(par[SvgPar::QCmdMin], 100.0);
    s->VoltCmdMax = HostProduct(par[SvgPar::VoltCmdMax], 100.0);
    s->VoltCmdMin = HostProduct(par[SvgPar::VoltCmdMin], 100.0);
    s->PfCmdMax = static_cast<float>(par[SvgPar::PfCmdMax]);
    // The sign is flipped: a parameter of 0.9 is stored as -0.9.
    s->PfCmdMin = static_cast<float>(-par[SvgPar::PfCmdMin]);
    s->V1SensorScale = static_cast<float>(par[SvgPar::V1SensorScale]);
    s->V2SensorScale = static_cast<float>(par[SvgPar::V2SensorScale]);
    s->I2SensorScale = static_cast<float>(par[SvgPar::I2SensorScale]);
    s->I3SensorScale = static_cast<float>(par[SvgPar::I3SensorScale]);
    s->LoadCompCoefA = HostProduct(par[SvgPar::LoadCompCoefA], 10.0);
    s->LoadCompCoefB = HostProduct(par[SvgPar::LoadCompCoefB], 10.0);

    // Fixed settings.
    s->QCmd = 100.0f;
    // The three start commands last until the end of the first step, where LatchHostCommands
    // overwrites them.
    s->PfCmd = 998.0f;
    s->VoltCmd = 3500.0f;
    s->WindingConnection = 2;
    s->I1SensorScale = 5000.0f;
    s->ShiftScalePercent = 100.0f;
    s->PowerFilterRate = 100.0f;
    s->I1SensorRange = 2000.0f;
    s->DebounceSetting = 40.0f;
    s->RecoverySetting = 1000.0f;
    s->RampSetting = 30.0f;
    // Raw settings in thousandths: PiRegulatorLoad turns 1500 into 1.5.
    s->VoltPiSettings.OutMin = -1500.0f;
    s->VoltPiSettings.OutMax = 1500.0f;
    s->VoltPiSettings.IntMin = -1500.0f;
    s->VoltPiSettings.IntMax = 1500.0f;
    s->VoltPiSettings.Init = 0.0f;
    // This regulator does not pass through PiRegulatorLoad here, so its values are entered already
    // scaled.
    s->PllPi.Kp = 0.01f;
    s->PllPi.Ki = 0.0005f;
    s->PllPi.OutMax = 2.0f;
    s->PllPi.OutMin = -2.0f;
    s->PllPi.IntMax = 2.0f;
    s->PllPi.IntMin = -2.0f;

    // Reference limits and band (peak per unit).
    const float a = HostProduct(par[SvgPar::ReactiveRefMax], 1000.0);
    // The factors combine to 1.414, RMS to peak: a parameter of 1.0 gives 1.414.
    s->ReactiveRefMax = a * 0.001414f;
    const float b = HostProduct(par[SvgPar::ReactiveRefMin], 1000.0);
    s->ReactiveRefMin = b * 0.001414f;
    const float c = HostProduct(par[SvgPar::RefBandHalfWidth], 1000.0);
    s->RefBandHigh = (c * 0.001f) * 1.414f;
    s->RefBandLow = (c * -0.001f) * 1.414f;

    s->QRatedInt = TruncToUint16(s->QRated);  // wraps from 655.36 of rated power

    // Derived gains.
    s->InvVoltBase = 1.0f / s->VoltBaseX100;
    s->InvCurrentBase = 1.0f / s->CurrentBaseX10;
    s->V2Gain = s->V2SensorScale * 0.00061037f / s->V2Base;
    s->V1Gain = s->V1SensorScale * 0.00061037f / s->V1Base;
    // With ShiftScalePercent at 100 the two hundreds cancel, leaving V1Base / VoltBaseX100.
    s->V1ToBaseRatio = s->V1Base * 100.0f / s->VoltBaseX100 / s->ShiftScalePercent;
    s->I3Gain = s->I3SensorScale * 0.00354866f * s->InvCurrentBase;
    s->I2Gain = s->I2SensorScale * 0.00354866f * s->InvCurrentBase;
    s->I1Gain = s->I1SensorScale * 0.1525925f * s->InvCurrentBase / s->I1SensorRange;

    // Derived limits and the voltage regulator.
    s->DebounceLimit = LimitCountSetting(s->DebounceSetting);
    s->RampLength = LimitCountSetting(s->RampSetting);
    int32_t r = TruncToUint16(s->RecoverySetting);
    // Limits the recovery fraction to 0.5..1.0; the fixed setting of 1000 gives 1.0.
    r = r >= 1000 ? 1000 : (r <= 500 ? 500 : r);
    s->RecoveryFraction = static_cast<float>(r) * 0.001f;
    PiRegulatorLoad(s->VoltPi, s->VoltPiSettings);
    return 0;
}

// A null state is accepted, since deleting null does nothing. The caller's pointer must not be
// used afterwards.
int32_t SvgControlDestroy(SvgControlState* state) {
    SvgPrintLine(kTerminationText);
    delete state;
    return 0;
}

int32_t SvgControlStep(SvgControlState* s, const double* in, double* out, char* stateBuffer) {
    if (!s) {
        SvgPrintLine(kInstanceCreateFailed);
        return 1;
    }
    s->StateBufferRef = stateBuffer;
    // The phase of the control period lives in the host's buffer, not in the object, so a host
    // that rewrites slot 0 changes which step runs ControlPeriod.
    const uint32_t counter = ReadPeriodCounter(stateBuffer);
    s->HostStepCount += 1;

    // Runs before the start input and the new measurements are read, so it works on what the
    // previous step left and first acts one step after the start.
    if (s->RunBits & kRunningBit) SvgCurrentRegulation(s);
    if (in[SvgIn::Start] == 1.0) s->RunBits |= kRunningBit;  // latched for good

    out[SvgOut::TripLatch] = out[SvgOut::TripLatchCopy] = s->TripLatch != 0 ? 1.0 : 0.0;

    SvgMeasure(s, in);

    if (in[SvgIn::RideThroughEnable] == 1.0)
        s->ConfigBits |= kRideThroughBit;
    else
        s->ConfigBits &= ~kRideThroughBit;
    // Refreshed ahead of ControlPeriod so that the period sees this step's levels, with the same
    // factor of 1000 as at creation.
    s->LvEnterLevel = HostProduct(in[SvgIn::LvEnterLevel], 1000.0);
    s->LvExitLevel = HostProduct(in[SvgIn::LvExitLevel], 1000.0);
    s->HvEnterLevel = HostProduct(in[SvgIn::HvEnterLevel], 1000.0);
    s->HvExitLevel = HostProduct(in[SvgIn::HvExitLevel], 1000.0);

    uint32_t nextCounter;
    // From a zeroed buffer the counter reads 0, 1, 0, 1, so every second step runs the period.
    if (counter == 1) {
        nextCounter = 0;
        ControlPeriod(s);
    } else {
        nextCounter = counter + 1u;  // wraps at 2^32
    }

    if ((s->RunBits & kRunningBit) == 0) SvgNotRunningRefresh(s, in);
    SvgGridPower(s);
    LatchHostCommands(s, in);
    WriteOutputs(s, out);
    VoltageImbalance(s);
    WritePeriodCounter(s->StateBufferRef, nextCounter);
    SvgIndicators(s);
    // Runs after WriteOutputs and receives the output array itself, so whatever it writes there
    // stands.
    SvgVoltageProtection(s, in, out);
    return 0;
}
