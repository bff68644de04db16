// The stator flux observer with its torque calculation, the machine scaling of
// Task3 and the low-speed current-model flux observer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "MeasurementSupport.h"
#include "control/DqTransformation.h"
#include "control/FaultCodes.h"
#include "gsc/GSC_MotorModel.h"
#include "gsc/LowSpeed_FluxObserver.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

using measurement::faultActive;

namespace {

// Drives the stator flux and torque model through global variables: a test writes the inputs,
// calls a controller function and reads the results back from globals. GSC_MotorElectricalModel
// presets the flux from the voltage until stator_PllProven is set, then integrates it; with
// gsc_LowSpeedModeAct set it takes the flux from LowSpeed_FluxObserver instead.
// GSC_ScaleCalc_Task3 supplies the adapted inductance and its reciprocals. Integrators and filters
// keep their value between calls, so the starting state matters as much as the inputs. Many
// expected values repeat the float and double steps in order and are compared exactly, so a
// rearranged formula can fail in the last bit.
class FluxObserver : public ::testing::Test {
protected:
    void SetUp() override {
        measurement::setTaskPeriods();
        gParam.grid_OmegaRat = 314.159f;
        generator_PolePairs = 2.0f;
        generator_RsStator = 0.002f;
        stator_VMag = 563.0f;
        stator_PllOmega = 314.0f;
        gsc_OmegaRotor = 280.0f;
        gsc_OmegaElec = 34.0f;
    }
};

// ---------------------------------------------------------------------------
// Doubly-fed flux observer

TEST_F(FluxObserver, FluxIsPresetFromTheVoltageUntilTheStatorPllIsProven) {
    struct Case {
        int32_t pumpback;
        float expected;
    };
    // Without pumpback the divisor is rotor plus electrical speed, 563 / 314 = 1.793; with
    // pumpback it is the rated grid speed, 563 / 314.159 = 1.792. The two results lie close
    // together, but the exact comparison still tells them apart.
    for (const Case c : {Case{0, 563.0f / (280.0f + 34.0f)}, Case{1, 563.0f / 314.159f}}) {
        SCOPED_TRACE(c.pumpback);
        gParam.pump_PumpbackModeEnb = c.pumpback;
        stator_PllProven = 0;
        // A non-zero start value shows that the preset overwrites the d flux with 0 and does not
        // just leave it alone.
        stator_FluxDFbk = 0.3f;
        GSC_MotorElectricalModel();
        EXPECT_EQ(stator_FluxDFbk, 0.0f);
        EXPECT_EQ(stator_FluxQFbk, c.expected);
    }
}

// The divisor is 0 + 0, so 563 / 0 gives infinity. The preset has no guard of its own, and this
// test pins that result.
TEST_F(FluxObserver, PresetAtZeroFrequencyGivesTheIeeeQuotient) {
    stator_PllProven = 0;
    gsc_OmegaRotor = 0.0f;
    gsc_OmegaElec = 0.0f;
    GSC_MotorElectricalModel();
    EXPECT_TRUE(std::isinf(stator_FluxQFbk));
}

TEST_F(FluxObserver, ProvenPllIntegratesTheStatorVoltageEquationWithDamping) {
    stator_PllProven = 1;
    gsc1_FluxDampingWd = 30.0f;
    gsc1_FluxDampingKd = 0.2f;
    stator_VdFbk = 560.0f;
    stator_VqFbk = 12.0f;
    stator_IdFbk = -800.0f;
    stator_IqFbk = 150.0f;
    gsc_IdFbk = 90.0f;
    // The local copies start from the same values as the globals and are advanced in step with
    // them, so a difference is caught in the run where it first appears.
    float fd = 0.01f, fq = 1.79f, dampInt = 1.7f, dampOut = 0.002f;
    stator_FluxDFbk = fd;
    stator_FluxQFbk = fq;
    gsc1_FluxDampingInt = dampInt;
    gsc_FluxDampingOut = dampOut;
    for (int run = 0; run < 3; ++run) {
        GSC_MotorElectricalModel();
        // The resistive drop is 0.002 × -800 = -1.6 V, so subtracting it raises the driving
        // voltage from 560 to 561.6 V.
        fd = fd + dt1Gsc * (fq * 314.0f + 560.0f - 0.002f * -800.0f);
        // The order matters: the q flux uses the d flux just updated, but the damping output of
        // the previous run.
        fq = (fq - dampOut) + dt1Gsc * (12.0f - 0.002f * 150.0f - fd * 314.0f);
        // The damping integrator is a low-pass that trails the new q flux. The output is the
        // remaining difference times its gain, so a steady flux is no longer damped once the
        // integrator has caught up.
        dampInt = dampInt + (fq - dampInt) * (30.0f * dt1Gsc);
        dampOut = (fq - dampInt) * (dt1Gsc * (0.2f * 314.159f));
        ASSERT_EQ(stator_FluxDFbk, fd) << run;
        ASSERT_EQ(stator_FluxQFbk, fq) << run;
        ASSERT_EQ(gsc1_FluxDampingInt, dampInt) << run;
        ASSERT_EQ(gsc_FluxDampingOut, dampOut) << run;
    }
    // At the starting flux this is (0.01 × 150 + 1.79 × 800) × 1.5 = 2150. Torque multiplies it by
    // the 2 pole pairs, giving about 4300, and power by the stator speed of 314. The rotor current
    // set above does not enter on this path.
    const float e = (fd * 150.0f - fq * -800.0f) * 1.5f;
    EXPECT_EQ(gsc_TorqueCal, 2.0f * e);
    EXPECT_EQ(stator_PowerCal, 314.0f * e);
}

TEST_F(FluxObserver, TorqueErrorFilterRunsOnlyWithTheTorqueLoop) {
    gsc1_TorqueRatRcp = 1.0f / 8000.0f;
    gParam.gsc_TorqueErrT1FilBw = 20.0f;
    gsc_TorqueCmdIn = -6000.0f;
    grid_TorqueComp = 100.0f;
    stator_PllProven = 0;

    // Torque loop not running: 0.
    gsc_TorqueErrT1Fil = 0.5f;
    // The error is formed even with the loop off, while the filter is forced from 0.5 to 0. The
    // next run therefore starts filtering from a known zero.
    GSC_MotorElectricalModel();
    EXPECT_EQ(gsc_TorqueErr, 100.0f + -6000.0f - gsc_TorqueCal);
    EXPECT_EQ(gsc_TorqueErrT1Fil, 0.0f);

    g_TasksInited = 1;
    gsc_Seq_TorqueRequest.DoneBit = 1;
    GSC_MotorElectricalModel();
    // One first-order step from 0: the error is scaled by 1/8000 first, then weighted by period
    // times bandwidth. The products are taken in double and rounded to float once at the end.
    const double k = static_cast<double>(dt1Gsc * 20.0f);
    const float filtered = static_cast<float>(
        0.0 + k * (static_cast<double>(1.0f / 8000.0f) * static_cast<double>(gsc_TorqueErr) - 0.0));
    EXPECT_EQ(gsc_TorqueErrT1Fil, filtered);

    // Back-to-back test mode: the error is still formed, its filter frozen.
    gParam.pump_PumpbackModeEnb = 1;
    // A changed command moves the error by 4000, so a filter that still ran would leave its old
    // value and fail the check below.
    gsc_TorqueCmdIn = -2000.0f;
    GSC_MotorElectricalModel();
    EXPECT_EQ(gsc_TorqueErr, 100.0f + -2000.0f - gsc_TorqueCal);
    EXPECT_EQ(gsc_TorqueErrT1Fil, filtered);
}

// Low-speed torque comes from the rotor d current and the observed flux, reduced by Lm / (Lm + Ls)
// = 0.012 / 0.0124 = 0.968. With 2 pole pairs, 200 A and the factor 1.5 this is about 581 times
// the flux.
TEST_F(FluxObserver, LowSpeedTorqueFromTheObservedFlux) {
    gsc_LowSpeedModeAct = 1;
    gsc_Lm = 0.012f;
    gsc_Ls = 0.0004f;
    gsc_TsEstimate = 0.3f;
    gsc_IdFbk = 200.0f;
    gsc_IqFbk = 400.0f;
    gsc_IqFbkZ = 400.0f;
    // A band of 10 ± 10 has its upper limit at 20, far above the 4.8 V·s that 400 A on 0.012 H
    // settles at, so the flux check stays quiet.
    gParam.gsc_LowSpeedFluxSetpoint = 10.0f;
    gParam.gsc_LowSpeedFluxErrTol = 10.0f;
    // The non-zero start value proves that the low-speed path clears the power and does not merely
    // skip it.
    stator_PowerCal = 5.0f;
    GSC_MotorElectricalModel();
    const float r = 0.012f / (0.012f + 0.0004f);
    EXPECT_EQ(gsc_TorqueCal,
              2.0f * static_cast<float>(static_cast<double>(r) * 1.5 * 200.0f * gsc_LowSpeed_StatorFlux));
    EXPECT_EQ(stator_PowerCal, 0.0f);
    EXPECT_NE(gsc_LowSpeed_StatorFlux, 0.0f);  // the observer ran
}

// ---------------------------------------------------------------------------
// Machine scaling

class ScaleCalc : public FluxObserver {
protected:
    // The base fixture runs first because the scaling tests build on its task periods; the values
    // below then replace or extend its inputs.
    void SetUp() override {
        FluxObserver::SetUp();
        gParam.generator_FreqRat = 50.0f;
        gParam.gsc_LmEstMax = 0.02f;
        gParam.gsc_LmEstMin = 0.005f;
        gParam.gsc_LmAdaptWeight = 0.5f;
        gParam.gsc_LmAdaptFilBw = 2.0f;
        gParam.gsc_LmAdaptFilBwSync = 20.0f;
        gParam.gsc_LSigma = 0.0008f;
        gParam.gsc1_FluxDampingWd = 25.0f;
        gParam.gsc1_FluxDampingKd = 0.3f;
        generator_LsStator = 0.0003f;
        generator_LmNomStator = 0.01f;
        generator_StatorRatioRcp = 0.4f;
        stator_VdFbkT3 = 560.0f;
        stator_IqFbkT3 = -100.0f;
        gsc_IqFbkT3 = 600.0f;
        gsc_LmStatorCalc = 0.011f;
        gsc_IRegEnb = 1;
    }
    // Repeats the inductance estimate before clamping. The voltage is 560 - 314.159 × 0.03 = 550.6
    // V, the magnetising current 0.4 × 600 - 100 = 140 A, and 550.6 / 140 / 314.159 gives 0.0125
    // H.
    static float estimate() {
        const float vm = static_cast<float>(560.0 + 50.0 * 6.28318530718 * static_cast<double>(0.0003f * -100.0f));
        const float im = 0.4f * 600.0f + -100.0f;
        return static_cast<float>(static_cast<double>(std::fabs(vm / im)) / (6.28318530718 * 50.0));
    }
};

TEST_F(ScaleCalc, MagnetisingVoltageCurrentAndTheAdaptationBandwidthInUse) {
    struct Case {
        uint32_t running, syncAdapt;
        float bw;  // 0: unchanged
    };
    // Running takes the slow bandwidth of 2 whether or not synchronising adaptation is on. The
    // fast one of 20 applies only when not running with that adaptation enabled, and with neither
    // the inductance holds.
    for (const Case c : {Case{1, 0, 2.0f}, Case{1, 1, 2.0f}, Case{0, 1, 20.0f}, Case{0, 0, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "running " << c.running << " sync " << c.syncAdapt);
        gsc_Running_DFIG = c.running;
        stator_XmAdaptionEnb = c.syncAdapt;
        // Reset for each case, since the filter would otherwise start from the result of the case
        // before.
        gsc_LmStatorCalc = 0.011f;
        GSC_ScaleCalc_Task3();
        EXPECT_EQ(stator_ImCalc, 0.4f * 600.0f + -100.0f);
        // Half the estimate plus half the nominal value: 0.5 × 0.01252 + 0.5 × 0.01 = 0.01126 H,
        // slightly above the start value of 0.011 H.
        const float target = static_cast<float>(0.5 * static_cast<double>(estimate()) + 0.5 * 0.01f);
        if (c.bw == 0.0f) {
            EXPECT_EQ(gsc_LmStatorCalc, 0.011f);
        } else {
            const double k = static_cast<double>(dt3 * c.bw);
            EXPECT_EQ(gsc_LmStatorCalc, static_cast<float>(0.011f + k * (static_cast<double>(target) - 0.011f)));
        }
        EXPECT_EQ(generator_LmStator, gsc_LmStatorCalc);
    }
}

// In the second case the estimate 0.0125 is cut to 0.004 and then raised to 0.005. With the
// minimum applied first the result would be 0.004, so the table fixes the order of the two limits.
TEST_F(ScaleCalc, EstimateClampsMaximumFirstAndWeightChoosesTheTarget) {
    struct Case {
        float max, min, weight, expectedTarget;
    };
    // The estimate here is about 0.0125 H.
    const Case cases[] = {
        {0.012f, 0.005f, 1.0f, 0.012f},  // above the maximum
        {0.004f, 0.005f, 1.0f, 0.005f},  // a maximum below the minimum leaves the minimum
        {0.02f, 0.018f, 1.0f, 0.018f},   // below the minimum
        {0.02f, 0.005f, 0.0f, 0.01f},    // weight 0: the nominal inductance
    };
    gsc_Running_DFIG = 1;
    gParam.gsc_LmAdaptFilBw = 1e6f;  // gain capped at 1: the target is taken at once
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.max << " " << c.min << " " << c.weight);
        gParam.gsc_LmEstMax = c.max;
        gParam.gsc_LmEstMin = c.min;
        gParam.gsc_LmAdaptWeight = c.weight;
        GSC_ScaleCalc_Task3();
        EXPECT_FLOAT_EQ(gsc_LmStatorCalc, c.expectedTarget);
    }
    // Guards the premise of the table: if the fixture inputs change and the estimate moves, the
    // cases no longer exercise the limits they name.
    EXPECT_NEAR(estimate(), 0.0125f, 0.0005f);
}

