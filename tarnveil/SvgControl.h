// Tarnveil SVG controller: the controller state record of one instance and the
// functions that create, step and destroy it.
//
// All controller quantities are 32-bit floats unless a member says otherwise.
// Products of a float with a host double are formed in double and rounded when
// stored; sine, cosine, square root and atan2 are evaluated in double and the
// result stored as float.
#pragma once

#include "SvgChannels.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Record types
// ---------------------------------------------------------------------------

// PI regulator; Err is set by the caller (and Ref/Fdb where they are used).
struct PiRegulator {
    float Ref, Fdb, Err, Kp, Ki, Out, OutMax, OutMin, IntMax, IntMin, Integ, Init;
};

// Raw regulator settings; loading scales them (see PiRegulatorLoad).
struct PiSettings {
    float Kp, Ki, OutMin, OutMax, IntMin, IntMax, Init;
};

// Second-order section; X input, Y output, X1/X2 and Y1/Y2 the history.
struct Biquad {
    float Y, Y1, Y2, X, X1, X2;
};

// Three-phase quantity with its stationary and rotating two-axis forms.
struct DqFrame {
    float PhaseA, PhaseB, PhaseC, Alpha, Beta, Ds, Qs, DsFil, QsFil, Sine, Cosine, Zero;
};

constexpr int kRmsWindow = 200;  // control periods (20 ms)

// Window of the last 200 squared samples of three signals.
struct SlidingRms {
    float SqA[kRmsWindow], SqB[kRmsWindow], SqC[kRmsWindow];
    float SumA, SumB, SumC;
    int16_t Index;
};

// Bits of SvgControlState::RunBits and ::ConfigBits.
constexpr uint32_t kRunningBit = 1u << 6;       // RunBits: the controller runs
constexpr uint32_t kRideThroughBit = 1u << 4;   // ConfigBits: ride-through override enabled
constexpr uint32_t kPhaseCompBit = 1u << 11;    // ConfigBits: per-phase compensation option

// Host channel counts the controller reads and writes.
constexpr int kSvgParamCount = SvgPar::kCount;
constexpr int kSvgInputCount = SvgIn::kCount;
constexpr int kSvgOutputCount = SvgOut::kCount;

