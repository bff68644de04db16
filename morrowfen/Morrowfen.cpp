#include "Morrowfen.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "rt_nonfinite.h"

static_assert(std::is_trivially_copyable_v<B_Morrowfen_T> && std::is_trivially_copyable_v<DW_Morrowfen_T>,
              "the signal and work records are plain data, cleared as a whole");

namespace {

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

double readDelay(TransportDelayChannel& ch, double t, double delay, double initialOutput) {
    return rt_TDelayInterpolate(t - delay, 0.0, ch.timeBuffer, ch.valueBuffer, ch.bufferSize,
                                &ch.searchIndex, ch.oldestIndex, ch.newestIndex, initialOutput,
                                false, false);
}

// Square root that keeps the sign of a negative radicand.
double signedSqrt(double x) { return x < 0.0 ? -std::sqrt(-x) : std::sqrt(x); }

}  // namespace

// ---------------------------------------------------------------------------
// Filter subsystems

void Morrowfen_LPF1_Init(DW_LPF1_Morrowfen_T* localDW) { localDW->state = 1.0; }

void Morrowfen_LPF1(double u, double fc, B_LPF1_Morrowfen_T* localB, DW_LPF1_Morrowfen_T* localDW) {
    const double w = 6.283185307179586 * fc * 5e-5;
    const double a = w / (w + 1.0);
    localB->y = u * a + localDW->state * (1.0 - a);
    localDW->state = localB->y;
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
        timedFlag(f > U[29], f > 50.5, 300.0, false, 0.0, localDW->OverFrequencyTimer, timerStep));
    // Under-frequency: at once below input 30, after 1800 s summed below 48.5 Hz.
    localB->UnderFrequencyFlag = static_cast<int32_t>(
        timedFlag(f < U[30], f < 48.5, 1800.0, false, 0.0, localDW->UnderFrequencyTimer, timerStep));
    if (U[25] == 0.0) {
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
    localB->OverVoltageFlag = timedFlag(vmax > U[31], vmax > 1.23 * U[22], 2.0, vmax > 1.13 * U[22],
                                        10.0, localDW->OverVoltageTimer, timerStep);
    // Under-voltage: at once below input 32, after 0.625 s below 0.2 pu or 2 s below 0.9 pu.
    localB->UnderVoltageFlag = timedFlag(vmin < U[32], vmin < 0.2 * U[22], 0.625, vmin < 0.9 * U[22],
                                         2.0, localDW->UnderVoltageTimer, timerStep);
    if (U[25] == 0.0) {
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
    P.value[83] = rtInf;  // open upper limit of the PLL angle integral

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
        TransportDelay_Init(&DW.RmsDelay1[i], M.t, p[62]);
        TransportDelay_Init(&DW.RmsDelay2[i], M.t, p[65]);
        TransportDelay_Init(&DW.RmsDelay3[i], M.t, p[156]);
    }

    // Enable table.
    DW.EnableTableTimes = pTimeValues0;
    DW.EnableTableData = pDataValues0;
    DW.EnableTableIndex = 0;

    // Unit delays and discrete integrators.
    DW.MeanCellVoltageDelayA = p[44];
    DW.MeanCellVoltageDelayB = p[45];
    DW.MeanCellVoltageDelayC = p[46];
    DW.PositiveSequenceQDelayed = p[74];
    DW.PositiveSequenceDDelayed = p[141];
    DW.PllIntegral = p[77];
    DW.PllAngleIntegral = p[82];

    // Filter subsystems start at 1.0.
    Morrowfen_LPF1_Init(&DW.LpfPositiveSequenceQ);
    Morrowfen_LPF1_Init(&DW.LpfNegativeSequenceQ);
    Morrowfen_LPF1_Init(&DW.LpfNegativeSequenceD);
    Morrowfen_LPF1_Init(&DW.LpfPositiveSequenceD);
    Mrw_EmbeddedFunction2_Init(&DW.SmootherReactivePower1);
    Mrw_EmbeddedFunction2_Init(&DW.SmootherReactivePower2);
    Mrw_EmbeddedFunction2_Init(&DW.SmootherFrequency);

    // Continuous states: RMS integrals and the mean-cell-voltage lags.
    for (int i = 0; i < 3; ++i) {
        X[i] = p[61];
        X[3 + i] = p[64];
        X[10 + i] = p[155];
    }
    X[13] = p[236];
    X[14] = p[240];
    X[15] = p[247];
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
    Y[15] = B.GridReactivePowerSmoothed2.y;
    outputPllAngle();
    B.EnableTable = enableTable(M.t);
    Y[20] = B.PllFrequency.y * P.value[140];
    outputPositiveSequenceMagnitude();
    outputFaultWord();
    outputLineVoltageRms();
    Y[34] = static_cast<double>(B.Protection.OverFrequencyFlag);
    Y[35] = static_cast<double>(B.Protection.UnderFrequencyFlag);
    outputSequenceVoltages();
    outputDerivativeInputs();

    // Update pass, then the Euler step of the continuous states.
    updateStates();
    rt_ertODEUpdateContinuousStates(&M.solverInfo);

    // Step and tick counts, the low words carrying into the high words.
    if (++M.stepCountLow == 0U) ++M.stepCountHigh;
    if (++M.clockTickLow == 0U) ++M.clockTickHigh;
}

