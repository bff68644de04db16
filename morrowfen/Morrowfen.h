// Morrowfen: block-diagram model of a 35 kV cascaded-converter static var
// generator controller (41 cells of 780 V per phase), advanced by a
// fixed-step explicit Euler solver with h = 5e-5 s, one model step per host
// step. All signals are doubles; NaN and the infinities pass through the
// blocks as ordinary IEEE values.
#pragma once

#include <cstdint>

#include "TransportDelay.h"

// ---------------------------------------------------------------------------
// Fixed parameter record: P[0] to P[251] (doubles) and P[252] (boolean).
struct P_Morrowfen_T {
    double value[252];
    bool IqSourceSelect;  // P[252]: true takes Iq one step back as the source of Iq three steps back
};

// The table every model object copies at construction.
extern const P_Morrowfen_T Morrowfen_P_temp;

// ---------------------------------------------------------------------------
// Filter subsystems: a first-order low-pass with its cut-off as an input and a
// fixed smoother; one state and one output record per instance.
struct DW_LPF1_Morrowfen_T {
    double state;
};
struct B_LPF1_Morrowfen_T {
    double y;
};
struct DW_EmbeddedFunction2_Mrw_T {
    double state;
};
struct B_EmbeddedFunction2_Mrw__T {
    double y;
};

void Morrowfen_LPF1_Init(DW_LPF1_Morrowfen_T* localDW);
// y = u*a + state*(1 - a), a = w/(w + 1), w = 2*pi*fc*5e-5; fc in Hz.
void Morrowfen_LPF1(double u, double fc, B_LPF1_Morrowfen_T* localB, DW_LPF1_Morrowfen_T* localDW);
void Mrw_EmbeddedFunction2_Init(DW_EmbeddedFunction2_Mrw_T* localDW);
// y = 0.004*u + 0.996*state.
void Morrowf_EmbeddedFunction2(double u, B_EmbeddedFunction2_Mrw__T* localB,
                               DW_EmbeddedFunction2_Mrw_T* localDW);

// ---------------------------------------------------------------------------
// Frequency and voltage protection: four flags, each set at once beyond its
// host-given trip level or after the time summed in its band exceeds a fixed
// limit. Timers in seconds.
struct DW_Protection_Morrowfen_T {
    double OverFrequencyTimer;
    double UnderFrequencyTimer;
    double OverVoltageTimer;  // shared by both over-voltage bands
    double UnderVoltageTimer; // shared by both under-voltage bands
};
struct B_Protection_Morrowfen_T {
    int32_t OverFrequencyFlag;
    int32_t UnderFrequencyFlag;
    double OverVoltageFlag;
    double UnderVoltageFlag;
};

// `U` are the host inputs (trip levels 29 to 32, rated voltage 22, timer
// enable 25), `frequency` the smoothed PLL frequency in Hz, `vrmsA..C` the
// line RMS voltages at the metering point in V, `timerStep` the time added per
// step in s.
void Morrowfen_Protection(const double* U, double frequency, double vrmsA, double vrmsB,
                          double vrmsC, double timerStep, B_Protection_Morrowfen_T* localB,
                          DW_Protection_Morrowfen_T* localDW);

// ---------------------------------------------------------------------------
// Block signals: what a block passes to later blocks of the same step, to the
// update pass or to the derivatives. Recomputed by every output pass.
struct B_Morrowfen_T {
    // Measurements
    double ConverterCurrentA, ConverterCurrentB, ConverterCurrentC;  // A
    double MeasurementEnable;
    double DerivedLineVoltageCA;                                     // V
    double PhaseVoltageA, PhaseVoltageB, PhaseVoltageC;              // V
    double SvgReactivePower;                                         // var
    double GridActivePowerW;        // W, first product (active power output)
    double GridActivePowerW2;       // W, second product (power factor)
    double GridReactivePowerRaw;    // var * sqrt(3)
    B_EmbeddedFunction2_Mrw__T GridReactivePowerSmoothed1, GridReactivePowerSmoothed2;  // var
    double GridVoltageRmsA, GridVoltageRmsB, GridVoltageRmsC;        // V, line RMS
    double GridVoltageRmsMean;                                       // V
    double GridVoltageRms2A, GridVoltageRms2B, GridVoltageRms2C;     // V, chain 2 (phase RMS)
    double LineVoltageRmsAB, LineVoltageRmsBC, LineVoltageRmsCA;     // V
    double GridVoltageSquare[3];  // V^2, integrands of RMS chains 1 and 2
    double LineVoltageSquare[3];  // V^2, integrands of RMS chain 3

    // Mean cell voltages
    double MeanCellLagA, MeanCellLagB, MeanCellLagC;           // V, lag outputs
    double CellLagInputA, CellLagInputB, CellLagInputC;        // V, cluster sum / 41

