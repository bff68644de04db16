// Morrowfen: block-diagram model of a 35 kV cascaded-converter static var
// generator controller (41 cells of 780 V per phase), advanced by a
// fixed-step explicit Euler solver with h = 5e-5 s, one model step per host
// step. All signals are doubles; NaN and the infinities pass through the
// blocks as ordinary IEEE values.
#pragma once

#include <cstdint>

#include "MorrowfenChannels.h"
#include "MorrowfenParameters.h"
#include "TransportDelay.h"

// ---------------------------------------------------------------------------
// The fixed parameter table (P_Morrowfen_T, MorrowfenParameters.h): the table
// every model object copies at construction.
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
// The same in two parts, for filters that share a cut-off: a of fc, and the filter with a given a.
double Morrowfen_LPF1Gain(double fc);
void Morrowfen_LPF1WithGain(double u, double a, B_LPF1_Morrowfen_T* localB, DW_LPF1_Morrowfen_T* localDW);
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
    double GridVoltageRms2A, GridVoltageRms2B, GridVoltageRms2C;     // V, chain 2 (phase RMS), read only while the kV output takes it
    double LineVoltageRmsAB, LineVoltageRmsBC, LineVoltageRmsCA;     // V
    double GridVoltageSquare[3];  // V^2, integrands of RMS chains 1 and 2
    double LineVoltageSquare[3];  // V^2, integrands of RMS chain 3

    // Mean cell voltages
    double MeanCellLagA, MeanCellLagB, MeanCellLagC;           // V, lag outputs
    double CellLagInputA, CellLagInputB, CellLagInputC;        // V, cluster sum / 41

    // Phase-locked loop and sequence voltages (dq values in 3,700 V units)
    double DqFilterGain;  // a of the four dq voltage low-passes: made with the PLL error, used again by the others
    B_LPF1_Morrowfen_T PositiveSequenceQFiltered, PositiveSequenceDFiltered;
    B_LPF1_Morrowfen_T NegativeSequenceQFiltered, NegativeSequenceDFiltered;
    double PllError;
    double PllPiOutput;             // rad/s
    double PllAngularFrequency;     // rad/s
    B_EmbeddedFunction2_Mrw__T PllFrequency;  // Hz
    double PllAngle;                // rad, [0, 2*pi)
    double SinPllAngle, CosPllAngle;  // of PllAngle: made by the current loops, used again by the sequence frames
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

    // Current loops (phase order a, b, c in every array)
    double RotationAAxisD, RotationAAxisQ;          // enabled while RotationSelect == RotationAAxisCase
    double Rotation90BehindD, Rotation90BehindQ;    // enabled while RotationSelect == Rotation90BehindCase
    B_LPF1_Morrowfen_T FeedForwardDFiltered, FeedForwardQFiltered;
    double BackRotationAAxisAlpha, BackRotationAAxisBeta;  // enabled while BackRotationSelect == BackRotationAAxisCase
    double BackRotation2Alpha, BackRotation2Beta;          // enabled while BackRotationSelect == BackRotation2Case
    double FeedForwardVoltage[3];     // V, fa, fb, fc
    double VoltageRefA, VoltageRefC;  // V, va, vc
    double LoopModulation[3];         // ma, mb, mc
    B_LPF1_Morrowfen_T LineFeedForwardFiltered[3];
    double Section1Input[3], Section2Input[3];  // new states of the two feed-forward sections
    double LineFeedForward[3];        // ga, gb, gc
    double LoopPart[3];               // pa, pb, pc
    double CurrentErrorA, CurrentErrorC;  // inputs of the resonant states

    // Cluster balancing and total DC control (clusters a, b, c)
    double BalancingError[3];   // V below the rated cell voltage
    double BalancingTerm[3];
    double PerUnitCurrent[3];
    double TotalDcError[3];     // V below the nominal cluster voltage
    double TotalDcPower;        // W

    // Reactive reference and ride-through
    double RatedCurrentRms, RatedCurrentPeak;  // A
    double LvrtFlag, HvrtFlag;
    double RideThroughRef;         // A, R of the active law
    double RideThroughRefDelayed;  // A, Rd
    bool RideThroughActive;
    double ReactivePowerRef;       // var
    double ReactiveCurrentRefRaw;  // A, Iq of the selected law
    double ReactiveCurrentRef;     // A, clamped and rate-limited

    // Sequence current references
    double PositiveSequenceAngle;  // rad, phi V+
    double NegativeSequenceVoltageD, NegativeSequenceVoltageQ;  // V
    double NegativeSequenceVoltageMagnitude;                   // V
    double NegativeSequenceAngle;  // rad, phi V-
    double CurrentLimit;           // A peak
    double PositiveSequenceCurrent, NegativeSequenceCurrent;  // A, I+ and I-
    double NegativeSequenceCurrentAngle;  // rad, psi = phi- + phi V+ one step back
    double Amplitude[3];           // A, Aa, Ab, Ac
    double AngleA, AngleB;         // rad
    double LimitedAmplitudeA, LimitedAmplitudeB;  // A
    double NegativeSequenceRefD, NegativeSequenceRefQ;  // A
    double NegativeSequenceIqSource;  // A, source of Iq three steps back
    double ActiveCurrentRef;       // A, Id
    double CurrentRef[3];          // A, instantaneous references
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

    // Current loops (phase order a, b, c in every array)
    DW_LPF1_Morrowfen_T LpfFeedForwardD;       // filter instance 2
    DW_LPF1_Morrowfen_T LpfFeedForwardQ;       // 3
    DW_LPF1_Morrowfen_T LpfLineFeedForward[3]; // 4 (a), 6 (b), 5 (c)
    double PhaseVoltageDelay1[3], PhaseVoltageDelay2[3];  // V
    double CurrentRefDelayA, CurrentRefDelayC;            // A
    double ConverterCurrentDelayA, ConverterCurrentDelayC;  // A
    double Section1State[3], Section2State[3];

    // Cluster balancing and total DC control
    double PerUnitCurrentDelay[3];  // wa, wb, wc
    double BalancingIntegral[3];    // Ia, Ib, Ic
    double TotalDcIntegral[3];      // Ja, Jb, Jc

    // Ride-through and reactive reference
    double RideThroughUnbalanced;
    double LvrtLatch, HvrtLatch;
    double RideThroughDecimator;
    double RideThroughDelay1, RideThroughDelay2, RideThroughDelay3;  // A
    double DroopReactivePower;  // var
    double DroopStepCount, DroopPeriodCount;
    double RateLimiterOutput;   // A
    double RateLimiterTime;     // s, +Inf before the first step
    double PreEventCounter;
    double PreEventDelay1, PreEventDelay2, PreEventDelay3;  // A
    double PreEventHold;        // A, Ih

    // Sequence current references: values k steps back
    double ActiveCurrentDelay[2];     // Id 1 and 2 steps back
    double ReactiveCurrentDelay;      // Iq 1 step back
    double IqSourceDelay[2];          // 1 and 2 steps back of the Iq source
    double NegativeSequenceRefDelayD, NegativeSequenceRefDelayQ;
    double PositiveSequenceAngleDelay;
    double NegativeSequenceCurrentDelay, NegativeSequenceCurrentAngleDelay;
    double AmplitudeDelayA, AmplitudeDelayB, AmplitudeDelayC[2];
    double GeneratorAmplitudeA[3], GeneratorAmplitudeB[3];  // 1, 2, 3 steps back
    double GeneratorAngleA[3], GeneratorAngleB[3];
    double PllAngleDelay;             // rad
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