// Delayed mean cell voltages of clusters a, b, c per unit of the rated cell voltage.
void MorrowfenModelClass::outputMeanCellVoltages() {
    const double* p = P.value;
    Y[0] = 1.0 / p[6] / p[3] * (DW.MeanCellVoltageDelayA * p[3]);
    Y[1] = 1.0 / p[6] / p[3] * (DW.MeanCellVoltageDelayB * p[3]);
    Y[2] = 1.0 / p[6] / p[3] * (DW.MeanCellVoltageDelayC * p[3]);
}

// Converter currents, per-unit line voltages, phase voltages, powers, the
// grid-voltage RMS chains and the power factor.
void MorrowfenModelClass::outputMeasurements() {
    const double* p = P.value;

    B.ConverterCurrentA = U[0] * p[47];
    B.ConverterCurrentB = U[1] * p[47];
    B.ConverterCurrentC = U[2] * p[47];
    Y[3] = B.ConverterCurrentA;
    Y[4] = B.ConverterCurrentB;
    Y[5] = B.ConverterCurrentC;

    // Per-unit line voltages, held at 0 for the first 25 ms.
    B.MeasurementEnable = stepSource(discreteTime(), p[48], p[49], p[50]);
    Y[6] = B.MeasurementEnable * U[6] / (U[22] * p[51]);
    Y[7] = B.MeasurementEnable * U[7] / (U[22] * p[51]);
    Y[8] = B.MeasurementEnable * U[8] / (U[22] * p[51]);

    // Phase voltages at the converter terminals from the ab and bc line voltages.
    B.DerivedLineVoltageCA = 0.0 - U[6] - U[7];
    B.PhaseVoltageB = (U[7] - U[6]) * 0.33333;
    B.PhaseVoltageC = (B.DerivedLineVoltageCA - U[7]) * 0.33333;
    B.PhaseVoltageA = (U[6] - B.DerivedLineVoltageCA) * 0.33333;

    // Converter reactive power, var.
    B.SvgReactivePower =
        (B.ConverterCurrentC * p[52] * (B.PhaseVoltageA - B.PhaseVoltageB) +
         ((B.PhaseVoltageB - B.PhaseVoltageC) * (B.ConverterCurrentA * p[52]) +
          B.ConverterCurrentB * p[52] * (B.PhaseVoltageC - B.PhaseVoltageA))) *
        p[53];
    Y[9] = B.SvgReactivePower;

    // Active power at the metering point, MW.
    B.GridActivePowerW = U[13] * U[10] + U[12] * U[9] + U[14] * U[11];
    B.GridActivePowerW2 = U[13] * U[10] + U[12] * U[9] + U[14] * U[11];
    Y[10] = p[56] * B.GridActivePowerW;

    // Reactive power at the metering point, smoothed twice, Mvar.
    B.GridReactivePowerRaw =
        (U[11] - U[9]) * U[13] + (U[10] - U[11]) * U[12] + (U[9] - U[10]) * U[14];
    Morrowf_EmbeddedFunction2(B.GridReactivePowerRaw * p[57], &B.GridReactivePowerSmoothed1,
                              &DW.SmootherReactivePower1);
    Morrowf_EmbeddedFunction2(B.GridReactivePowerRaw * p[58], &B.GridReactivePowerSmoothed2,
                              &DW.SmootherReactivePower2);
    Y[11] = p[60] * B.GridReactivePowerSmoothed1.y;

    // RMS chain 1: line RMS of the grid phase voltages over 20 ms.
    const double t = M.t;
    const double window1 = rmsWindow(p[20]);
    double rms1[3];
    for (int i = 0; i < 3; ++i)
        rms1[i] = std::sqrt(std::fabs(X[i] - readDelay(DW.RmsDelay1[i], t, window1, p[62])));
    B.GridVoltageRmsA = rms1[0] * p[63];
    B.GridVoltageRmsB = rms1[1] * p[63];
    B.GridVoltageRmsC = rms1[2] * p[63];

    // RMS chain 2: the same phase RMS through its own delay block.
    const double window2 = rmsWindow(p[21]);
    double rms2[3];
    for (int i = 0; i < 3; ++i)
        rms2[i] = std::sqrt(std::fabs(X[3 + i] - readDelay(DW.RmsDelay2[i], t, window2, p[65])));
    B.GridVoltageRms2A = rms2[0];
    B.GridVoltageRms2B = rms2[1];
    B.GridVoltageRms2C = rms2[2];

    // Mean line RMS voltage, kV.
    B.GridVoltageRmsMean = (B.GridVoltageRmsA + B.GridVoltageRmsB + B.GridVoltageRmsC) / 3.0;
    if (p[54] >= p[66]) {
        Y[12] = p[67] * B.GridVoltageRmsMean;
    } else {
        Y[12] = p[67] * (rms2[0] * p[23] + rms2[1] * p[23] + rms2[2] * p[23]) / 3.0;
    }

    // Power factor from the unsmoothed powers (0/0 gives NaN).
    const double q = B.GridReactivePowerRaw * p[58];
    const double pw = B.GridActivePowerW2;
    Y[13] = p[69] * pw / signedSqrt(q * q + pw * pw);
}