// The current loop enable outranks the running state: the inductance drops at once from 0.011 to
// the nominal 0.01 H without filtering. The reciprocals are formed from the new value in the same
// run, for example 1 / 0.0103 = 97.1 for the sum with the leakage.
TEST_F(ScaleCalc, CurrentLoopOffHoldsTheNominalInductanceAndReciprocalsFollow) {
    gsc_IRegEnb = 0;
    gsc_Running_DFIG = 1;
    GSC_ScaleCalc_Task3();
    EXPECT_EQ(gsc_LmStatorCalc, 0.01f);
    EXPECT_EQ(generator_LmStator, 0.01f);
    EXPECT_EQ(stator_LmRcp, 1 / 0.01f);
    EXPECT_EQ(stator1_LsLmSumRcp, 1 / (0.01f + 0.0003f));
    EXPECT_EQ(stator_XmRcp, static_cast<float>(1.0 / (static_cast<double>(0.01f) * (6.28318530718 * 50.0))));
    EXPECT_EQ(generator_LSigmaRotorRcp, 1 / 0.0008f);
    // The flux damping settings are copied from the parameter block here; the observer reads the
    // copies, which is why its own test sets those directly.
    EXPECT_EQ(gsc1_FluxDampingWd, 25.0f);
    EXPECT_EQ(gsc1_FluxDampingKd, 0.3f);
}

