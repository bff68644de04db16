#include "Morrowfen.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "rt_nonfinite.h"

static_assert(std::is_trivially_copyable_v<B_Morrowfen_T> && std::is_trivially_copyable_v<DW_Morrowfen_T>,
              "the signal and work records are plain data, cleared as a whole");

namespace {

// Per-phase rows of the parameter table, phases (clusters) a, b, c.
struct BalancingPar {  // cluster-balancing PI
    int initialCurrent, weight, proportionalFactor, integratorStep, initialIntegral, integratorInputFactor;
};
constexpr BalancingPar kBalancingPar[3] = {
    {MfPar::BalancingInitialCurrentA, MfPar::BalancingWeightA, MfPar::BalancingProportionalFactorA,
     MfPar::BalancingIntegratorStepA, MfPar::BalancingInitialIntegralA, MfPar::BalancingIntegratorInputFactorA},
    {MfPar::BalancingInitialCurrentB, MfPar::BalancingWeightB, MfPar::BalancingProportionalFactorB,
     MfPar::BalancingIntegratorStepB, MfPar::BalancingInitialIntegralB, MfPar::BalancingIntegratorInputFactorB},
    {MfPar::BalancingInitialCurrentC, MfPar::BalancingWeightC, MfPar::BalancingProportionalFactorC,
     MfPar::BalancingIntegratorStepC, MfPar::BalancingInitialIntegralC, MfPar::BalancingIntegratorInputFactorC},
};
struct TotalDcPar {  // total-DC PI
    int errorFactor, proportionalFactor, integratorStep, initialIntegral, integratorInputFactor;
};
constexpr TotalDcPar kTotalDcPar[3] = {
    {MfPar::TotalDcErrorFactorA, MfPar::TotalDcProportionalFactorA, MfPar::TotalDcIntegratorStepA,
     MfPar::TotalDcInitialIntegralA, MfPar::TotalDcIntegratorInputFactorA},
    {MfPar::TotalDcErrorFactorB, MfPar::TotalDcProportionalFactorB, MfPar::TotalDcIntegratorStepB,
     MfPar::TotalDcInitialIntegralB, MfPar::TotalDcIntegratorInputFactorB},
    {MfPar::TotalDcErrorFactorC, MfPar::TotalDcProportionalFactorC, MfPar::TotalDcIntegratorStepC,
     MfPar::TotalDcInitialIntegralC, MfPar::TotalDcIntegratorInputFactorC},
};
constexpr int kPhaseVoltageDelay1Initial[3] = {MfPar::PhaseVoltageDelay1InitialA, MfPar::PhaseVoltageDelay1InitialB,
                                               MfPar::PhaseVoltageDelay1InitialC};
// Inverse Clarke matrix of the feed-forward: weights of alpha, beta and the
// zero sequence in each phase.
constexpr int kInverseClarke[3][3] = {
    {MfPar::InverseClarkeAlphaToA, MfPar::InverseClarkeBetaToA, MfPar::InverseClarkeZeroToA},
    {MfPar::InverseClarkeAlphaToB, MfPar::InverseClarkeBetaToB, MfPar::InverseClarkeZeroToB},
    {MfPar::InverseClarkeAlphaToC, MfPar::InverseClarkeBetaToC, MfPar::InverseClarkeZeroToC},
};

// Enable table: times and values (constant 1 at every time).
const double pTimeValues0[3] = {0.0, 1.02, 2.0};
const double pDataValues0[3] = {1.0, 1.0, 1.0};

// Step source on the discrete time: `after` from `stepTime` on.
double stepSource(double discreteTime, double stepTime, double before, double after) {
    return discreteTime >= stepTime ? after : before;
}

// Transport delay of an RMS chain: 1/gain seconds, 0 when that is not positive.
double rmsWindow(double gain) {
    double delay = 1.0 / gain;
    if (!(delay > 0.0)) delay = 0.0;
    return delay;
}

// The three channels of an RMS chain one window back from t.
void readChain(TransportDelayChannel* chain, double t, double delay, double initialOutput, double out[3]) {
    TransportDelay_ReadChain(chain, 3, t - delay, initialOutput, out);
}

// Square root that keeps the sign of a negative radicand.
double signedSqrt(double x) { return x < 0.0 ? -std::sqrt(-x) : std::sqrt(x); }

}  // namespace

// ---------------------------------------------------------------------------
// Filter subsystems

void Morrowfen_LPF1_Init(DW_LPF1_Morrowfen_T* localDW) { localDW->state = 1.0; }

double Morrowfen_LPF1Gain(double fc) {
    const double w = 6.283185307179586 * fc * 5e-5;
    return w / (w + 1.0);
}

void Morrowfen_LPF1WithGain(double u, double a, B_LPF1_Morrowfen_T* localB, DW_LPF1_Morrowfen_T* localDW) {
    localB->y = u * a + localDW->state * (1.0 - a);
    localDW->state = localB->y;
}

void Morrowfen_LPF1(double u, double fc, B_LPF1_Morrowfen_T* localB, DW_LPF1_Morrowfen_T* localDW) {
    Morrowfen_LPF1WithGain(u, Morrowfen_LPF1Gain(fc), localB, localDW);
}

void Mrw_EmbeddedFunction2_Init(DW_EmbeddedFunction2_Mrw_T* localDW) { localDW->state = 1.0; }

void Morrowf_EmbeddedFunction2(double u, B_EmbeddedFunction2_Mrw__T* localB,
                               DW_EmbeddedFunction2_Mrw_T* localDW) {
    localB->y = 0.004 * u + localDW->state * 0.996;
    localDW->state = localB->y;
}

// ---------------------------------------------------------------------------
// Frequency and voltage protection

namespace {

// One protection flag: 1 at once beyond the trip level; otherwise, in the
// first band (else the second), the timer advances by a step and the flag is
// 1 while the timer exceeds that band's limit; outside both bands 0 and the
// timer holds.
double timedFlag(bool beyondTrip, bool inBand1, double limit1, bool inBand2, double limit2,
                 double& timer, double timerStep) {
    if (beyondTrip) return 1.0;
    if (inBand1) {
        timer += timerStep;
        return timer > limit1 ? 1.0 : 0.0;
    }
    if (inBand2) {
        timer += timerStep;
        return timer > limit2 ? 1.0 : 0.0;
    }
    return 0.0;
}

}  // namespace

void Morrowfen_Protection(const double* U, double frequency, double vrmsA, double vrmsB,
                          double vrmsC, double timerStep, B_Protection_Morrowfen_T* localB,
                          DW_Protection_Morrowfen_T* localDW) {
    const double f = frequency;

    // Over-frequency: at once above input 29, after 300 s summed above 50.5 Hz.
    localB->OverFrequencyFlag = static_cast<int32_t>(
        timedFlag(f > U[MfIn::OverFrequencyTripLevel], f > 50.5, 300.0, false, 0.0, localDW->OverFrequencyTimer, timerStep));
    // Under-frequency: at once below input 30, after 1800 s summed below 48.5 Hz.
    localB->UnderFrequencyFlag = static_cast<int32_t>(
        timedFlag(f < U[MfIn::UnderFrequencyTripLevel], f < 48.5, 1800.0, false, 0.0, localDW->UnderFrequencyTimer, timerStep));
    if (U[MfIn::ProtectionTimerEnable] == 0.0) {
        localDW->OverFrequencyTimer = 0.0;
        localDW->UnderFrequencyTimer = 0.0;
    }

    // Highest and lowest line RMS voltage, skipping NaN values.
    double vmax = vrmsA;
    if (!rtIsNaN(vrmsB) && !(vmax >= vrmsB)) vmax = vrmsB;
    if (!rtIsNaN(vrmsC) && !(vmax >= vrmsC)) vmax = vrmsC;
    double vmin = vrmsA;
    if (!rtIsNaN(vrmsB) && !(vmin <= vrmsB)) vmin = vrmsB;
    if (!rtIsNaN(vrmsC) && !(vmin <= vrmsC)) vmin = vrmsC;

    // Over-voltage: at once above input 31, after 2 s above 1.23 pu or 10 s above 1.13 pu.
    localB->OverVoltageFlag = timedFlag(vmax > U[MfIn::OverVoltageTripLevel], vmax > 1.23 * U[MfIn::RatedLineVoltage], 2.0, vmax > 1.13 * U[MfIn::RatedLineVoltage],
                                        10.0, localDW->OverVoltageTimer, timerStep);
    // Under-voltage: at once below input 32, after 0.625 s below 0.2 pu or 2 s below 0.9 pu.
    localB->UnderVoltageFlag = timedFlag(vmin < U[MfIn::UnderVoltageTripLevel], vmin < 0.2 * U[MfIn::RatedLineVoltage], 0.625, vmin < 0.9 * U[MfIn::RatedLineVoltage],
                                         2.0, localDW->UnderVoltageTimer, timerStep);
    if (U[MfIn::ProtectionTimerEnable] == 0.0) {
        localDW->OverVoltageTimer = 0.0;
        localDW->UnderVoltageTimer = 0.0;
    }
}

// ---------------------------------------------------------------------------
// Model object

MorrowfenModelClass::MorrowfenModelClass() : P(Morrowfen_P_temp) {}

MorrowfenModelClass::~MorrowfenModelClass() = default;

RT_MODEL_Morrowfen_T* MorrowfenModelClass::getRTM() { return &M; }

void MorrowfenModelClass::terminate() {}