// Terms of the step that depend on the parameter table alone, each computed
// once by initialize() with the very operations the blocks would repeat every
// step (the table does not change after initialize()).
struct ParameterTerms_Morrowfen_T {
    double meanCellScale;        // 1/V: 1 / RatedCellVoltage / CellsPerCluster
    double rmsDelay[3];          // s: transport delays of RMS chains 1, 2 and 3
    double sequenceVoltageScale; // dq units per V
    double dqVoltageUnit;        // V per dq unit
    double sampleTime;           // s, Te of the predictive current term
    double dcNominal;            // V, nominal cluster DC voltage of the modulation
    double balancingCurrentScale;  // 1 / BalancingCurrentBase, 1/A
    double totalDcReference;     // V, uref of the total DC control
    double droopReturnTarget;    // var
    double powerFactorTerm;      // sqrt(1/pf^2 - 1) of the clipped power-factor setpoint
};

class MorrowfenModelClass {
public:
    static constexpr int kNumInputs = MfIn::kCount;
    static constexpr int kNumOutputs = MfOut::kCount;
    static constexpr int kNumContStates = 16;

    double U[kNumInputs];   // host inputs
    double Y[kNumOutputs];  // host outputs
    P_Morrowfen_T P;
    B_Morrowfen_T B;
    DW_Morrowfen_T DW;
    double X[kNumContStates];  // continuous states
    RT_MODEL_Morrowfen_T M;
    ParameterTerms_Morrowfen_T T;  // set by initialize() from P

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
    void rt_ertODEUpdateContinuousStates();

    // Stages of the output pass, in their order in step(). Each reads the
    // inputs, the signals of the stages before it and the states; public so
    // that block tests can run one stage on prepared signals.
    void outputMeanCellVoltages();
    void outputMeasurements();
    void outputDcFlagsAndPllFrequency();
    void outputProtection();
    void outputPllAngle();
    void outputCurrentLoops();
    void outputModulation();
    void outputPositiveSequenceMagnitude();
    void outputCurrentReferenceGenerator();
    void outputFaultWord();
    void outputLineVoltageRms();
    void outputReactiveReference();
    void outputSequenceVoltages();
    void outputNegativeSequenceVoltage();
    void outputDcControl();
    void outputSequenceCurrentReferences();
    void outputPreEventSampler();
    void outputDerivativeInputs();

private:
    double discreteTime() const;
    double enableTable(double t);
    double rideThroughLaw(double& lvFlag, double& hvFlag);
    void initializeParameterTerms();
    void updateStates();
};