// Voltage and magnetising current are both 0, so the estimate would be 0 / 0. Such a result must
// not enter the filter, because a NaN there would persist and spread to the reciprocals.
TEST_F(ScaleCalc, NoVoltageAndNoMagnetisingCurrentLeaveTheInductanceAsItIs) {
    stator_VdFbkT3 = 0.0f;
    stator_IqFbkT3 = 0.0f;
    gsc_IqFbkT3 = 0.0f;
    gsc_Running_DFIG = 1;
    GSC_ScaleCalc_Task3();
    EXPECT_EQ(gsc_LmStatorCalc, 0.011f);
    EXPECT_EQ(stator_LmRcp, 1 / 0.011f);
    EXPECT_TRUE(std::isfinite(stator_XmRcp));
}

// ---------------------------------------------------------------------------
// Low-speed flux observer

class LowSpeedObserver : public ::testing::Test {
protected:
    void SetUp() override {
        measurement::setTaskPeriods();
        gsc_Lm = 0.012f;
        gsc_TsEstimate = 0.3f;
        gParam.gsc_LowSpeedFluxSetpoint = 4.0f;
        gParam.gsc_LowSpeedFluxErrTol = 1.0f;
    }
};

TEST_F(LowSpeedObserver, CurrentModelFluxIsTheBilinearLag) {
    gsc_IqFbkZ = 300.0f;
    gsc_IqFbk = 310.0f;
    gsc_LowSpeed_StatorFlux = 2.0f;
    LowSpeed_FluxObserver();
    // The time constant in steps. Trapezoidal integration averages the old and new current and
    // weights the old flux by (a - 0.5) / (a + 0.5); at constant current the flux settles at Lm ×
    // current.
    const double a = 0.3f / dt1Gsc;
    EXPECT_EQ(gsc_LowSpeed_StatorFlux,
              static_cast<float>((300.0 + 310.0) * (static_cast<double>(0.012f) / (a + 0.5)) / 2 +
                                 ((a - 0.5) / (a + 0.5)) * 2.0));

    // A time constant of half a step gives the previous flux no weight.
    gsc_TsEstimate = 0.5f * dt1Gsc;
    gsc_LowSpeed_StatorFlux = 2.0f;
    // Now a + 0.5 = 1, so the result is 610 × 0.012 / 2 = 3.66 V·s. The delayed current is still
    // expected at 300 A, so the observer must not shift that sample itself.
    LowSpeed_FluxObserver();
    EXPECT_EQ(gsc_LowSpeed_StatorFlux, static_cast<float>((300.0 + 310.0) * static_cast<double>(0.012f) / 1.0 / 2));
}