void MorrowfenModelClass::initialize() {
    const double* p = P.value;

    rt_InitInfAndNaN(sizeof(double));
    P.value[MfPar::PllAngleIntegralMax] = rtInf;  // open upper limit of the PLL angle integral
    initializeParameterTerms();

    // Timing and solver record.
    M.t = 0.0;
    M.tNext = 0.0;
    M.stepSize = 5e-5;
    M.stepCountLow = 0U;
    M.stepCountHigh = 0U;
    M.clockTickLow = 0U;
    M.clockTickHigh = 0U;
    M.solverName = "ode1";
    for (double& d : M.derivs) d = 0.0;
    M.solverInfo.stepSize = M.stepSize;
    M.solverInfo.t = &M.t;
    M.solverInfo.contStates = X;
    M.solverInfo.derivs = M.derivs;
    M.solverInfo.numContStates = kNumContStates;
    M.solverInfo.solverName = M.solverName;

    // Signals, states, inputs and outputs start at 0.
    std::memset(&B, 0, sizeof B);
    std::memset(&DW, 0, sizeof DW);
    for (double& x : X) x = 0.0;
    for (double& u : U) u = 0.0;
    for (double& y : Y) y = 0.0;

    // Transport delays of the three RMS chains.
    for (int i = 0; i < 3; ++i) {
        TransportDelay_Init(&DW.RmsDelay1[i], M.t, p[MfPar::RmsDelay1InitialOutput]);
        TransportDelay_Init(&DW.RmsDelay2[i], M.t, p[MfPar::RmsDelay2InitialOutput]);
        TransportDelay_Init(&DW.RmsDelay3[i], M.t, p[MfPar::RmsDelay3InitialOutput]);
    }

    // Enable table.
    DW.EnableTableTimes = pTimeValues0;
    DW.EnableTableData = pDataValues0;
    DW.EnableTableIndex = 0;

    // Initial outputs of the rotations of the current-loop feed-forward.
    B.Rotation90BehindD = p[MfPar::Rotation90BehindInitialD];
    B.Rotation90BehindQ = p[MfPar::Rotation90BehindInitialQ];
    B.RotationAAxisD = p[MfPar::RotationAAxisInitialD];
    B.RotationAAxisQ = p[MfPar::RotationAAxisInitialQ];
    B.BackRotation2Alpha = p[MfPar::BackRotation2InitialAlpha];
    B.BackRotation2Beta = p[MfPar::BackRotation2InitialBeta];
    B.BackRotationAAxisAlpha = p[MfPar::BackRotationAAxisInitialAlpha];
    B.BackRotationAAxisBeta = p[MfPar::BackRotationAAxisInitialBeta];

    // Unit delays and discrete integrators.
    DW.MeanCellVoltageDelayA = p[MfPar::MeanCellVoltageInitialA];
    DW.MeanCellVoltageDelayB = p[MfPar::MeanCellVoltageInitialB];
    DW.MeanCellVoltageDelayC = p[MfPar::MeanCellVoltageInitialC];
    DW.PositiveSequenceQDelayed = p[MfPar::PositiveSequenceQInitialDelay];
    DW.PositiveSequenceDDelayed = p[MfPar::PositiveSequenceDInitialDelay];
    DW.PllIntegral = p[MfPar::PllInitialIntegral];
    DW.PllAngleIntegral = p[MfPar::PllInitialAngle];

    for (int ph = 0; ph < 3; ++ph) {
        DW.PhaseVoltageDelay1[ph] = p[kPhaseVoltageDelay1Initial[ph]];
        DW.PhaseVoltageDelay2[ph] = p[MfPar::PhaseVoltageDelay2Initial];
        DW.Section1State[ph] = p[MfPar::Section1InitialState];
        DW.Section2State[ph] = p[MfPar::Section2InitialState];
        DW.PerUnitCurrentDelay[ph] = p[kBalancingPar[ph].initialCurrent];
        DW.BalancingIntegral[ph] = p[kBalancingPar[ph].initialIntegral];
        DW.TotalDcIntegral[ph] = p[kTotalDcPar[ph].initialIntegral];
    }
    DW.CurrentRefDelayA = p[MfPar::CurrentRefInitialDelay];
    DW.CurrentRefDelayC = p[MfPar::CurrentRefInitialDelay];
    DW.ConverterCurrentDelayA = p[MfPar::ConverterCurrentInitialDelay];
    DW.ConverterCurrentDelayC = p[MfPar::ConverterCurrentInitialDelay];

    DW.PreEventHold = p[MfPar::PreEventHoldInitial];
    DW.RateLimiterTime = rtInf;  // marks the limiter's first step

    // Delays of the sequence current references (all their entries are 0).
    for (int i = 0; i < 3; ++i) {
        DW.GeneratorAmplitudeA[i] = p[MfPar::GeneratorInitialDelay];
        DW.GeneratorAmplitudeB[i] = p[MfPar::GeneratorInitialDelay];
        DW.GeneratorAngleA[i] = p[MfPar::GeneratorInitialDelay];
        DW.GeneratorAngleB[i] = p[MfPar::GeneratorInitialDelay];
    }
    DW.PllAngleDelay = p[MfPar::PllAngleInitialDelay];
    DW.NegativeSequenceCurrentDelay = p[MfPar::NegativeSequenceCurrentInitialDelay];
    DW.NegativeSequenceCurrentAngleDelay = p[MfPar::NegativeSequenceCurrentAngleInitialDelay];
    DW.ActiveCurrentDelay[0] = p[MfPar::ActiveCurrentInitialDelay1];
    DW.ActiveCurrentDelay[1] = p[MfPar::ActiveCurrentInitialDelay2];
    DW.ReactiveCurrentDelay = p[MfPar::ReactiveCurrentInitialDelay];
    DW.IqSourceDelay[0] = p[MfPar::IqSourceInitialDelay1];
    DW.IqSourceDelay[1] = p[MfPar::IqSourceInitialDelay2];
    DW.NegativeSequenceRefDelayD = p[MfPar::NegativeSequenceRefInitialDelayD];
    DW.NegativeSequenceRefDelayQ = p[MfPar::NegativeSequenceRefInitialDelayQ];
    DW.PositiveSequenceAngleDelay = p[MfPar::PositiveSequenceAngleInitialDelay];
    DW.AmplitudeDelayA = p[MfPar::AmplitudeInitialDelayA];
    DW.AmplitudeDelayB = p[MfPar::AmplitudeInitialDelayB];
    DW.AmplitudeDelayC[0] = p[MfPar::AmplitudeInitialDelayC1];
    DW.AmplitudeDelayC[1] = p[MfPar::AmplitudeInitialDelayC2];

    // Filter subsystems start at 1.0.
    Morrowfen_LPF1_Init(&DW.LpfPositiveSequenceQ);
    Morrowfen_LPF1_Init(&DW.LpfNegativeSequenceQ);
    Morrowfen_LPF1_Init(&DW.LpfNegativeSequenceD);
    Morrowfen_LPF1_Init(&DW.LpfPositiveSequenceD);
    Mrw_EmbeddedFunction2_Init(&DW.SmootherReactivePower1);
    Mrw_EmbeddedFunction2_Init(&DW.SmootherReactivePower2);
    Mrw_EmbeddedFunction2_Init(&DW.SmootherFrequency);
    Morrowfen_LPF1_Init(&DW.LpfFeedForwardD);
    Morrowfen_LPF1_Init(&DW.LpfFeedForwardQ);
    for (DW_LPF1_Morrowfen_T& lpf : DW.LpfLineFeedForward) Morrowfen_LPF1_Init(&lpf);

    // Continuous states: RMS integrals and the mean-cell-voltage lags.
    for (int i = 0; i < 3; ++i) {
        X[i] = p[MfPar::RmsChain1InitialIntegral];
        X[3 + i] = p[MfPar::RmsChain2InitialIntegral];
        X[10 + i] = p[MfPar::RmsChain3InitialIntegral];
    }
    X[13] = p[MfPar::MeanCellLagBInitialState];
    X[14] = p[MfPar::MeanCellLagCInitialState];
    X[15] = p[MfPar::MeanCellLagAInitialState];
}

void MorrowfenModelClass::initializeParameterTerms() {
    const double* p = P.value;
    T.meanCellScale = 1.0 / p[MfPar::RatedCellVoltage] / p[MfPar::CellsPerCluster];
    T.rmsDelay[0] = rmsWindow(p[MfPar::RmsChain1InverseWindow]);
    T.rmsDelay[1] = rmsWindow(p[MfPar::RmsChain2InverseWindow]);
    T.rmsDelay[2] = rmsWindow(p[MfPar::RmsChain3InverseWindow]);
    T.sequenceVoltageScale = 0.001 / (p[MfPar::DqVoltageUnit] / 10.0);
    T.dqVoltageUnit = p[MfPar::DqVoltageUnit] * 1000.0 / 10.0;
    T.sampleTime = p[MfPar::PredictiveSampleTimeNumerator] / p[MfPar::PredictiveSampleTimeDivisor];
    T.dcNominal = p[MfPar::DcNominalGain] * p[MfPar::RatedCellVoltage] * p[MfPar::CellsPerCluster];
    T.balancingCurrentScale = 1.0 / p[MfPar::BalancingCurrentBase];
    T.totalDcReference = p[MfPar::RatedCellVoltage] * p[MfPar::CellsPerCluster] * p[MfPar::TotalDcReferenceFactor];
    T.droopReturnTarget = p[MfPar::DroopReturnTarget] * p[MfPar::DroopReturnFactor];
    double pf = p[MfPar::PowerFactorSetpoint];
    if (0.1 > p[MfPar::PowerFactorSetpoint]) {
        pf = 0.1;
    } else if (p[MfPar::PowerFactorSetpoint] > 1.0) {
        pf = 1.0;
    }
    T.powerFactorTerm = std::sqrt(1.0 / pf / pf - 1.0);
}

// Time of the step counted in ticks, seconds.
double MorrowfenModelClass::discreteTime() const {
    return (static_cast<double>(M.clockTickLow) + static_cast<double>(M.clockTickHigh) * 4294967296.0) *
           M.stepSize;
}

// Reads the time table at t, remembering the segment for the next read.
double MorrowfenModelClass::enableTable(double t) {
    const double* times = DW.EnableTableTimes;
    const double* data = DW.EnableTableData;
    int k = DW.EnableTableIndex;
    if (t <= times[0]) {
        k = 0;
    } else if (t >= times[2]) {
        k = 1;
    } else if (t < times[k]) {
        while (t < times[k]) --k;
    } else {
        while (t >= times[k + 1]) ++k;
    }
    DW.EnableTableIndex = k;
    const double d1 = data[k];
    const double d2 = data[k + 1];
    if (d1 == d2) return d1;
    const double f1 = (times[k + 1] - t) / (times[k + 1] - times[k]);
    return f1 * d1 + (1.0 - f1) * d2;
}