// ---------------------------------------------------------------------------
// Controller state of one instance (members in record order)
// ---------------------------------------------------------------------------
struct SvgControlState {
    char* StateBufferRef;       // host state buffer of the current step
    uint32_t HostStepCount;     // host steps since the end of the last control period
    float RefPrev;              // clamped reactive reference of the previous control period
    int16_t ControlMode;        // outer-loop mode (host input 38)
    float QCmd;                 // reactive-power command x100
    float QCmdMin, QCmdMax;
    float PfCmd;                // power-factor command, thousandths
    float PfCmdMin, PfCmdMax;
    float VoltCmd;              // voltage command x100
    float VoltCmdMin, VoltCmdMax;
    float V2Base, V1Base;       // nominal voltages of measuring points 2 and 1, x100
    int16_t WindingConnection;  // selector of PhaseShiftTransform
    int16_t MeasPointSelect;    // 0: point 1 (V1 with I2), 1: point 2 (V2 with I3)
    float V2SensorScale, I3SensorScale, V1SensorScale, I2SensorScale;
    float I1SensorScale;
    float ShiftScalePercent;    // scale after the phase shift, percent
    float VoltDeadband;         // voltage-regulator deadband, thousandths of per unit
    float PowerFilterRate;      // smoothing rate of the power values (x0.00001)
    float LoadCompCoefA, LoadCompCoefB;
    PiSettings VoltPiSettings;
    float UvLevel1, OvLevel1, OvLevel2, UvLevel2;
    float QRated;               // rated reactive power x100
    float VoltBaseX100;
    float CurrentBaseX10;
    float I1SensorRange;
    float LvExitLevel, LvEnterLevel;  // per unit x1000
    float DebounceSetting, RecoverySetting, RampSetting;
    float HvExitLevel, HvEnterLevel;  // per unit x1000
    uint16_t LoadCompSamples[3];
    float RefBandHigh, RefBandLow;
    float ReactiveRefMax, ReactiveRefMin;
    float PhaseAmplitude[3];    // current-reference amplitude, phases a, b, c
    float PhaseAngle[3];        // current-reference angle offset, rad
    float InvVoltPu;
    float ReactiveCurrentRef, ActiveCurrentRef, ReactiveCurrentCmd;
    int32_t RampCount, RampLength;
    int32_t LvActive, HvActive;
    float IndicatorA, IndicatorB;
    float VoltDiffAbBc, VoltDiffAbCa, VoltDiffBcCa, VoltImbalance;
    int32_t LvCount, HvCount, DebounceLimit;
    float RecoveryFraction;
    float CompSignal[4];
    float ModulationOut[3];
    float V1Gain, I1Gain, V1ToBaseRatio, I2Gain, V2Gain, I3Gain;
    float InvVoltBase, InvCurrentBase;
    float FrequencyX100;
    float VoltFeedback;
    float PllAngleStep, PllAngle, PllSin, PllCos;  // rad per control period, rad
    float PllAngleOut;          // rad
    PiRegulator VoltPi;
    PiRegulator PllPi;
    PiRegulator CurrentPiA, CurrentPiB, CurrentPiC;
    Biquad PllPosDFilter, PllPosQFilter, PllNegDFilter, PllNegQFilter;
    Biquad LoadCompFilter;
    DqFrame PllInput;
    DqFrame LoadCurrentFrame;
    DqFrame PllPosFrame, PllNegFrame, PllPosInverse, PllNegInverse;
    SlidingRms V1Rms, V2Rms;
    float V1LineLine[3];        // ab, bc, ca
    float V1RmsValue[3];
    float V1Shifted[3];
    float V2LineLine[3], V2RmsValue[3], V2Pu[3];
    float LoadCurrent[3];
    float I1[3], I2[3], I2Shifted[3], I3[3];
    float GridP1, GridP1Fil, GridQ1, GridQ1Fil;
    float ConvP, ConvQ, ConvQFil;
    float GridP2, GridP2Fil, GridQ2, GridQ2Fil;
    int16_t PfCmdClamped;
    float PfCmdValue;
    float QCmdPu;
    float VoltCmdPu, VoltCmdClamped;
    uint32_t OvCount1, OvCount2, UvCount1, UvCount2;
    uint16_t OvTrip, UvTrip;
    uint16_t TripLatch;
    uint16_t QRatedInt;
    uint32_t RunBits;
    uint32_t ConfigBits;
};

// ---------------------------------------------------------------------------
// Creation, step and destruction
// ---------------------------------------------------------------------------

// Creates the controller state from the 40 host parameters and stores it (or
// null) through `out`. Returns 0, or 1 when the record cannot be allocated.
int32_t SvgControlCreate(SvgControlState** out, const double* par);

// Releases the state (null allowed) after printing the termination text. Returns 0.
int32_t SvgControlDestroy(SvgControlState* state);

// One host step: 49 inputs read, outputs 0-9 and 11-19 written, slot 0 of the
// state buffer advanced. Returns 0, or 1 for a null state.
int32_t SvgControlStep(SvgControlState* state, const double* in, double* out, char* stateBuffer);

// ---------------------------------------------------------------------------
// Blocks of the step (each file implements one)
// ---------------------------------------------------------------------------

// SvgMeasurement.cpp
void PhaseShiftTransform(const float in[3], float out[3], int16_t connection);
void SlidingRmsUpdate(SlidingRms& window, float a, float b, float c, float rms[3]);
void SvgMeasure(SvgControlState* s, const double* in);
void SvgNotRunningRefresh(SvgControlState* s, const double* in);
void SvgNotRunningReset(SvgControlState* s);

// SvgPll.cpp: PLL and low/high-voltage detection, once per control period.
void SvgPllControlPeriod(SvgControlState* s);
void SvgDetectVoltageEvents(SvgControlState* s);

// SvgOuterLoop.cpp: reactive current reference of the selected mode.
float SvgReactiveCurrentFromQ(const SvgControlState* s, float q);
void SvgOuterLoop(SvgControlState* s);

// SvgReference.cpp: shaping, ride-through override and per-phase references.
void SvgReferenceShaping(SvgControlState* s);

// SvgCurrentReg.cpp: phase current regulation, every running host step.
void SvgCurrentRegulation(SvgControlState* s);

// SvgProtection.cpp: powers, indicators and the voltage trips.
void SvgConverterPower(SvgControlState* s);
void SvgGridPower(SvgControlState* s);
void SvgIndicators(SvgControlState* s);
void SvgVoltageProtection(SvgControlState* s, const double* in, double* out);