TEST_F(LowSpeedObserver, FluxSpeedAndAngleFollowTheSlip) {
    gsc_IqFbkZ = gsc_IqFbk = 300.0f;
    gsc_LowSpeed_StatorFlux = 3.6f;  // the steady state of 300 A on 0.012 H
    gsc_IdFbk = 50.0f;
    gsc_OmegaRotor = 20.0f;
    gsc_LowSpeed_FluxAngFbk = 6.28f;
    LowSpeed_FluxObserver();
    // Slip is 0.6 / (0.3 × 3.6) = 0.556 rad/s. It uses the flux updated in this run and is
    // subtracted from the negated rotor speed, giving about -20.56 rad/s.
    const float slip = (50.0f * 0.012f) / (0.3f * gsc_LowSpeed_StatorFlux);
    EXPECT_EQ(gsc_LowSpeed_SlipOmega, slip);
    EXPECT_EQ(gsc_LowSpeed_OmegaRotor, -20.0f - slip);
    // The speed is negative, so the angle runs backwards. Adding two full turns before the modulo
    // keeps its argument positive without changing the angle.
    EXPECT_EQ(gsc_LowSpeed_FluxAngFbk,
              static_cast<float>(math_Modulo2Pi(static_cast<double>((-20.0f - slip) * dt1Gsc + 6.28f) +
                                                12.56637061436)));
    EXPECT_GE(gsc_LowSpeed_FluxAngFbk, 0.0f);
}