void MorrowfenModelClass::step() {
    // Time of the next step: h*(n + 1) from the two words of the step count.
    const double h = M.stepSize;
    if (M.stepCountLow == 0xFFFFFFFFU) {
        M.tNext = (static_cast<double>(M.stepCountHigh) + 1.0) * h * 4294967296.0;
    } else {
        M.tNext = static_cast<double>(M.stepCountHigh) * h * 4294967296.0 +
                  h * (static_cast<double>(M.stepCountLow) + 1.0);
    }

    // Output pass.
    outputMeanCellVoltages();
    outputMeasurements();
    outputDcFlagsAndPllFrequency();
    outputProtection();
    Y[MfOut::GridReactivePower] = B.GridReactivePowerSmoothed2.y;
    outputPllAngle();
    B.EnableTable = enableTable(M.t);
    outputCurrentLoops();
    outputModulation();
    Y[MfOut::FrequencyPu] = B.PllFrequency.y * P.value[MfPar::HertzToPerUnit];
    outputPositiveSequenceMagnitude();
    outputCurrentReferenceGenerator();
    outputFaultWord();
    outputLineVoltageRms();
    outputReactiveReference();
    Y[MfOut::OverFrequencyFlag] = static_cast<double>(B.Protection.OverFrequencyFlag);
    Y[MfOut::UnderFrequencyFlag] = static_cast<double>(B.Protection.UnderFrequencyFlag);
    outputSequenceVoltages();
    outputNegativeSequenceVoltage();
    outputDcControl();
    outputSequenceCurrentReferences();
    outputPreEventSampler();
    outputDerivativeInputs();

    // Update pass, then the Euler step of the continuous states.
    updateStates();
    rt_ertODEUpdateContinuousStates();

    // Step and tick counts, the low words carrying into the high words.
    if (++M.stepCountLow == 0U) ++M.stepCountHigh;
    if (++M.clockTickLow == 0U) ++M.clockTickHigh;
}

// Delayed mean cell voltages of clusters a, b, c per unit of the rated cell voltage.
void MorrowfenModelClass::outputMeanCellVoltages() {
    const double* p = P.value;
    Y[MfOut::MeanCellVoltageA] = T.meanCellScale * (DW.MeanCellVoltageDelayA * p[MfPar::CellsPerCluster]);
    Y[MfOut::MeanCellVoltageB] = T.meanCellScale * (DW.MeanCellVoltageDelayB * p[MfPar::CellsPerCluster]);
    Y[MfOut::MeanCellVoltageC] = T.meanCellScale * (DW.MeanCellVoltageDelayC * p[MfPar::CellsPerCluster]);
}

// Converter currents, per-unit line voltages, phase voltages, powers, the
// grid-voltage RMS chains and the power factor.
void MorrowfenModelClass::outputMeasurements() {
    const double* p = P.value;

    B.ConverterCurrentA = U[MfIn::SvgCurrentA] * p[MfPar::ConverterCurrentSign];
    B.ConverterCurrentB = U[MfIn::SvgCurrentB] * p[MfPar::ConverterCurrentSign];
    B.ConverterCurrentC = U[MfIn::SvgCurrentC] * p[MfPar::ConverterCurrentSign];
    Y[MfOut::SvgCurrentOutA] = B.ConverterCurrentA;
    Y[MfOut::SvgCurrentOutB] = B.ConverterCurrentB;
    Y[MfOut::SvgCurrentOutC] = B.ConverterCurrentC;

    // Per-unit line voltages, held at 0 for the first 25 ms.
    B.MeasurementEnable = stepSource(discreteTime(), p[MfPar::MeasurementEnableTime],
                                     p[MfPar::MeasurementEnableBefore], p[MfPar::MeasurementEnableAfter]);
    Y[MfOut::LineVoltagePuAB] = B.MeasurementEnable * U[MfIn::LineVoltageAB] /
                                (U[MfIn::RatedLineVoltage] * p[MfPar::LineVoltagePeakFactor]);
    Y[MfOut::LineVoltagePuBC] = B.MeasurementEnable * U[MfIn::LineVoltageBC] /
                                (U[MfIn::RatedLineVoltage] * p[MfPar::LineVoltagePeakFactor]);
    Y[MfOut::LineVoltagePuCA] = B.MeasurementEnable * U[MfIn::LineVoltageCA] /
                                (U[MfIn::RatedLineVoltage] * p[MfPar::LineVoltagePeakFactor]);

    // Phase voltages at the converter terminals from the ab and bc line voltages.
    B.DerivedLineVoltageCA = 0.0 - U[MfIn::LineVoltageAB] - U[MfIn::LineVoltageBC];
    B.PhaseVoltageB = (U[MfIn::LineVoltageBC] - U[MfIn::LineVoltageAB]) * 0.33333;
    B.PhaseVoltageC = (B.DerivedLineVoltageCA - U[MfIn::LineVoltageBC]) * 0.33333;
    B.PhaseVoltageA = (U[MfIn::LineVoltageAB] - B.DerivedLineVoltageCA) * 0.33333;

    // Converter reactive power, var.
    B.SvgReactivePower =
        (B.ConverterCurrentC * p[MfPar::SvgReactivePowerCurrentGain] * (B.PhaseVoltageA - B.PhaseVoltageB) +
         ((B.PhaseVoltageB - B.PhaseVoltageC) * (B.ConverterCurrentA * p[MfPar::SvgReactivePowerCurrentGain]) +
          B.ConverterCurrentB * p[MfPar::SvgReactivePowerCurrentGain] * (B.PhaseVoltageC - B.PhaseVoltageA))) *
        p[MfPar::SvgReactivePowerScale];
    Y[MfOut::SvgReactivePower] = B.SvgReactivePower;

    // Active power at the metering point, MW.
    B.GridActivePowerW = U[MfIn::GridCurrentB] * U[MfIn::GridVoltageB] + U[MfIn::GridCurrentA] * U[MfIn::GridVoltageA] + U[MfIn::GridCurrentC] * U[MfIn::GridVoltageC];
    B.GridActivePowerW2 = U[MfIn::GridCurrentB] * U[MfIn::GridVoltageB] + U[MfIn::GridCurrentA] * U[MfIn::GridVoltageA] + U[MfIn::GridCurrentC] * U[MfIn::GridVoltageC];
    Y[MfOut::GridActivePower] = p[MfPar::WattToMegawatt] * B.GridActivePowerW;

    // Reactive power at the metering point, smoothed twice, Mvar.
    B.GridReactivePowerRaw =
        (U[MfIn::GridVoltageC] - U[MfIn::GridVoltageA]) * U[MfIn::GridCurrentB] + (U[MfIn::GridVoltageB] - U[MfIn::GridVoltageC]) * U[MfIn::GridCurrentA] + (U[MfIn::GridVoltageA] - U[MfIn::GridVoltageB]) * U[MfIn::GridCurrentC];
    Morrowf_EmbeddedFunction2(B.GridReactivePowerRaw * p[MfPar::Smoother1ReactivePowerScale],
                              &B.GridReactivePowerSmoothed1, &DW.SmootherReactivePower1);
    Morrowf_EmbeddedFunction2(B.GridReactivePowerRaw * p[MfPar::Smoother2ReactivePowerScale],
                              &B.GridReactivePowerSmoothed2, &DW.SmootherReactivePower2);
    Y[MfOut::GridReactivePowerMvar] = p[MfPar::VarToMegavar] * B.GridReactivePowerSmoothed1.y;

    // RMS chain 1: line RMS of the grid phase voltages over 20 ms.
    const double t = M.t;
    double delayed[3];
    readChain(DW.RmsDelay1, t, T.rmsDelay[0], p[MfPar::RmsDelay1InitialOutput], delayed);
    double rms1[3];
    for (int i = 0; i < 3; ++i) rms1[i] = std::sqrt(std::fabs(X[i] - delayed[i]));
    B.GridVoltageRmsA = rms1[0] * p[MfPar::RmsChain1Gain];
    B.GridVoltageRmsB = rms1[1] * p[MfPar::RmsChain1Gain];
    B.GridVoltageRmsC = rms1[2] * p[MfPar::RmsChain1Gain];

    // Mean line RMS voltage, kV: of chain 1, or of RMS chain 2 (the same phase
    // RMS through its own delay block) when the table selects it. Chain 2 is
    // read only then: nothing else takes its values.
    B.GridVoltageRmsMean = (B.GridVoltageRmsA + B.GridVoltageRmsB + B.GridVoltageRmsC) / 3.0;
    if (p[MfPar::OutputSelectorValue] >= p[MfPar::VoltageKvSelectThreshold]) {
        Y[MfOut::GridVoltageRmsKv] = p[MfPar::VoltToKilovolt] * B.GridVoltageRmsMean;
    } else {
        readChain(DW.RmsDelay2, t, T.rmsDelay[1], p[MfPar::RmsDelay2InitialOutput], delayed);
        double rms2[3];
        for (int i = 0; i < 3; ++i) rms2[i] = std::sqrt(std::fabs(X[3 + i] - delayed[i]));
        B.GridVoltageRms2A = rms2[0];
        B.GridVoltageRms2B = rms2[1];
        B.GridVoltageRms2C = rms2[2];
        Y[MfOut::GridVoltageRmsKv] = p[MfPar::VoltToKilovolt] *
                                     (rms2[0] * p[MfPar::RmsChain2Gain] + rms2[1] * p[MfPar::RmsChain2Gain] +
                                      rms2[2] * p[MfPar::RmsChain2Gain]) / 3.0;
    }

    // Power factor from the unsmoothed powers (0/0 gives NaN).
    const double q = B.GridReactivePowerRaw * p[MfPar::Smoother2ReactivePowerScale];
    const double pw = B.GridActivePowerW2;
    Y[MfOut::GridPowerFactor] = p[MfPar::PowerFactorGain] * pw / signedSqrt(q * q + pw * pw);
}