    // Phase-locked loop and sequence voltages (dq values in 3,700 V units)
    B_LPF1_Morrowfen_T PositiveSequenceQFiltered, PositiveSequenceDFiltered;
    B_LPF1_Morrowfen_T NegativeSequenceQFiltered, NegativeSequenceDFiltered;
    double PllError;
    double PllPiOutput;             // rad/s
    double PllAngularFrequency;     // rad/s
    B_EmbeddedFunction2_Mrw__T PllFrequency;  // Hz
    double PllAngle;                // rad, [0, 2*pi)
    double ScaledPhaseVoltageA, ScaledPhaseVoltageB, ScaledPhaseVoltageC;
    double SinTwoTheta, CosTwoTheta;
    double PositiveSequenceD, PositiveSequenceQ;
    double NegativeSequenceD, NegativeSequenceQ;
    double PllIntegralInput;        // rad/s^2
    double PositiveSequenceMagnitude;  // V, peak phase

    // Protection
    B_Protection_Morrowfen_T Protection;
    double RunPermission;

    // Time-indexed enable
    double EnableTable;
};

// Work record: discrete states, filter states, protection timers, delay
// blocks and the enable table.
struct DW_Morrowfen_T {
    double MeanCellVoltageDelayA, MeanCellVoltageDelayB, MeanCellVoltageDelayC;  // V (Ua, Ub, Uc)

    double PositiveSequenceQDelayed, PositiveSequenceDDelayed;
    double PllIntegral;       // rad/s
    double PllAngleIntegral;  // rad, grows without bound
    DW_LPF1_Morrowfen_T LpfPositiveSequenceQ;  // filter instance 1
    DW_LPF1_Morrowfen_T LpfNegativeSequenceQ;  // 7
    DW_LPF1_Morrowfen_T LpfNegativeSequenceD;  // 8
    DW_LPF1_Morrowfen_T LpfPositiveSequenceD;  // 9
    DW_EmbeddedFunction2_Mrw_T SmootherReactivePower1;  // 10
    DW_EmbeddedFunction2_Mrw_T SmootherReactivePower2;  // 11
    DW_EmbeddedFunction2_Mrw_T SmootherFrequency;       // 12

    DW_Protection_Morrowfen_T Protection;

    TransportDelayChannel RmsDelay1[3];  // X[0..2], grid phase voltages
    TransportDelayChannel RmsDelay2[3];  // X[3..5], grid phase voltages
    TransportDelayChannel RmsDelay3[3];  // X[10..12], converter line voltages

    const double* EnableTableTimes;
    const double* EnableTableData;
    int EnableTableIndex;
};

// What the solver needs of the timing record.
struct ssSolverInfo_tag {
    double stepSize;     // s
    double* t;           // model time, s
    double* contStates;  // X
    double* derivs;      // dX
    int numContStates;
    const char* solverName;
};

// Timing and solver record.
struct RT_MODEL_Morrowfen_T {
    double t;      // time of the step being computed, s
    double tNext;  // time of the next step, s
    double stepSize;
    uint32_t stepCountLow, stepCountHigh;  // model steps taken
    uint32_t clockTickLow, clockTickHigh;  // discrete ticks taken
    const char* solverName;
    double derivs[16];
    ssSolverInfo_tag solverInfo;
};

class MorrowfenModelClass {
public:
    static constexpr int kNumInputs = 90;
    static constexpr int kNumOutputs = 36;
    static constexpr int kNumContStates = 16;

    double U[kNumInputs];   // host inputs
    double Y[kNumOutputs];  // host outputs
    P_Morrowfen_T P;
    B_Morrowfen_T B;
    DW_Morrowfen_T DW;
    double X[kNumContStates];  // continuous states
    RT_MODEL_Morrowfen_T M;

    // Copies the parameter table; everything else is set by initialize().
    MorrowfenModelClass();
    ~MorrowfenModelClass();
    MorrowfenModelClass(const MorrowfenModelClass&) = delete;
    MorrowfenModelClass& operator=(const MorrowfenModelClass&) = delete;

    void initialize();
    // One model step of h = 5e-5 s.
    void step();
    void terminate();
    RT_MODEL_Morrowfen_T* getRTM();
    void Morrowfen_derivatives();
    void rt_ertODEUpdateContinuousStates(ssSolverInfo_tag* si);

private:
    double discreteTime() const;
    double enableTable(double t);

    // Output pass
    void outputMeanCellVoltages();
    void outputMeasurements();
    void outputDcFlagsAndPllFrequency();
    void outputProtection();
    void outputPllAngle();
    void outputPositiveSequenceMagnitude();
    void outputFaultWord();
    void outputLineVoltageRms();
    void outputSequenceVoltages();
    void outputDerivativeInputs();

    void updateStates();
};