TEST_F(LowSpeedObserver, SlipIsClampedAndANotANumberQuotientKeepsTheLastSlip) {
    struct Case {
        float id;
        float previous;
        float expected;
    };
    // Zero flux: +inf, −inf and 0/0 quotients.
    const Case cases[] = {{50.0f, 0.0f, 146.608002f}, {-50.0f, 0.0f, -146.608002f}, {0.0f, 12.5f, 12.5f}};
    // Zero current and zero previous flux keep the divisor at 0. The infinities are cut to the
    // limit; 0 / 0 has no sign or size to clamp, so the previous 12.5 stays and speed and angle
    // remain finite.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        gsc_IqFbkZ = gsc_IqFbk = 0.0f;
        gsc_LowSpeed_StatorFlux = 0.0f;
        gsc_LowSpeed_FluxAngFbk = 1.0f;
        gsc_IdFbk = c.id;
        gsc_LowSpeed_SlipOmega = c.previous;
        gsc_OmegaRotor = 0.0f;
        LowSpeed_FluxObserver();
        EXPECT_EQ(gsc_LowSpeed_SlipOmega, c.expected);
        EXPECT_TRUE(std::isfinite(gsc_LowSpeed_OmegaRotor));
        EXPECT_TRUE(std::isfinite(gsc_LowSpeed_FluxAngFbk));
    }
    EXPECT_EQ(gsc_SlipMax, 146.608002f);
}