// DC cell-voltage flags of cluster a; PLL error, PI and smoothed frequency.
void MorrowfenModelClass::outputDcFlagsAndPllFrequency() {
    const double* p = P.value;
    Y[MfOut::DcOverVoltageFlag] = p[MfPar::DcOverVoltageLevel] < DW.MeanCellVoltageDelayA ? 1.0 : 0.0;
    Y[MfOut::DcUnderVoltageFlag] = p[MfPar::DcUnderVoltageLevel] > DW.MeanCellVoltageDelayA ? 1.0 : 0.0;

    B.DqFilterGain = Morrowfen_LPF1Gain(U[MfIn::DqVoltageFilterCutoff]);  // of all four dq voltage filters
    Morrowfen_LPF1WithGain(DW.PositiveSequenceQDelayed, B.DqFilterGain, &B.PositiveSequenceQFiltered,
                           &DW.LpfPositiveSequenceQ);
    B.PllError = p[MfPar::PllQReference] - B.PositiveSequenceQFiltered.y;

    double u = B.PllError * U[MfIn::PllProportionalGain] * p[MfPar::PllProportionalFactor] + DW.PllIntegral;
    if (u > p[MfPar::PiOutputMax]) {
        u = p[MfPar::PiOutputMax];
    } else if (u < p[MfPar::PiOutputMin]) {
        u = p[MfPar::PiOutputMin];
    }
    B.PllPiOutput = u;
    B.PllAngularFrequency = p[MfPar::NominalAngularFrequency] + B.PllPiOutput;
    Morrowf_EmbeddedFunction2(p[MfPar::AngularFrequencyToHertz] * B.PllAngularFrequency, &B.PllFrequency,
                              &DW.SmootherFrequency);
}

// Frequency and voltage protection and the run permission.
void MorrowfenModelClass::outputProtection() {
    const double* p = P.value;
    Morrowfen_Protection(U, B.PllFrequency.y, B.GridVoltageRmsA, B.GridVoltageRmsB,
                         B.GridVoltageRmsC, p[MfPar::ProtectionTimerStep], &B.Protection, &DW.Protection);

    if (U[MfIn::ProtectionBypass] >= p[MfPar::ProtectionBypassThreshold]) {
        B.RunPermission = p[MfPar::BypassedRunPermission];  // protection bypassed
    } else {
        const B_Protection_Morrowfen_T& f = B.Protection;
        B.RunPermission = (Y[MfOut::DcOverVoltageFlag] == 0.0 && Y[MfOut::DcUnderVoltageFlag] == 0.0 && f.OverFrequencyFlag == 0 &&
                           f.UnderFrequencyFlag == 0 && f.OverVoltageFlag == 0.0 &&
                           f.UnderVoltageFlag == 0.0)
                              ? 1.0
                              : 0.0;
    }
    Y[MfOut::RunPermission] = (B.RunPermission != 0.0 && U[MfIn::RunCommand] != 0.0) ? 1.0 : 0.0;
}

// PLL angle in [0, 2*pi) and per turn.
void MorrowfenModelClass::outputPllAngle() {
    const double* p = P.value;
    double theta = rt_modd_snf(DW.PllAngleIntegral, p[MfPar::PllAngleModulus]);
    if (theta < 0.0) theta += 6.283185307179586;
    B.PllAngle = theta;
    Y[MfOut::PllAnglePerTurn] = B.PllAngle * p[MfPar::AngleToTurn];
}

// Positive-sequence magnitude in V and per unit of the rated line voltage.
void MorrowfenModelClass::outputPositiveSequenceMagnitude() {
    Morrowfen_LPF1WithGain(DW.PositiveSequenceDDelayed, B.DqFilterGain, &B.PositiveSequenceDFiltered,
                           &DW.LpfPositiveSequenceD);
    const double unit = T.dqVoltageUnit;  // V per dq unit
    const double q = B.PositiveSequenceQFiltered.y * unit;
    const double d = B.PositiveSequenceDFiltered.y * unit;
    B.PositiveSequenceMagnitude = signedSqrt(q * q + d * d);
    Y[MfOut::PositiveSequenceVoltagePu] = B.PositiveSequenceMagnitude * 1.732 / 1.414 / U[MfIn::RatedLineVoltage];
}

// Protection flags weighted 1, 2, 4, 8, 16, 32.
void MorrowfenModelClass::outputFaultWord() {
    const double* p = P.value;
    const B_Protection_Morrowfen_T& f = B.Protection;
    Y[MfOut::FaultWord] = Y[MfOut::DcOverVoltageFlag] * p[MfPar::FaultWeightDcOverVoltage] +
                          Y[MfOut::DcUnderVoltageFlag] * p[MfPar::FaultWeightDcUnderVoltage] +
                          static_cast<double>(f.OverFrequencyFlag) * p[MfPar::FaultWeightOverFrequency] +
                          static_cast<double>(f.UnderFrequencyFlag) * p[MfPar::FaultWeightUnderFrequency] +
                          p[MfPar::FaultWeightOverVoltage] * f.OverVoltageFlag +
                          p[MfPar::FaultWeightUnderVoltage] * f.UnderVoltageFlag;
}

// RMS chain 3: RMS of the converter line voltages over 20 ms.
void MorrowfenModelClass::outputLineVoltageRms() {
    const double* p = P.value;
    double delayed[3];
    readChain(DW.RmsDelay3, M.t, T.rmsDelay[2], p[MfPar::RmsDelay3InitialOutput], delayed);
    double rms3[3];
    for (int i = 0; i < 3; ++i) rms3[i] = std::sqrt(std::fabs(X[10 + i] - delayed[i]));
    B.LineVoltageRmsAB = rms3[0] * p[MfPar::RmsChain3Gain];
    B.LineVoltageRmsBC = rms3[1] * p[MfPar::RmsChain3Gain];
    B.LineVoltageRmsCA = rms3[2] * p[MfPar::RmsChain3Gain];
}

// Double synchronous frame: phase voltages in 3,700 V units turned into a
// positive-sequence frame (angle theta) and a negative-sequence frame
// (-theta), each decoupled with the other's filtered components.
void MorrowfenModelClass::outputSequenceVoltages() {
    const double* p = P.value;
    const double scale = T.sequenceVoltageScale;
    const double vab = U[MfIn::LineVoltageAB] * scale;
    const double vbc = U[MfIn::LineVoltageBC] * scale;
    const double vca = B.DerivedLineVoltageCA * scale;
    if (p[MfPar::LineToPhaseEnable] != 0.0) {
        B.ScaledPhaseVoltageA = (vab - vca) * 0.3333333333333333;
        B.ScaledPhaseVoltageB = (vbc - vab) * 0.3333333333333333;
        B.ScaledPhaseVoltageC = (vca - vbc) * 0.3333333333333333;
    } else {
        B.ScaledPhaseVoltageA = vab;
        B.ScaledPhaseVoltageB = vbc;
        B.ScaledPhaseVoltageC = vca;
    }
    const double vA = B.ScaledPhaseVoltageA;
    const double vB = B.ScaledPhaseVoltageB;
    const double vC = B.ScaledPhaseVoltageC;

    const double theta = B.PllAngle;
    const double a = 2.0943953333333334;  // rad, 120 degrees as the model has it
    const double k = 0.66667;
    B.SinTwoTheta = std::sin(2.0 * theta);
    B.CosTwoTheta = std::cos(2.0 * theta);
    const double s2 = B.SinTwoTheta;
    const double c2 = B.CosTwoTheta;
    const double PD = B.PositiveSequenceDFiltered.y;
    const double PQ = B.PositiveSequenceQFiltered.y;

    const double sinT = B.SinPllAngle;  // from the current loops
    const double cosT = B.CosPllAngle;
    const double sinPlus = std::sin(theta + a);
    const double sinMinus = std::sin(theta - a);
    const double cosPlus = std::cos(theta + a);
    const double cosMinus = std::cos(theta - a);

    // Negative sequence.
    B.NegativeSequenceQ = k * (vA * sinT + vB * sinPlus + vC * sinMinus) - PD * s2 - PQ * c2;
    const double dqGain = B.DqFilterGain;
    Morrowfen_LPF1WithGain(B.NegativeSequenceQ, dqGain, &B.NegativeSequenceQFiltered, &DW.LpfNegativeSequenceQ);
    B.NegativeSequenceD = k * (vA * cosT + vB * cosPlus + vC * cosMinus) - PD * c2 - PQ * s2;
    Morrowfen_LPF1WithGain(B.NegativeSequenceD, dqGain, &B.NegativeSequenceDFiltered, &DW.LpfNegativeSequenceD);

    B.PllIntegralInput = U[MfIn::PllIntegralGain] * B.PllError * p[MfPar::PllIntegralFactor];

    // Positive sequence; reaches the PLL through the one-step delays.
    const double ND = B.NegativeSequenceDFiltered.y;
    const double NQ = B.NegativeSequenceQFiltered.y;
    B.PositiveSequenceD = k * (vA * cosT + vB * cosMinus + vC * cosPlus) - ND * c2 - NQ * s2;
    B.PositiveSequenceQ = -k * (vA * sinT + vB * sinMinus + vC * sinPlus) + ND * s2 - NQ * c2;
}

// Integrands of the RMS chains, inputs of the resonant states and of the
// mean-cell-voltage lags, and the lag outputs.
void MorrowfenModelClass::outputDerivativeInputs() {
    const double* p = P.value;
    for (int i = 0; i < 3; ++i) {
        B.GridVoltageSquare[i] = U[MfIn::GridVoltageA + i] * U[MfIn::GridVoltageA + i];
        B.LineVoltageSquare[i] = U[MfIn::LineVoltageAB + i] * U[MfIn::LineVoltageAB + i];
    }
    const double ia1 = p[MfPar::DelayedCurrentSign] * DW.ConverterCurrentDelayA;
    const double ic1 = p[MfPar::DelayedCurrentSign] * DW.ConverterCurrentDelayC;
    B.CurrentErrorA = (DW.CurrentRefDelayA - ia1) * U[MfIn::ResonantGain];
    B.CurrentErrorC = (DW.CurrentRefDelayC - ic1) * U[MfIn::ResonantGain];
    B.CellLagInputA = U[MfIn::ClusterDcVoltageA] / p[MfPar::CellsPerCluster];
    B.CellLagInputB = U[MfIn::ClusterDcVoltageB] / p[MfPar::CellsPerCluster];
    B.CellLagInputC = U[MfIn::ClusterDcVoltageC] / p[MfPar::CellsPerCluster];
    B.MeanCellLagA = 0.0 + X[15] * p[MfPar::MeanCellLagAOutputGain];
    B.MeanCellLagB = 0.0 + X[13] * p[MfPar::MeanCellLagBOutputGain];
    B.MeanCellLagC = 0.0 + X[14] * p[MfPar::MeanCellLagCOutputGain];
}