// DC cell-voltage flags of cluster a; PLL error, PI and smoothed frequency.
void MorrowfenModelClass::outputDcFlagsAndPllFrequency() {
    const double* p = P.value;
    Y[32] = p[71] < DW.MeanCellVoltageDelayA ? 1.0 : 0.0;
    Y[33] = p[72] > DW.MeanCellVoltageDelayA ? 1.0 : 0.0;

    Morrowfen_LPF1(DW.PositiveSequenceQDelayed, U[79], &B.PositiveSequenceQFiltered,
                   &DW.LpfPositiveSequenceQ);
    B.PllError = p[73] - B.PositiveSequenceQFiltered.y;

    double u = B.PllError * U[80] * p[75] + DW.PllIntegral;
    if (u > p[8]) {
        u = p[8];
    } else if (u < p[2]) {
        u = p[2];
    }
    B.PllPiOutput = u;
    B.PllAngularFrequency = p[78] + B.PllPiOutput;
    Morrowf_EmbeddedFunction2(p[79] * B.PllAngularFrequency, &B.PllFrequency, &DW.SmootherFrequency);
}

// Frequency and voltage protection and the run permission.
void MorrowfenModelClass::outputProtection() {
    const double* p = P.value;
    Morrowfen_Protection(U, B.PllFrequency.y, B.GridVoltageRmsA, B.GridVoltageRmsB,
                         B.GridVoltageRmsC, p[4], &B.Protection, &DW.Protection);

    if (U[19] >= p[80]) {
        B.RunPermission = p[70];  // protection bypassed
    } else {
        const B_Protection_Morrowfen_T& f = B.Protection;
        B.RunPermission = (Y[32] == 0.0 && Y[33] == 0.0 && f.OverFrequencyFlag == 0 &&
                           f.UnderFrequencyFlag == 0 && f.OverVoltageFlag == 0.0 &&
                           f.UnderVoltageFlag == 0.0)
                              ? 1.0
                              : 0.0;
    }
    Y[14] = (B.RunPermission != 0.0 && U[16] != 0.0) ? 1.0 : 0.0;
}