TEST_F(LowSpeedObserver, FluxCheckTripsOutsideTheBandWhileRunningAndAboveItAlways) {
    struct Case {
        float flux;
        uint32_t running;
        bool trips;
    };
    // Set-point 4 ± 1 V·s; the flux is held by a zero time-constant input.
    const Case cases[] = {{5.0f, 0, true},  {4.9f, 0, false}, {0.5f, 0, false},
                          {3.0f, 1, true},  {3.1f, 1, false}, {5.0f, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flux << " running " << c.running);
        // Clears the trip of the case before, which would otherwise make a case that expects no
        // trip fail.
        Fault_Reset();
        g_Tsk1FaultCount = 0;
        // a = 0.5: the flux becomes (iq sum) × Lm, here exactly the case's flux.
        gsc_TsEstimate = 0.5f * dt1Gsc;
        gsc_Lm = 1.0f;
        // Two equal samples average to the case value: (5 + 5) × 1 / 1 / 2 = 5, exact in float, so
        // the limits are hit without rounding error.
        gsc_IqFbkZ = gsc_IqFbk = c.flux;
        gsc_Running_LowSpeed = c.running;
        LowSpeed_FluxObserver();
        ASSERT_EQ(gsc_LowSpeed_StatorFlux, c.flux);
        EXPECT_EQ(faultActive(Fault_LowSpeedFluxAbnormal), c.trips);
    }
}

TEST_F(LowSpeedObserver, DiagnosticFluxFromTheMeasuredCurrents) {
    gParam.gsc_LowSpeedFluxMeasEnb = 1;
    // GSC_ScaleCalc_Task3 writes this inductance in the controller; it does not run here, so the
    // test sets it directly.
    generator_LmStator = 0.01f;
    generator_LsStator = 0.0003f;
    generator_StatorRatioRcp = 0.5f;
    g_EncoderPosn = 0.0f;
    // With no stator current the leakage inductance adds nothing, and the flux comes from the
    // rotor current alone.
    stator_Ia = 0.0f;
    stator_Ib = 0.0f;
    // Rotor current along rotor β: a = 0, b = √3/2 × 100 gives β = 100 A.
    gsc_Ia = 0.0f;
    gsc_Ib = 86.60254f;
    LowSpeed_FluxObserver();
    EXPECT_NEAR(gsc_Ibeta_r, 100.0f, 1e-3f);
    EXPECT_NEAR(gsc_Ibeta_s, 50.0f, 1e-3f);
    // Flux Lm × 50 A = 0.5 V·s on stator β, referred back to the rotor: 0.25 V·s at π/2.
    EXPECT_NEAR(gsc_LowSpeed_StatorFluxNew, 0.25f, 1e-5f);
    EXPECT_NEAR(gsc_LowSpeed_FluxAngFbkNew, 1.5707963f, 1e-4f);

    // Along rotor −β the angle is 3π/2; with the encoder at π/2 the stator
    // frame turns the flux back onto the rotor β axis.
    gsc_Ib = -86.60254f;
    LowSpeed_FluxObserver();
    EXPECT_NEAR(gsc_LowSpeed_FluxAngFbkNew, 4.712389f, 1e-4f);
    g_EncoderPosn = 1.5707963f;
    gsc_Ib = 86.60254f;
    LowSpeed_FluxObserver();
    EXPECT_NEAR(gsc_LowSpeed_FluxAngFbkNew, 1.5707963f, 1e-3f);
    // Rotor β turned by the encoder's quarter turn points along stator -α, so the 0.5 V·s appears
    // there with a negative sign while the angle seen from the rotor is still π/2.
    EXPECT_NEAR(StatorFlux_alfa_s, -0.5f, 1e-4f);
}

}  // namespace