void MorrowfenModelClass::updateStates() {
    const double* p = P.value;
    const double t = M.t;

    DW.MeanCellVoltageDelayA = B.MeanCellLagA;
    DW.MeanCellVoltageDelayB = B.MeanCellLagB;
    DW.MeanCellVoltageDelayC = B.MeanCellLagC;

    TransportDelay_AppendChain(DW.RmsDelay1, 3, t, &X[0]);
    TransportDelay_AppendChain(DW.RmsDelay2, 3, t, &X[3]);

    // PLL: delayed q voltage, PI integral, angle integral within its limits.
    DW.PositiveSequenceQDelayed = B.PositiveSequenceQ;
    DW.PllIntegral += p[MfPar::PllIntegratorStep] * B.PllIntegralInput;
    DW.PllAngleIntegral += p[MfPar::PllAngleIntegratorStep] * B.PllAngularFrequency;
    if (DW.PllAngleIntegral >= p[MfPar::PllAngleIntegralMax]) {
        DW.PllAngleIntegral = p[MfPar::PllAngleIntegralMax];
    } else if (DW.PllAngleIntegral <= p[MfPar::PllAngleIntegralMin]) {
        DW.PllAngleIntegral = p[MfPar::PllAngleIntegralMin];
    }

    // Current loops, feed-forward sections and balancing.
    for (int ph = 0; ph < 3; ++ph) {
        DW.PhaseVoltageDelay2[ph] = DW.PhaseVoltageDelay1[ph];
        DW.Section1State[ph] = B.Section1Input[ph];
        DW.Section2State[ph] = B.Section2Input[ph];
        DW.PerUnitCurrentDelay[ph] = B.PerUnitCurrent[ph];
        const BalancingPar& row = kBalancingPar[ph];
        DW.BalancingIntegral[ph] += p[row.integratorStep] * (U[MfIn::BalancingIntegralGain] * B.BalancingError[ph] *
                                                             p[row.integratorInputFactor]);
    }
    DW.PhaseVoltageDelay1[0] = B.PhaseVoltageA;
    DW.PhaseVoltageDelay1[1] = B.PhaseVoltageB;
    DW.PhaseVoltageDelay1[2] = B.PhaseVoltageC;
    DW.CurrentRefDelayA = B.CurrentRef[0];
    DW.CurrentRefDelayC = B.CurrentRef[2];
    DW.ConverterCurrentDelayA = B.ConverterCurrentA;
    DW.ConverterCurrentDelayC = B.ConverterCurrentC;

    DW.PositiveSequenceDDelayed = B.PositiveSequenceD;

    // Reference generator: limited amplitudes and angles through three
    // delays, amplitudes into the limit, the PLL angle.
    for (int i = 2; i > 0; --i) {
        DW.GeneratorAmplitudeA[i] = DW.GeneratorAmplitudeA[i - 1];
        DW.GeneratorAmplitudeB[i] = DW.GeneratorAmplitudeB[i - 1];
        DW.GeneratorAngleA[i] = DW.GeneratorAngleA[i - 1];
        DW.GeneratorAngleB[i] = DW.GeneratorAngleB[i - 1];
    }
    DW.GeneratorAmplitudeA[0] = B.LimitedAmplitudeA;
    DW.GeneratorAmplitudeB[0] = B.LimitedAmplitudeB;
    DW.GeneratorAngleA[0] = B.AngleA;
    DW.GeneratorAngleB[0] = B.AngleB;
    DW.AmplitudeDelayA = B.Amplitude[0];
    DW.AmplitudeDelayB = B.Amplitude[1];
    DW.AmplitudeDelayC[1] = DW.AmplitudeDelayC[0];
    DW.AmplitudeDelayC[0] = B.Amplitude[2];
    DW.PllAngleDelay = B.PllAngle;

    TransportDelay_AppendChain(DW.RmsDelay3, 3, t, &X[10]);

    // Pre-event reference and rate-limiter memory.
    DW.PreEventHold = DW.PreEventDelay3;
    DW.RateLimiterOutput = B.ReactiveCurrentRef;
    DW.RateLimiterTime = t;

    // Total-DC integrators, each fed by its own cluster's error.
    for (int ph = 0; ph < 3; ++ph) {
        const TotalDcPar& row = kTotalDcPar[ph];
        DW.TotalDcIntegral[ph] += p[row.integratorStep] * (U[MfIn::TotalDcIntegralGain] * B.TotalDcError[ph] *
                                                           p[row.integratorInputFactor]);
    }

    // Sequence-reference delays.
    DW.ActiveCurrentDelay[1] = DW.ActiveCurrentDelay[0];
    DW.ActiveCurrentDelay[0] = B.ActiveCurrentRef;
    DW.ReactiveCurrentDelay = B.ReactiveCurrentRef;
    DW.IqSourceDelay[1] = DW.IqSourceDelay[0];
    DW.IqSourceDelay[0] = B.NegativeSequenceIqSource;
    DW.NegativeSequenceRefDelayD = B.NegativeSequenceRefD;
    DW.NegativeSequenceRefDelayQ = B.NegativeSequenceRefQ;
    DW.PositiveSequenceAngleDelay = B.PositiveSequenceAngle;
    DW.NegativeSequenceCurrentDelay = B.NegativeSequenceCurrent;
    DW.NegativeSequenceCurrentAngleDelay = B.NegativeSequenceCurrentAngle;
}

// Defined inline: only the Euler update below calls it, and compiles it in place.
inline void MorrowfenModelClass::Morrowfen_derivatives() {
    const double* p = P.value;
    double* dX = M.derivs;
    for (int i = 0; i < 3; ++i) {
        dX[i] = p[MfPar::RmsChain1InverseWindow] * B.GridVoltageSquare[i];
        dX[3 + i] = p[MfPar::RmsChain2InverseWindow] * B.GridVoltageSquare[i];
        dX[10 + i] = p[MfPar::RmsChain3InverseWindow] * B.LineVoltageSquare[i];
    }
    // 50 Hz resonant controllers of phases a and c.
    dX[6] = p[MfPar::ResonantADampingCoefficient] * X[6] + p[MfPar::ResonantAFrequencyCoefficient] * X[7] +
            B.CurrentErrorA;
    dX[7] = X[6];
    dX[8] = p[MfPar::ResonantCDampingCoefficient] * X[8] + p[MfPar::ResonantCFrequencyCoefficient] * X[9] +
            B.CurrentErrorC;
    dX[9] = X[8];
    dX[13] = p[MfPar::MeanCellLagBStateCoefficient] * X[13] +
             p[MfPar::MeanCellLagBInputCoefficient] * B.CellLagInputB;
    dX[14] = p[MfPar::MeanCellLagCStateCoefficient] * X[14] +
             p[MfPar::MeanCellLagCInputCoefficient] * B.CellLagInputC;
    dX[15] = p[MfPar::MeanCellLagAStateCoefficient] * X[15] +
             p[MfPar::MeanCellLagAInputCoefficient] * B.CellLagInputA;
}

// Explicit Euler: derivatives at this step, time to the next step, then
// x = x + h*dx for every state in order.
// The solver record's arrays are this object's X and M.derivs; naming them
// directly lets the compiler keep the derivatives in registers.
void MorrowfenModelClass::rt_ertODEUpdateContinuousStates() {
    Morrowfen_derivatives();
    M.t = M.tNext;
    const double h = M.solverInfo.stepSize;
#pragma GCC unroll 16
    for (int i = 0; i < kNumContStates; ++i) X[i] = X[i] + h * M.derivs[i];
}

// ---------------------------------------------------------------------------
// Control blocks

namespace {

// Saturation: hi above hi, else lo below lo; NaN passes.
double saturate(double x, double lo, double hi) {
    if (x > hi) return hi;
    if (lo > x) return lo;
    return x;
}

// Ride-through law selected by input 26, truncated toward zero; NaN and
// values outside the 32-bit range select none (0).
int rideThroughModeOf(double u) {
    if (!(u > -2147483649.0 && u < 2147483648.0)) return 0;
    return static_cast<int>(u);
}

// First input of each ride-through coefficient set: gain K, hold factor F,
// offset O, voltage level L, upper limit Max, lower limit Min.
constexpr int kLvrtBalanced = MfIn::LvrtBalancedGain;
constexpr int kLvrtUnbalanced = MfIn::LvrtUnbalancedGain;
constexpr int kHvrtBalanced = MfIn::HvrtBalancedGain;
constexpr int kHvrtUnbalanced = MfIn::HvrtUnbalancedGain;

// Clamp of a ride-through current with its set's limits (per unit of Ipk);
// the upper limit wins when the limits cross.
double clampWithSet(double r, const double* set, double ipk) {
    if (set[5] * ipk > r) r = set[5] * ipk;
    if (r > set[4] * ipk) r = set[4] * ipk;
    return r;
}

}  // namespace