// PLL angle in [0, 2*pi) and per turn.
void MorrowfenModelClass::outputPllAngle() {
    const double* p = P.value;
    double theta = rt_modd_snf(DW.PllAngleIntegral, p[85]);
    if (theta < 0.0) theta += 6.283185307179586;
    B.PllAngle = theta;
    Y[16] = B.PllAngle * p[86];
}

// Positive-sequence magnitude in V and per unit of the rated line voltage.
void MorrowfenModelClass::outputPositiveSequenceMagnitude() {
    const double* p = P.value;
    Morrowfen_LPF1(DW.PositiveSequenceDDelayed, U[79], &B.PositiveSequenceDFiltered,
                   &DW.LpfPositiveSequenceD);
    const double unit = p[12] * 1000.0 / 10.0;  // V per dq unit
    const double q = B.PositiveSequenceQFiltered.y * unit;
    const double d = B.PositiveSequenceDFiltered.y * unit;
    B.PositiveSequenceMagnitude = signedSqrt(q * q + d * d);
    Y[21] = B.PositiveSequenceMagnitude * 1.732 / 1.414 / U[22];
}

// Protection flags weighted 1, 2, 4, 8, 16, 32.
void MorrowfenModelClass::outputFaultWord() {
    const double* p = P.value;
    const B_Protection_Morrowfen_T& f = B.Protection;
    Y[25] = Y[32] * p[144] + Y[33] * p[145] + static_cast<double>(f.OverFrequencyFlag) * p[146] +
            static_cast<double>(f.UnderFrequencyFlag) * p[147] + p[148] * f.OverVoltageFlag +
            p[149] * f.UnderVoltageFlag;
}

// RMS chain 3: RMS of the converter line voltages over 20 ms.
void MorrowfenModelClass::outputLineVoltageRms() {
    const double* p = P.value;
    const double window3 = rmsWindow(p[22]);
    double rms3[3];
    for (int i = 0; i < 3; ++i)
        rms3[i] = std::sqrt(std::fabs(X[10 + i] - readDelay(DW.RmsDelay3[i], M.t, window3, p[156])));
    B.LineVoltageRmsAB = rms3[0] * p[157];
    B.LineVoltageRmsBC = rms3[1] * p[157];
    B.LineVoltageRmsCA = rms3[2] * p[157];
}

