// Creation and destruction of the controller state, and the step frame that
// runs the blocks every host step and every control period of two host steps.
#include <cstdio>
#include <cstring>
#include <new>

#include "SvgBlocks.h"
#include "SvgControl.h"
#include "SvgMessages.h"

namespace {

// Raw count setting (debounce, ramp length): truncated, low 16 bits unsigned,
// then limited to 1..1000.
int32_t LimitCountSetting(float setting) {
    const int32_t d = TruncToUint16(setting);
    if (d >= 1000) return 1000;
    if (d < 2) return 1;
    return d;
}

// Control-period counter in slot 0 of the host's state buffer.
uint32_t ReadPeriodCounter(const char* buffer) {
    double slot;
    std::memcpy(&slot, buffer, sizeof slot);
    return static_cast<uint32_t>(TruncToInt64(slot));
}

void WritePeriodCounter(char* buffer, uint32_t value) {
    const double slot = static_cast<double>(value);
    std::memcpy(buffer, &slot, sizeof slot);
}

// Host commands, latched at the end of the step for the next control period.
void LatchHostCommands(SvgControlState* s, const double* in) {
    s->ControlMode = TruncToInt16(in[38]);
    s->QCmd = HostProduct(in[39], 100.0);
    s->VoltCmd = HostProduct(in[40], 100.0);
    s->PfCmd = static_cast<float>(in[41]);
    s->QCmd = ClampHighFirst(s->QCmd, s->QCmdMin, s->QCmdMax);
    s->QCmdPu = s->QCmd / static_cast<float>(s->QRatedInt);
}

void WriteOutputs(const SvgControlState* s, double* out) {
    out[0] = s->ModulationOut[0];
    out[1] = s->ModulationOut[1];
    out[2] = s->ModulationOut[2];
    out[3] = s->HvActive;
    out[4] = s->LvActive;
    out[7] = s->PllAngleOut;
    out[8] = s->FrequencyX100 / 100.0f;  // Hz
    out[9] = s->ConvP;
    out[11] = s->ConvQ;
    out[12] = s->VoltCmd;
    out[13] = s->IndicatorA;
    out[14] = s->PllPosFrame.DsFil;
    out[15] = s->LvEnterLevel * 0.000816f;
    out[16] = s->IndicatorB;
    out[19] = s->GridP1Fil;
}

// Largest difference between two RMS line voltages of measuring point 1.
void VoltageImbalance(SvgControlState* s) {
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
    for (int k = 0; k < 3; ++k) s->V2Pu[k] = s->V2LineLine[k] * s->V2Base * s->InvVoltBase;

    PhaseShiftTransform(s->V1LineLine, s->V1Shifted, s->WindingConnection);
    for (float& v : s->V1Shifted) v = v * s->V1ToBaseRatio;

    s->FrequencyX100 = s->PllAngleStep * 159154.94f;  // rad per 100 us -> Hz x100

    PhaseShiftTransform(s->I2, s->I2Shifted, s->WindingConnection);
    for (int k = 0; k < 3; ++k) {
        s->I2Shifted[k] = s->I2Shifted[k] * s->ShiftScalePercent * 0.01f;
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

    const float rmsSum = s->V1RmsValue[1] + s->V1RmsValue[0] + s->V1RmsValue[2];
    s->InvVoltPu = static_cast<float>((3.0 / static_cast<double>(rmsSum)) /
                                      static_cast<double>(s->V1ToBaseRatio));

    SvgPllControlPeriod(s);

    if ((s->RunBits & kRunningBit) == 0) {
        SvgNotRunningReset(s);
    } else {
        SvgOuterLoop(s);
        SvgReferenceShaping(s);
    }
    s->HostStepCount = 0;
}

}  // namespace

int32_t SvgControlCreate(SvgControlState** out, const double* par) {
    SvgControlState* s = new (std::nothrow) SvgControlState();  // every word 0
    if (!s) {
        *out = nullptr;
        SvgPrintLine(kInstanceCreateFailed);
        return 1;
    }
    *out = s;

    s->RunBits &= ~kRunningBit;
    if (par[8] == 1.0) s->ConfigBits |= kPhaseCompBit;
    if (par[9] == 1.0) s->ConfigBits |= kRideThroughBit;

    // Host parameters with their scalings.
    s->VoltBaseX100 = HostProduct(par[0], 100.0);
    s->CurrentBaseX10 = HostProduct(par[1], 10.0);
    s->QRated = HostProduct(par[2], 100.0);
    s->V1Base = HostProduct(par[4], 100.0);
    s->V2Base = HostProduct(par[5], 100.0);
    s->MeasPointSelect = TruncToInt16(par[6]);
    s->VoltDeadband = static_cast<float>(par[7]);
    s->LvEnterLevel = HostProduct(par[10], 1000.0);
    s->LvExitLevel = HostProduct(par[11], 1000.0);
    s->HvEnterLevel = HostProduct(par[12], 1000.0);
    s->HvExitLevel = HostProduct(par[13], 1000.0);
    s->OvLevel2 = static_cast<float>(par[14]);
    s->OvLevel1 = static_cast<float>(par[15]);
    s->UvLevel2 = static_cast<float>(par[16]);
    s->UvLevel1 = static_cast<float>(par[17]);
    s->CurrentPiA.Kp = s->CurrentPiB.Kp = s->CurrentPiC.Kp = static_cast<float>(par[23]);
    s->VoltPiSettings.Kp = HostProduct(par[24], 100.0);
    s->VoltPiSettings.Ki = HostProduct(par[25], 100.0);
    s->QCmdMax = HostProduct(par[28], 100.0);
    s->QCmdMin = HostProduct(par[29], 100.0);
    s->VoltCmdMax = HostProduct(par[30], 100.0);
    s->VoltCmdMin = HostProduct(par[31], 100.0);
    s->PfCmdMax = static_cast<float>(par[32]);
    s->PfCmdMin = static_cast<float>(-par[33]);
    s->V1SensorScale = static_cast<float>(par[34]);
    s->V2SensorScale = static_cast<float>(par[35]);
    s->I2SensorScale = static_cast<float>(par[36]);
    s->I3SensorScale = static_cast<float>(par[37]);
    s->LoadCompCoefA = HostProduct(par[38], 10.0);
    s->LoadCompCoefB = HostProduct(par[39], 10.0);

    // Fixed settings.
    s->QCmd = 100.0f;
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
    s->VoltPiSettings.OutMin = -1500.0f;
    s->VoltPiSettings.OutMax = 1500.0f;
    s->VoltPiSettings.IntMin = -1500.0f;
    s->VoltPiSettings.IntMax = 1500.0f;
    s->VoltPiSettings.Init = 0.0f;
    s->PllPi.Kp = 0.01f;
    s->PllPi.Ki = 0.0005f;
    s->PllPi.OutMax = 2.0f;
    s->PllPi.OutMin = -2.0f;
    s->PllPi.IntMax = 2.0f;
    s->PllPi.IntMin = -2.0f;

    // Reference limits and band (peak per unit).
    const float a = HostProduct(par[18], 1000.0);
    s->ReactiveRefMax = a * 0.001414f;
    const float b = HostProduct(par[19], 1000.0);
    s->ReactiveRefMin = b * 0.001414f;
    const float c = HostProduct(par[20], 1000.0);
    s->RefBandHigh = (c * 0.001f) * 1.414f;
    s->RefBandLow = (c * -0.001f) * 1.414f;

    s->QRatedInt = TruncToUint16(s->QRated);  // wraps from 655.36 of rated power

    // Derived gains.
    s->InvVoltBase = 1.0f / s->VoltBaseX100;
    s->InvCurrentBase = 1.0f / s->CurrentBaseX10;
    s->V2Gain = s->V2SensorScale * 0.00061037f / s->V2Base;
    s->V1Gain = s->V1SensorScale * 0.00061037f / s->V1Base;
    s->V1ToBaseRatio = s->V1Base * 100.0f / s->VoltBaseX100 / s->ShiftScalePercent;
    s->I3Gain = s->I3SensorScale * 0.00354866f * s->InvCurrentBase;
    s->I2Gain = s->I2SensorScale * 0.00354866f * s->InvCurrentBase;
    s->I1Gain = s->I1SensorScale * 0.1525925f * s->InvCurrentBase / s->I1SensorRange;

    // Derived limits and the voltage regulator.
    s->DebounceLimit = LimitCountSetting(s->DebounceSetting);
    s->RampLength = LimitCountSetting(s->RampSetting);
    int32_t r = TruncToUint16(s->RecoverySetting);
    r = r >= 1000 ? 1000 : (r <= 500 ? 500 : r);
    s->RecoveryFraction = static_cast<float>(r) * 0.001f;
    PiRegulatorLoad(s->VoltPi, s->VoltPiSettings);
    return 0;
}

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
    const uint32_t counter = ReadPeriodCounter(stateBuffer);
    s->HostStepCount += 1;

    if (s->RunBits & kRunningBit) SvgCurrentRegulation(s);
    if (in[0] == 1.0) s->RunBits |= kRunningBit;  // latched for good

    out[17] = out[18] = s->TripLatch != 0 ? 1.0 : 0.0;

    SvgMeasure(s, in);

    if (in[48] == 1.0)
        s->ConfigBits |= kRideThroughBit;
    else
        s->ConfigBits &= ~kRideThroughBit;
    s->LvEnterLevel = HostProduct(in[21], 1000.0);
    s->LvExitLevel = HostProduct(in[22], 1000.0);
    s->HvEnterLevel = HostProduct(in[23], 1000.0);
    s->HvExitLevel = HostProduct(in[24], 1000.0);

    uint32_t nextCounter;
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
    SvgVoltageProtection(s, in, out);
    return 0;
}