// Voltage feed-forward through a filtered rotating frame, and the predictive
// and resonant current control of phases a and c.
void MorrowfenModelClass::outputCurrentLoops() {
    const double* p = P.value;
    B.SinPllAngle = std::sin(B.PllAngle);
    B.CosPllAngle = std::cos(B.PllAngle);
    const double sinT = B.SinPllAngle;
    const double cosT = B.CosPllAngle;

    // Phase voltages two steps back into alpha, beta and zero sequence.
    const double ua2 = DW.PhaseVoltageDelay2[0] + p[MfPar::FeedForwardVoltageOffset];
    const double ub2 = DW.PhaseVoltageDelay2[1] + p[MfPar::FeedForwardVoltageOffset];
    const double uc2 = DW.PhaseVoltageDelay2[2] + p[MfPar::FeedForwardVoltageOffset];
    const double alpha = (p[MfPar::ClarkeAToAlpha] * ua2 + p[MfPar::ClarkeBToAlpha] * ub2 +
                          p[MfPar::ClarkeCToAlpha] * uc2) * p[MfPar::ClarkeScale];
    const double beta = (p[MfPar::ClarkeAToBeta] * ua2 + p[MfPar::ClarkeBToBeta] * ub2 +
                         p[MfPar::ClarkeCToBeta] * uc2) * p[MfPar::ClarkeScale];
    const double z0 = (p[MfPar::ClarkeAToZero] * ua2 + p[MfPar::ClarkeBToZero] * ub2 +
                       p[MfPar::ClarkeCToZero] * uc2) * p[MfPar::ClarkeScale];

    // Rotation onto the PLL angle: the a-axis form or the one 90 degrees
    // behind; a form that is not enabled keeps its last outputs.
    if (p[MfPar::RotationSelect] == p[MfPar::RotationAAxisCase]) {
        B.RotationAAxisD = alpha * cosT + beta * sinT;
        B.RotationAAxisQ = -alpha * sinT + beta * cosT;
    }
    if (p[MfPar::RotationSelect] == p[MfPar::Rotation90BehindCase]) {
        B.Rotation90BehindD = alpha * sinT - beta * cosT;
        B.Rotation90BehindQ = alpha * cosT + beta * sinT;
    }
    const double d = p[MfPar::RotationSelect] == p[MfPar::RotationAAxisCase] ? B.RotationAAxisD :
                     B.Rotation90BehindD;
    const double q = p[MfPar::RotationSelect] == p[MfPar::RotationAAxisCase] ? B.RotationAAxisQ :
                     B.Rotation90BehindQ;
    const double feedForwardGain = Morrowfen_LPF1Gain(U[MfIn::FeedForwardDqCutoff]);
    Morrowfen_LPF1WithGain(d, feedForwardGain, &B.FeedForwardDFiltered, &DW.LpfFeedForwardD);
    Morrowfen_LPF1WithGain(q, feedForwardGain, &B.FeedForwardQFiltered, &DW.LpfFeedForwardQ);
    const double df = B.FeedForwardDFiltered.y;
    const double qf = B.FeedForwardQFiltered.y;

    // Back to alpha and beta.
    if (p[MfPar::BackRotationSelect] == p[MfPar::BackRotationAAxisCase]) {
        B.BackRotationAAxisAlpha = df * cosT - sinT * qf;
        B.BackRotationAAxisBeta = cosT * qf + df * sinT;
    }
    if (p[MfPar::BackRotationSelect] == p[MfPar::BackRotation2Case]) {
        B.BackRotation2Alpha = cosT * qf + df * sinT;
        B.BackRotation2Beta = sinT * qf - df * cosT;
    }
    const double alphaF = p[MfPar::BackRotationSelect] == p[MfPar::BackRotationAAxisCase] ?
                          B.BackRotationAAxisAlpha : B.BackRotation2Alpha;
    const double betaF = p[MfPar::BackRotationSelect] == p[MfPar::BackRotationAAxisCase] ?
                         B.BackRotationAAxisBeta : B.BackRotation2Beta;

    // Feed-forward voltages: the filtered frame (inverse Clarke with the
    // unfiltered zero sequence) or the raw phase voltages two steps back.
    if (U[MfIn::FeedForwardDqSelect] >= p[MfPar::FeedForwardDqSelectThreshold]) {
        for (int r = 0; r < 3; ++r)
            B.FeedForwardVoltage[r] =
                p[kInverseClarke[r][0]] * alphaF + p[kInverseClarke[r][1]] * betaF + z0 * p[kInverseClarke[r][2]];
    } else {
        B.FeedForwardVoltage[0] = ua2;
        B.FeedForwardVoltage[1] = ub2;
        B.FeedForwardVoltage[2] = uc2;
    }

    // Predictive term on the R-L model of the filter (2e-6 ohm), resonant
    // term at 50 Hz, feed-forward; references and currents one step back.
    const double L = U[MfIn::FilterInductance];
    const double K = U[MfIn::CurrentLoopGain];
    const double te = T.sampleTime;  // s, equivalent sample time
    const double c1 = 0.5 * te * -2e-6 / L + 1.0;
    const double c2 = 1.0 / (0.5 * te * 2e-6 / L + 1.0);
    const double iaRef = DW.CurrentRefDelayA;
    const double icRef = DW.CurrentRefDelayC;
    const double ia1 = p[MfPar::DelayedCurrentSign] * DW.ConverterCurrentDelayA;
    const double ic1 = p[MfPar::DelayedCurrentSign] * DW.ConverterCurrentDelayC;
    B.VoltageRefA = (X[7] * p[MfPar::ResonantASecondStateWeight] + p[MfPar::ResonantAFirstStateWeight] * X[6]) +
                    (B.FeedForwardVoltage[0] + (iaRef - ia1 * c1 * c2) * K * L / te);
    B.VoltageRefC = (X[9] * p[MfPar::ResonantCSecondStateWeight] + p[MfPar::ResonantCFirstStateWeight] * X[8]) +
                    (B.FeedForwardVoltage[2] + (icRef - ic1 * c1 * c2) * K * L / te);

    // Normalised by the nominal cluster DC voltage; phase b closes the sum
    // with the zero-sequence term chosen by the enable table.
    const double dcNominal = T.dcNominal;  // V
    const double zeroSequence = B.EnableTable >= p[MfPar::ZeroSequenceEnableThreshold] ?
                                p[MfPar::ZeroSequenceTerm] : p[MfPar::ZeroSequenceTermAlternative];
    B.LoopModulation[0] = B.VoltageRefA / dcNominal;
    B.LoopModulation[2] = B.VoltageRefC / dcNominal;
    B.LoopModulation[1] = (p[MfPar::ZeroSequenceGain] * zeroSequence - B.VoltageRefA - B.VoltageRefC) /
                          dcNominal;
}

// Line-voltage feed-forward in the modulation domain, cluster balancing and
// the modulation references.
void MorrowfenModelClass::outputModulation() {
    const double* p = P.value;

    // Each phase: low-pass, two first-order sections from the inputs, clamped.
    const double lineVoltage[3] = {U[MfIn::LineVoltageAB], U[MfIn::LineVoltageCA], U[MfIn::LineVoltageBC]};  // phases a, b, c
    const double lineGain = Morrowfen_LPF1Gain(U[MfIn::LineVoltageFilterCutoff]);
    for (int ph = 0; ph < 3; ++ph) {
        Morrowfen_LPF1WithGain(lineVoltage[ph] / p[MfPar::LineFeedForwardDivisor], lineGain,
                               &B.LineFeedForwardFiltered[ph], &DW.LpfLineFeedForward[ph]);
        const double x = B.LineFeedForwardFiltered[ph].y;
        const double s1 = DW.Section1State[ph];
        B.Section1Input[ph] = x - s1 * U[MfIn::FeedForwardFilter1A1];
        const double z = saturate(s1 * U[MfIn::FeedForwardFilter1B1] + U[MfIn::FeedForwardFilter1B0] * B.Section1Input[ph],
                                  p[MfPar::Section1Min], p[MfPar::Section1Max]);
        const double s2 = DW.Section2State[ph];
        B.Section2Input[ph] = z - s2 * U[MfIn::FeedForwardFilter2A1];
        B.LineFeedForward[ph] =
            saturate((s2 * U[MfIn::FeedForwardFilter2B1] + U[MfIn::FeedForwardFilter2B0] * B.Section2Input[ph]) *
                         U[MfIn::FeedForwardGain],
                     p[MfPar::Section2Min], p[MfPar::Section2Max]);
        B.LoopPart[ph] = saturate(B.LoopModulation[ph] + B.LineFeedForward[ph], p[MfPar::LoopPartMin],
                                  p[MfPar::LoopPartMax]);
    }

    // Cluster balancing: a PI on the mean cell voltage below 780 V, weighted
    // by the phase's per-unit current one step back.
    const double meanCell[3] = {DW.MeanCellVoltageDelayA, DW.MeanCellVoltageDelayB,
                                DW.MeanCellVoltageDelayC};
    for (int ph = 0; ph < 3; ++ph) {
        const BalancingPar& row = kBalancingPar[ph];
        B.BalancingError[ph] = p[MfPar::RatedCellVoltage] - meanCell[ph];
        const double pi =
            saturate(U[MfIn::BalancingProportionalGain] * B.BalancingError[ph] * p[row.proportionalFactor] +
                     DW.BalancingIntegral[ph], p[MfPar::BalancingPiMin], p[MfPar::BalancingPiMax]);
        B.BalancingTerm[ph] =
            saturate(DW.PerUnitCurrentDelay[ph] * U[MfIn::BalancingGain] * p[row.weight] * pi,
                     p[MfPar::BalancingTermMin], p[MfPar::BalancingTermMax]);
    }

    Y[MfOut::ModulationRefA] = p[MfPar::BalancingTermGain] * B.BalancingTerm[0] + B.LoopPart[0];
    Y[MfOut::ModulationRefC] = p[MfPar::BalancingTermGain] * B.BalancingTerm[2] + B.LoopPart[2];
    Y[MfOut::ModulationRefB] = p[MfPar::BalancingTermGain] * B.BalancingTerm[1] + B.LoopPart[1];
}

// Sinusoidal current references from the limited amplitudes and angles three
// steps back and the PLL angle one step back.
void MorrowfenModelClass::outputCurrentReferenceGenerator() {
    const double theta1 = DW.PllAngleDelay;
    B.CurrentRef[0] = DW.GeneratorAmplitudeA[2] * std::cos(theta1 + DW.GeneratorAngleA[2]);
    B.CurrentRef[1] = DW.GeneratorAmplitudeB[2] * std::cos(theta1 + DW.GeneratorAngleB[2]);
    B.CurrentRef[2] = -B.CurrentRef[0] - B.CurrentRef[1];
    Y[MfOut::CurrentRefA] = B.CurrentRef[0];
    Y[MfOut::CurrentRefB] = B.CurrentRef[1];
    Y[MfOut::CurrentRefC] = B.CurrentRef[2];
}