// Double synchronous frame: phase voltages in 3,700 V units turned into a
// positive-sequence frame (angle theta) and a negative-sequence frame
// (-theta), each decoupled with the other's filtered components.
void MorrowfenModelClass::outputSequenceVoltages() {
    const double* p = P.value;
    const double scale = 0.001 / (p[12] / 10.0);
    const double vab = U[6] * scale;
    const double vbc = U[7] * scale;
    const double vca = B.DerivedLineVoltageCA * scale;
    if (p[181] != 0.0) {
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

    const double sinT = std::sin(theta);
    const double cosT = std::cos(theta);
    const double sinPlus = std::sin(theta + a);
    const double sinMinus = std::sin(theta - a);
    const double cosPlus = std::cos(theta + a);
    const double cosMinus = std::cos(theta - a);

    // Negative sequence.
    B.NegativeSequenceQ = k * (vA * sinT + vB * sinPlus + vC * sinMinus) - PD * s2 - PQ * c2;
    Morrowfen_LPF1(B.NegativeSequenceQ, U[79], &B.NegativeSequenceQFiltered, &DW.LpfNegativeSequenceQ);
    B.NegativeSequenceD = k * (vA * cosT + vB * cosPlus + vC * cosMinus) - PD * c2 - PQ * s2;
    Morrowfen_LPF1(B.NegativeSequenceD, U[79], &B.NegativeSequenceDFiltered, &DW.LpfNegativeSequenceD);

    B.PllIntegralInput = U[81] * B.PllError * p[185];

    // Positive sequence; reaches the PLL through the one-step delays.
    const double ND = B.NegativeSequenceDFiltered.y;
    const double NQ = B.NegativeSequenceQFiltered.y;
    B.PositiveSequenceD = k * (vA * cosT + vB * cosMinus + vC * cosPlus) - ND * c2 - NQ * s2;
    B.PositiveSequenceQ = -k * (vA * sinT + vB * sinMinus + vC * sinPlus) + ND * s2 - NQ * c2;
}

// Integrands of the RMS chains and inputs of the mean-cell-voltage lags.
void MorrowfenModelClass::outputDerivativeInputs() {
    const double* p = P.value;
    for (int i = 0; i < 3; ++i) {
        B.GridVoltageSquare[i] = U[9 + i] * U[9 + i];
        B.LineVoltageSquare[i] = U[6 + i] * U[6 + i];
    }
    B.CellLagInputA = U[5] / p[3];
    B.CellLagInputB = U[4] / p[3];
    B.CellLagInputC = U[3] / p[3];
    B.MeanCellLagA = 0.0 + X[15] * p[246];
    B.MeanCellLagB = 0.0 + X[13] * p[235];
    B.MeanCellLagC = 0.0 + X[14] * p[239];
}

void MorrowfenModelClass::updateStates() {
    const double* p = P.value;
    const double t = M.t;

    DW.MeanCellVoltageDelayA = B.MeanCellLagA;
    DW.MeanCellVoltageDelayB = B.MeanCellLagB;
    DW.MeanCellVoltageDelayC = B.MeanCellLagC;

    for (int i = 0; i < 3; ++i) {
        TransportDelay_Append(&DW.RmsDelay1[i], t, X[i]);
        TransportDelay_Append(&DW.RmsDelay2[i], t, X[3 + i]);
    }

    // PLL: delayed q voltage, PI integral, angle integral within [P[84], P[83]].
    DW.PositiveSequenceQDelayed = B.PositiveSequenceQ;
    DW.PllIntegral += p[76] * B.PllIntegralInput;
    DW.PllAngleIntegral += p[81] * B.PllAngularFrequency;
    if (DW.PllAngleIntegral >= p[83]) {
        DW.PllAngleIntegral = p[83];
    } else if (DW.PllAngleIntegral <= p[84]) {
        DW.PllAngleIntegral = p[84];
    }

    DW.PositiveSequenceDDelayed = B.PositiveSequenceD;

    for (int i = 0; i < 3; ++i) TransportDelay_Append(&DW.RmsDelay3[i], t, X[10 + i]);
}

void MorrowfenModelClass::Morrowfen_derivatives() {
    const double* p = P.value;
    double* dX = M.derivs;
    for (int i = 0; i < 3; ++i) {
        dX[i] = p[20] * B.GridVoltageSquare[i];
        dX[3 + i] = p[21] * B.GridVoltageSquare[i];
        dX[10 + i] = p[22] * B.LineVoltageSquare[i];
    }
    dX[6] = 0.0;
    dX[7] = 0.0;
    dX[8] = 0.0;
    dX[9] = 0.0;
    dX[13] = p[233] * X[13] + p[234] * B.CellLagInputB;
    dX[14] = p[237] * X[14] + p[238] * B.CellLagInputC;
    dX[15] = p[244] * X[15] + p[245] * B.CellLagInputA;
}

// Explicit Euler: derivatives at this step, time to the next step, then
// x = x + h*dx for every state in order.
void MorrowfenModelClass::rt_ertODEUpdateContinuousStates(ssSolverInfo_tag* si) {
    Morrowfen_derivatives();
    *si->t = M.tNext;
    for (int i = 0; i < si->numContStates; ++i)
        si->contStates[i] = si->contStates[i] + si->stepSize * si->derivs[i];
}