// The ride-through law of input 26: sets the low- and high-voltage flags and
// returns the reference current R, A peak.
double MorrowfenModelClass::rideThroughLaw(double& lvFlag, double& hvFlag) {
    const double* p = P.value;
    const double v[3] = {B.LineVoltageRmsAB, B.LineVoltageRmsBC, B.LineVoltageRmsCA};
    const double lvEntry = U[MfIn::RatedLineVoltage] * U[MfIn::LvrtEntryLevel];
    const double lvExit = U[MfIn::LvrtExitLevel] * U[MfIn::RatedLineVoltage];
    const double hvEntry = U[MfIn::RatedLineVoltage] * U[MfIn::HvrtEntryLevel];
    const double hvExit = U[MfIn::HvrtExitLevel] * U[MfIn::RatedLineVoltage];
    auto anyBelow = [&](double level) { return level > v[0] || level > v[1] || level > v[2]; };
    auto anyAbove = [&](double level) { return v[0] > level || v[1] > level || v[2] > level; };
    const bool lvEnabled = U[MfIn::LvrtEnable] == 1.0;
    const bool hvEnabled = U[MfIn::HvrtEnable] == 1.0;
    const bool unbalanced = DW.RideThroughUnbalanced == 1.0;
    const double in = B.RatedCurrentRms;
    const double ipk = B.RatedCurrentPeak;
    const double ih = DW.PreEventHold;
    const double vavg = B.GridVoltageRmsMean;
    const double vpu = vavg / (1000.0 * (U[MfIn::RatedLineVoltage] * p[MfPar::RatedVoltageToKilovolt]));

    lvFlag = 0.0;
    hvFlag = 0.0;
    // Voltage-deviation law of modes 2 and 4 with one coefficient set.
    auto deviationLaw = [&](const double* set) {
        return (set[3] - vpu) * set[0] * -1.4142135623730951 * in + ih * set[1] + set[2] * ipk;
    };

    switch (rideThroughModeOf(U[MfIn::RideThroughMode])) {
    case 1: {  // fixed reactive power, held by latches until the voltage is back
        const double vq = B.PositiveSequenceMagnitude *
                          stepSource(discreteTime(), p[MfPar::RideThroughMagnitudeTime],
                                     p[MfPar::RideThroughMagnitudeBefore], p[MfPar::RideThroughMagnitudeAfter]);
        const bool lvLaw = (anyBelow(lvEntry) && lvEnabled) ||
                           (DW.LvrtLatch == 1.0 && anyAbove(lvEntry) && anyBelow(lvExit) && lvEnabled);
        const bool hvLaw = !lvLaw && ((anyAbove(hvEntry) && hvEnabled) ||
                                      (DW.HvrtLatch == 1.0 && anyBelow(hvEntry) &&
                                       anyAbove(hvExit) && hvEnabled));
        if (lvLaw) {
            lvFlag = 1.0;
            DW.LvrtLatch = 1.0;
            DW.HvrtLatch = 0.0;
            return clampWithSet(U[MfIn::LvrtReactivePower] * U[MfIn::RatedReactivePower] / (1.5 * vq + 1e-6), &U[kLvrtBalanced], ipk);
        }
        if (hvLaw) {
            hvFlag = 1.0;
            DW.LvrtLatch = 0.0;
            DW.HvrtLatch = 1.0;
            return clampWithSet(U[MfIn::HvrtReactivePower] * U[MfIn::RatedReactivePower] / (1.5 * vq + 1e-6), &U[kHvrtBalanced], ipk);
        }
        DW.LvrtLatch = 0.0;
        DW.HvrtLatch = 0.0;
        return 0.0;
    }
    case 2:  // deviation law on the mean voltage, high-voltage term bounded at 1.2 pu
        if (lvEntry > vavg && lvEnabled) {
            lvFlag = 1.0;
            const double* set = &U[unbalanced ? kLvrtUnbalanced : kLvrtBalanced];
            return clampWithSet(deviationLaw(set), set, ipk);
        }
        if (vavg > hvEntry && hvEnabled) {
            hvFlag = 1.0;
            const double* set = &U[unbalanced ? kHvrtUnbalanced : kHvrtBalanced];
            double r = deviationLaw(set);
            const double dev = (set[3] - vpu) * set[0] * 1.4142135623730951 * in;
            if (dev > 1.4142135623730951 * in * 1.2) {
                r = 1.4142135623730951 * in * -1.15 + ih;
            } else if (-1.4142135623730951 * in * 1.2 > dev) {
                r = 1.4142135623730951 * in * 1.15 + ih;
            }
            return clampWithSet(r, set, ipk);
        }
        return 0.0;
    case 3:  // fixed current, phases detected individually, no clamp
        if (anyBelow(lvEntry) && lvEnabled) {
            lvFlag = 1.0;
            return unbalanced ? -1.4142135623730951 * in * U[MfIn::LvrtUnbalancedHoldFactor] + U[MfIn::LvrtBalancedOffset] * ipk
                              : -1.4142135623730951 * in * U[MfIn::LvrtBalancedHoldFactor] + U[MfIn::LvrtUnbalancedOffset] * ipk;
        }
        if (anyAbove(hvEntry) && hvEnabled) {
            hvFlag = 1.0;
            return unbalanced ? -1.4142135623730951 * in * U[MfIn::HvrtUnbalancedHoldFactor] + U[MfIn::HvrtBalancedOffset] * ipk
                              : -1.4142135623730951 * in * U[MfIn::HvrtBalancedHoldFactor] + U[MfIn::HvrtUnbalancedOffset] * ipk;
        }
        return 0.0;
    case 4:  // deviation law, phases detected individually
        if (anyBelow(lvEntry) && lvEnabled) {
            lvFlag = 1.0;
            const double* set = &U[unbalanced ? kLvrtUnbalanced : kLvrtBalanced];
            return clampWithSet(deviationLaw(set), set, ipk);
        }
        if (anyAbove(hvEntry) && hvEnabled) {
            hvFlag = 1.0;
            const double* set = &U[unbalanced ? kHvrtUnbalanced : kHvrtBalanced];
            return clampWithSet(deviationLaw(set), set, ipk);
        }
        return 0.0;
    default:  // no law; the mode-1 latches keep their values
        return 0.0;
    }
}

// Outer reactive loop: rated currents, unbalance flag, ride-through law and
// its delay, droop, reactive power reference by mode, reactive current,
// override, clamp and rate limiter.
void MorrowfenModelClass::outputReactiveReference() {
    const double* p = P.value;
    const double t = M.t;
    const double td = discreteTime();

    B.RatedCurrentRms = U[MfIn::RatedReactivePower] /
                        (p[MfPar::RatedCurrentDivisor] *
                         (U[MfIn::RatedLineVoltage] * p[MfPar::RatedVoltageToKilovolt]));
    B.RatedCurrentPeak = p[MfPar::RatedCurrentPeakFactor] * B.RatedCurrentRms;
    const double in = B.RatedCurrentRms;
    const double ipk = B.RatedCurrentPeak;

    // Unbalance flag from the spread of the three line RMS voltages; kept at
    // equality with the threshold.
    const double v1 = B.LineVoltageRmsAB;
    const double v2 = B.LineVoltageRmsBC;
    const double v3 = B.LineVoltageRmsCA;
    const double m = (v2 >= v3 || rtIsNaN(v3)) ? v2 : v3;
    const double vmax = (v1 >= m || rtIsNaN(m)) ? v1 : m;
    const double n = (v3 >= v2 || rtIsNaN(v3)) ? v2 : v3;
    const double vmin = (n >= v1 || rtIsNaN(n)) ? v1 : n;
    const double threshold = p[MfPar::UnbalanceThreshold] *
                             (U[MfIn::RatedLineVoltage] * p[MfPar::RatedVoltageToKilovolt]);
    if (vmax - vmin > threshold) DW.RideThroughUnbalanced = 1.0;
    if (threshold > vmax - vmin) DW.RideThroughUnbalanced = 0.0;

    B.RideThroughRef = rideThroughLaw(B.LvrtFlag, B.HvrtFlag);

    // The law's current enters a three-stage shift on every third step.
    DW.RideThroughDecimator += 1.0;
    if (DW.RideThroughDecimator > 2.0) DW.RideThroughDecimator = 0.0;
    if (DW.RideThroughDecimator == 0.0) {
        DW.RideThroughDelay3 = DW.RideThroughDelay2;
        DW.RideThroughDelay2 = DW.RideThroughDelay1;
        DW.RideThroughDelay1 = B.RideThroughRef;
    }
    B.RideThroughRefDelayed = DW.RideThroughDelay3;
    Y[MfOut::HvrtActive] = B.HvrtFlag;
    Y[MfOut::LvrtActive] = B.LvrtFlag;

    // Voltage droop with a dead band of +-0.05 % around the reference; inside
    // the band it returns to its target after 200 periods of 2,000 steps.
    const double vavg = B.GridVoltageRmsMean;
    const double qs = B.GridReactivePowerSmoothed1.y;
    const double qi = B.SvgReactivePower;
    const double vref = U[MfIn::ReactiveControlMode] == 1.0 ? U[MfIn::VoltageSetpoint] * U[MfIn::RatedLineVoltage] : U[MfIn::RatedLineVoltage];
    const double lo = (100.0 - p[MfPar::DroopDeadBand]) * vref / 100.0;
    const double up = (100.0 + p[MfPar::DroopDeadBand]) * vref / 100.0;
    if (vavg > up || lo > vavg) {
        DW.DroopReactivePower = (qs + -qi) - ((vavg - vref) * 1000.0 * U[MfIn::VoltageDroopGain] + qs);
    } else {
        const double target = T.droopReturnTarget;  // var
        const double dv = (target - DW.DroopReactivePower) / U[MfIn::VoltageDroopGain] / 1000.0;
        DW.DroopStepCount += 1.0;
        if (DW.DroopStepCount >= 2000.0 && DW.DroopPeriodCount < 200.0) {
            DW.DroopPeriodCount += 1.0;
            DW.DroopStepCount = 1.0;
        }
        if (DW.DroopPeriodCount >= 200.0) {
            if ((dv <= 0.0 && vavg + dv >= lo) || (dv >= 0.0 && vavg + dv <= up)) {
                DW.DroopReactivePower = target;
                DW.DroopStepCount = 0.0;
                DW.DroopPeriodCount = 0.0;
            } else {
                DW.DroopStepCount = 2000.0;
                DW.DroopPeriodCount = 200.0;
            }
        }
    }

    // Reactive power reference of the law selected by input 15, var.
    const double qset = U[MfIn::RatedReactivePower] * p[MfPar::SetpointVarToMegavar] *
                        U[MfIn::ReactivePowerSetpoint];  // Mvar
    double qref;
    if (U[MfIn::ReactiveControlMode] == 3.0) {
        qref = (qs + -qi) - T.powerFactorTerm * B.GridActivePowerW;
    } else if (U[MfIn::ReactiveControlMode] == 2.0) {
        qref = (2.5 + qset) * -1000000.0 + (qs + -qi);
    } else if (U[MfIn::ReactiveControlMode] == 1.0) {
        qref = DW.DroopReactivePower;
    } else {
        qref = -1000000.0 * qset;
    }
    if (-1e-6 >= qref) {
        qref = U[MfIn::RatedReactivePower] * U[MfIn::NegativeQCorrection] + qref;
    } else if (qref > 1000000.0) {
        qref = qref - U[MfIn::RatedReactivePower] * U[MfIn::PositiveQCorrection];
    }
    B.ReactivePowerRef = qref;

    // Reactive current, A peak; practically 0 before 25 ms.
    const double biasOn = stepSource(td, p[MfPar::ReactiveBiasTime], p[MfPar::ReactiveBiasBefore],
                                     p[MfPar::ReactiveBiasAfter]);
    const double softStart = stepSource(td, p[MfPar::SoftStartTime], p[MfPar::SoftStartDivisorBefore],
                                        p[MfPar::SoftStartDivisorAfter]);
    double iq = (qref - U[MfIn::ReactivePowerBias] * biasOn * U[MfIn::RatedReactivePower]) /
                ((B.PositiveSequenceMagnitude * p[MfPar::ReactivePowerToCurrentFactor] +
                  p[MfPar::ReactiveCurrentDivisorOffset]) * softStart) * p[MfPar::ReactiveCurrentSign];
    B.ReactiveCurrentRefRaw = iq;
    Y[MfOut::ReactiveCurrentRefPu] = iq / ipk;
    Y[MfOut::RideThroughCurrentRefPu] = B.RideThroughRefDelayed / ipk;
    Y[MfOut::ReservedOutput] = p[MfPar::ReservedOutputValue];

    // A ride-through law overrides; then the limits and the rate limiter.
    B.RideThroughActive = B.HvrtFlag != 0.0 || B.LvrtFlag != 0.0;
    if (B.RideThroughActive) iq = B.RideThroughRefDelayed;
    const double iqMin = U[MfIn::ReactiveCurrentMin] * in * 1.414;
    const double iqMax = U[MfIn::ReactiveCurrentMax] * in * 1.414;
    if (iqMin >= iq) {
        iq = iqMin;
    } else if (iq >= iqMax) {
        iq = iqMax;
    }
    double out = iq;
    if (DW.RateLimiterTime != rtInf) {
        const double dt = t - DW.RateLimiterTime;
        const double rise = p[MfPar::ReactiveCurrentRiseRate] * dt;
        const double diff = iq - DW.RateLimiterOutput;
        if (diff > rise) {
            out = DW.RateLimiterOutput + rise;
        } else {
            const double fall = p[MfPar::ReactiveCurrentFallRate] * dt;
            if (fall > diff) out = DW.RateLimiterOutput + fall;
        }
    }
    B.ReactiveCurrentRef = out;
    Y[MfOut::ReactiveCurrentRef] = out;
}

// Samples the limited reactive current every 200 steps while no ride-through
// law is active; the laws hold the sample two back.
void MorrowfenModelClass::outputPreEventSampler() {
    DW.PreEventCounter += 1.0;
    if (DW.PreEventCounter >= 200.0) DW.PreEventCounter = 0.0;
    if (!B.RideThroughActive && DW.PreEventCounter == 0.0) {
        DW.PreEventDelay3 = DW.PreEventDelay2;
        DW.PreEventDelay2 = DW.PreEventDelay1;
        DW.PreEventDelay1 = B.ReactiveCurrentRef;
    }
}

// Positive-sequence angle, negative-sequence voltage vector and the current limit.
void MorrowfenModelClass::outputNegativeSequenceVoltage() {
    const double* p = P.value;
    const double unit = T.dqVoltageUnit;  // 1000 x DqVoltageUnit / 10, the same product
    B.PositiveSequenceAngle =
        rt_atan2d_snf(B.PositiveSequenceQFiltered.y * unit, B.PositiveSequenceDFiltered.y * unit);
    B.NegativeSequenceVoltageD = B.NegativeSequenceDFiltered.y * U[MfIn::NegativeSequenceGain] * unit;
    B.NegativeSequenceVoltageQ = p[MfPar::NegativeSequenceQSign] * B.NegativeSequenceQFiltered.y *
                                 U[MfIn::NegativeSequenceGain] * unit;
    const double vd = B.NegativeSequenceVoltageD;
    const double vq = B.NegativeSequenceVoltageQ;
    B.NegativeSequenceVoltageMagnitude = std::sqrt(vq * vq + vd * vd);
    B.NegativeSequenceAngle = rt_atan2d_snf(vq, vd);
    B.CurrentLimit = p[MfPar::CurrentLimitPeakFactor] * B.RatedCurrentRms * p[MfPar::CurrentLimitFactor];
}

// Total DC control: one PI per cluster on its voltage below 41 x 780 V; the
// summed outputs are the DC power demand.
void MorrowfenModelClass::outputDcControl() {
    const double* p = P.value;
    for (int ph = 0; ph < 3; ++ph)
        B.PerUnitCurrent[ph] =
            U[MfIn::SvgCurrentA + ph] * p[MfPar::BalancingCurrentSign] * T.balancingCurrentScale;

    const double meanCell[3] = {DW.MeanCellVoltageDelayA, DW.MeanCellVoltageDelayB,
                                DW.MeanCellVoltageDelayC};
    const double uref = T.totalDcReference;  // V
    double q[3];
    for (int ph = 0; ph < 3; ++ph) {
        const TotalDcPar& row = kTotalDcPar[ph];
        B.TotalDcError[ph] = uref - p[row.errorFactor] * (meanCell[ph] * p[MfPar::CellsPerCluster]);
        q[ph] = saturate(U[MfIn::TotalDcProportionalGain] * B.TotalDcError[ph] * p[row.proportionalFactor] +
                         DW.TotalDcIntegral[ph], p[MfPar::PiOutputMin], p[MfPar::PiOutputMax]);
    }
    B.TotalDcPower = p[MfPar::TotalDcPowerFactor] * q[2] +
                     (p[MfPar::TotalDcPowerFactor] * q[1] + p[MfPar::TotalDcPowerFactor] * q[0]);
}

// Positive- and negative-sequence current vectors composed per phase, the
// common amplitude limit, the negative-sequence reference and the active
// current. With the fixed switch constants of the table (the vector and q
// reference thresholds and switch value, the alternative vector and q
// reference) the computed reference and vector are always taken, and
// NegativeSequenceQSign always signs the negative-sequence q voltage.
void MorrowfenModelClass::outputSequenceCurrentReferences() {
    const double* p = P.value;
    const double t = M.t;
    const double c = 2.0943951026666667;  // rad

    // Composition from the delayed demands.
    const double id = DW.ActiveCurrentDelay[1];
    const double iq1 = DW.ReactiveCurrentDelay;
    const double nd = DW.NegativeSequenceRefDelayD;
    const double nq = DW.NegativeSequenceRefDelayQ;
    const double phiV1 = DW.PositiveSequenceAngleDelay;
    const double phiPlus = rt_atan2d_snf(iq1, id);
    B.PositiveSequenceCurrent = 0.02 > t ? 0.0 : std::sqrt(iq1 * iq1 + id * id);
    const double phiMinus = rt_atan2d_snf(nq, nd);
    B.NegativeSequenceCurrent = std::sqrt(nq * nq + nd * nd);
    const double iPlus = B.PositiveSequenceCurrent;
    const double iMinus = B.NegativeSequenceCurrent;
    const double delta = phiPlus - phiMinus;
    const double angle[3] = {delta, delta + c, delta - c};
    double x[3], y[3];
    for (int ph = 0; ph < 3; ++ph) {
        x[ph] = std::cos(angle[ph]) * iMinus + iPlus;
        y[ph] = std::sin(angle[ph]) * iMinus;
        B.Amplitude[ph] = std::sqrt(y[ph] * y[ph] + x[ph] * x[ph]);
    }
    B.AngleA = (phiPlus - rt_atan2d_snf(y[0], x[0])) + phiV1;
    B.AngleB = ((phiPlus - c) - rt_atan2d_snf(y[1], x[1])) + phiV1;
    B.NegativeSequenceCurrentAngle = phiMinus + phiV1;

    // One factor brings the largest amplitude down to the limit.
    const double aa1 = DW.AmplitudeDelayA;
    const double ab1 = DW.AmplitudeDelayB;
    const double ac2 = DW.AmplitudeDelayC[1];
    double largest;
    if (ab1 > aa1) {
        largest = ac2 > ab1 ? ac2 : ab1;
    } else {
        largest = ac2 > aa1 ? ac2 : aa1;
    }
    if (largest >= B.CurrentLimit) {
        B.LimitedAmplitudeA = aa1 * B.CurrentLimit / largest;
        B.LimitedAmplitudeB = ab1 * B.CurrentLimit / largest;
    } else {
        B.LimitedAmplitudeA = aa1;
        B.LimitedAmplitudeB = ab1;
    }

    // Negative-sequence current reference against the negative-sequence voltage.
    B.NegativeSequenceIqSource = P.IqSourceSelect ? iq1 : iPlus;
    const double iq3 = DW.IqSourceDelay[1];
    const double vPlus = B.PositiveSequenceMagnitude;
    const double im = 0.02 > t ? 0.0 : -B.NegativeSequenceVoltageMagnitude * iq3 / vPlus;
    const double phiM = (B.NegativeSequenceAngle - B.PositiveSequenceAngle) - 1.5707963267948966;
    B.NegativeSequenceRefD = im * std::cos(phiM);
    B.NegativeSequenceRefQ = im * std::sin(phiM);

    // Active current: the DC power demand over 1.5 |V+| and the negative-sequence power term.
    B.ActiveCurrentRef =
        B.TotalDcPower / (vPlus * p[MfPar::ActivePowerToCurrentFactor] + p[MfPar::ActiveCurrentDivisorOffset]) +
        std::cos(DW.NegativeSequenceCurrentAngleDelay - B.NegativeSequenceAngle) *
            (-B.NegativeSequenceVoltageMagnitude * DW.NegativeSequenceCurrentDelay) /
                (p[MfPar::NegativeSequencePowerOffset] + vPlus);
}
