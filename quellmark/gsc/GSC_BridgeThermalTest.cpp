#include "gsc/GSC_BridgeThermalTest.h"

#include <cstdint>

#include "control/ControlFaults.h"
#include "control/DqTransformation.h"
#include "gsc/GSC_Transformation.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// x ramped toward target at no more than rate per second over one rotor-side
// Task1 period; the rate limit tests the upper bound first.
static inline float rampToward(float x, float target, float rate) {
    float r = (target - x) * dt1GscRcp;
    if (r > rate)
        r = rate;
    else if (-rate > r)
        r = -rate;
    return x + dt1Gsc * r;
}

// The same ramp toward a target given in double, the distance formed in double.
static inline float rampTowardPrecise(float x, double target, float rate) {
    double r = (target - static_cast<double>(x)) * static_cast<double>(dt1GscRcp);
    if (r > static_cast<double>(rate))
        r = rate;
    else if (-static_cast<double>(rate) > r)
        r = -rate;
    return static_cast<float>(static_cast<double>(x) + static_cast<double>(dt1Gsc) * r);
}

// A line rms voltage as phase peak, V.
static inline double linePeakFromRms(float vllRms) {
    return static_cast<double>(vllRms) / 1.73205080757 * 1.41421356237;
}

// x clamped to ±limit, upper bound first, strict tests.
static inline float clampSymmetric(float x, float limit) {
    if (x > limit) x = limit;
    if (x < -limit) x = -limit;
    return x;
}

// A regulator value clamped to ±limit (strict tests, upper bound first); each
// clamp raises the rotor current regulator saturation alarm.
static inline void clampWithAlarm(float& x, float limit) {
    if (x > limit) {
        x = limit;
        Fault_PushTask2Fault(Fault_RotorCurrentRegulatorSatAlarm);
    }
    if (x < -limit) {
        x = -limit;
        Fault_PushTask2Fault(Fault_RotorCurrentRegulatorSatAlarm);
    }
}

// One PI regulator of the voltage-source test: integrator and output clamped
// to ±limit, each clamp raising the saturation alarm.
static inline void voltageSourcePi(float error, float& integ, float& out, float intGain, float prpGain, float limit) {
    integ += dt1Gsc * intGain * error;
    clampWithAlarm(integ, limit);
    out = error * prpGain + integ;
    clampWithAlarm(out, limit);
}

// A voltage command clamped to the modulation limit, at or beyond it included.
static inline float clampModulationInclusive(float u) {
    const float lim = gParam.gsc_ModulationIndexLim;
    if (u >= lim) u = lim;
    if (u <= -lim) u = -lim;
    return u;
}

void VoltageSource_Controller() {
    // Ramped frequency jump and per-run phase advance.
    FrequencyJumpOmega = rampToward(FrequencyJumpOmega, gParam.test_VsFreqJump, gParam.test_VsFreqJumpRate);
    PhaseJumpOmega = rampToward(PhaseJumpOmega, gParam.test_VsPhaseJump, gParam.test_VsPhaseJumpRate);

    // Test angle, control angle, command angle and stator voltage angle, rad.
    gsc_BridgeThermalTest_AngElecCmd = static_cast<float>(math_Modulo2Pi(
        (FrequencyJumpOmega + gParam.test_OmegaElec) * dt1Gsc + PhaseJumpOmega + gsc_BridgeThermalTest_AngElecCmd));
    gsc_AngElecFbk = gsc_BridgeThermalTest_AngElecCmd;
    gsc_AngElecCmd = static_cast<float>(math_Modulo2Pi(gParam.test_OmegaElec * dt1Gsc + gsc_AngElecFbk));
    stator_AngElecCmd = static_cast<float>(math_Modulo2Pi(gsc_AngElecCmd + gParam.grid_MvAngleOffset));

    gSinCos_SinCos(stator_SinCosFbk, stator_AngElecCmd);
    math_Transformation_Ll2Dq(stator_SinCosFbk, stator_VdFbk, stator_VqFbk, stator_Vab, stator_Vbc);

    // Voltage jump: one per rising edge of the switch; ramped in, held, ramped out.
    VoltageJumpEnb = static_cast<uint32_t>(gParam.VoltageJumpEnb);
    if (VoltageJumpEnbZ == 0 && VoltageJumpEnb != 0) {
        FRT_VoltageJumpEnb = 1;
        Stator_VoltageJumpRef = static_cast<float>(linePeakFromRms(gParam.test_VsVoltJump));
    }
    VoltageJumpEnbZ = VoltageJumpEnb;
    Stator_VoltageJumpSetPoint = rampToward(Stator_VoltageJumpSetPoint, Stator_VoltageJumpRef, gParam.test_VsVoltJumpRate);
    if (static_cast<double>(Stator_VoltageJumpSetPoint) > linePeakFromRms(gParam.test_VsVoltJump) - 1.0 &&
        FRT_VoltageJumpEnb == 1) {
        if (gParam.test_VsVoltJumpTime > VoltageJumpTimer) {
            VoltageJumpTimer += dt1Gsc;
        } else {
            Stator_VoltageJumpRef = 0;
            VoltageJumpTimer = 0;
            FRT_VoltageJumpEnb = 0;
        }
    }

    // Stator voltage set-point, V phase peak.
    Stator_VoltageSetPoint =
        rampTowardPrecise(Stator_VoltageSetPoint, linePeakFromRms(gParam.test_VsVllRef), gParam.test_VoltageRampRate);

    // Stator d voltage into the rotor d current, A.
    Stator_VdRegErr = Stator_VoltageJumpSetPoint + Stator_VoltageSetPoint - stator_VdFbk;
    voltageSourcePi(Stator_VdRegErr, Stator_VdRegInt, Stator_VdReg, gParam.stator_VRegIntGain,
                    gParam.stator_VRegPrpGain, gParam.gsc_IRat);
    gsc_IdCmdZ = Stator_VdReg;
    gsc_IdRegErr = gsc_IdCmdZ - gsc_IdFbk;
    voltageSourcePi(gsc_IdRegErr, gsc_IdRegInt, gsc_IdReg, gParam.gsc_IdRegIntGain, gParam.gsc_IdRegPrpGain,
                    gParam.gsc_IdRegMax);

    // Stator q voltage to zero through the rotor q current.
    Stator_VqRegErr = 0 - stator_VqFbk;
    voltageSourcePi(Stator_VqRegErr, Stator_VqRegInt, Stator_VqReg, gParam.stator_VRegIntGain,
                    gParam.stator_VRegPrpGain, gParam.gsc_IRat);
    gsc_IqCmdZ = Stator_VqReg;
    gsc_IqRegErr = gsc_IqCmdZ - gsc_IqFbk;
    voltageSourcePi(gsc_IqRegErr, gsc_IqRegInt, gsc_IqReg, gParam.gsc_IqRegIntGain, gParam.gsc_IqRegPrpGain,
                    gParam.gsc_IqRegMax);

    // Rotor-referred stator voltage feed-forward plus leakage decoupling, modulation units.
    gsc_UdCmd = clampModulationInclusive(static_cast<float>(
        static_cast<double>((Stator_VoltageSetPoint / gParam.generator_StatorRatio + gsc_IdReg -
                             gsc_IqFbk * gParam.gsc_LLeakTot * gParam.test_OmegaElec) *
                            lsc_VdcFbkRcp) *
        1.73205080757));
    gsc_UqCmd = clampModulationInclusive(static_cast<float>(
        static_cast<double>((gsc_IdFbk * gParam.gsc_LLeakTot * gParam.test_OmegaElec + gsc_IqReg) * lsc_VdcFbkRcp) *
        1.73205080757));
}

// DC test positions 60° apart, as float angles and as the values the test
// angle is compared with (in float for position 0, in double for the others).
static constexpr float kDcPositionAngle[6] = {0.0f, 1.0471976f, 2.0943952f, 3.1415927f, 4.1887903f, 5.2359877f};
static constexpr double kDcPositionCompare[6] = {0.0, 1.0471975511966667, 2.0943951023933334,
                                                 3.14159265359, 4.188790204786667, 5.235987755983333};

// Index of the DC position for the test time t with step time s, or -1 once
// all six have passed (or t fits no band).
static int dcPositionIndex(float t, float s) {
    if (t < s) return 0;
    for (int k = 1; k < 6; ++k)
        if (static_cast<float>(k) * s <= t && t < static_cast<float>(k + 1) * s) return k;
    return -1;
}

// Moves the test angle one 1 rad/s step toward DC position k, or onto it.
static void moveTowardPosition(int k) {
    const float last = gsc_BridgeThermalTest_AngElecCmd_last;
    float& angle = gsc_BridgeThermalTest_AngElecCmd;
    bool above, below;
    if (k == 0) {
        above = last > kDcPositionAngle[0] && angle > kDcPositionAngle[0];
        below = last < kDcPositionAngle[0] && angle < kDcPositionAngle[0];
    } else {
        const double target = kDcPositionCompare[k];
        above = static_cast<double>(last) > target && static_cast<double>(angle) > target;
        below = static_cast<double>(last) < target && static_cast<double>(angle) < target;
    }
    if (above)
        angle -= dt1Gsc;
    else if (below)
        angle += dt1Gsc;
    else
        angle = kDcPositionAngle[k];
}

// One PI regulator of the thermal test: integrator clamped to ±limit, output unclamped.
static inline void thermalTestPi(float error, float& integ, float& out, float intGain, float prpGain, float limit) {
    integ = clampSymmetric(integ + dt1Gsc * intGain * error, limit);
    out = error * prpGain + integ;
}

// A test voltage command clamped to the modulation limit, lower bound first.
static inline float clampModulation(float u) {
    const float lim = gParam.gsc_ModulationIndexLim;
    if (u < -lim) u = -lim;
    if (u > lim) u = lim;
    return u;
}

void ThermalTest_Controller() {
    const int32_t mode = gParam.test_ThermalMode;

    if (mode != 2) gsc_BridgeThermalTest_AngElecCmd += dt1Gsc * gParam.test_OmegaElec;
    gsc_BridgeThermalTest_AngElecCmd = static_cast<float>(math_Modulo2Pi(gsc_BridgeThermalTest_AngElecCmd));
    gsc_AngElecCmd = gsc_BridgeThermalTest_AngElecCmd;

    // Stepped DC current: six positions, each held for the step time.
    if (mode != 2) {
        gsc_BridgeThermalTestTimer = 0;
        Fault_PopTask2Fault(Fault_GSC_BridgeThermal_DCcurrentTestComplete);
    } else if (gsc_Seq_ThermalTestRequest.RequestBit != 0 && gsc_PwmEnb == 1) {
        gsc_BridgeThermalTestTimer += dt1Gsc;
        const int k = dcPositionIndex(gsc_BridgeThermalTestTimer, gParam.test_ThermalDcStepTime);
        if (k < 0)
            Fault_PushTask2Fault(Fault_GSC_BridgeThermal_DCcurrentTestComplete);
        else
            moveTowardPosition(k);
    } else {
        gsc_BridgeThermal_DCcurrentTestTime = gsc_BridgeThermalTestTimer;
        gsc_BridgeThermalTestTimer = 0;
    }

    if (mode == 0) {
        // Open-loop voltage on the d axis, modulation units.
        gsc_BridgeThermalTest_Ucmd = clampSymmetric(
            rampToward(gsc_BridgeThermalTest_Ucmd, gParam.test_ThermalUcmd, gParam.test_VoltageRampRate),
            gParam.test_ThermalUcmdLim);
        gsc_UdCmd = gsc_BridgeThermalTest_Ucmd;
        gsc_UqCmd = 0;
    } else if (mode == 1 || mode == 2) {
        // Closed-loop current in the test frame: d at the test current, q at 0.
        gSinCos_SinCos(gsc_SinCosFbk, gsc_AngElecCmd);
        math_Transformation_Phase2Dq(gsc_SinCosFbk, gsc_IdFbk, gsc_IqFbk, gsc_Ia, gsc_Ib);
        gsc_BridgeThermalTest_Icmd = clampSymmetric(
            rampToward(gsc_BridgeThermalTest_Icmd, gParam.test_ThermalIcmd, gParam.test_ThermalIcmdRampRate),
            gParam.test_ThermalIcmdMax);
        gsc_IdRegErr_test = gsc_BridgeThermalTest_Icmd - gsc_IdFbk;
        thermalTestPi(gsc_IdRegErr_test, gsc_IdRegInt_test, gsc_IdReg_test, gParam.test_ThermalIdIntGain,
                      gParam.test_ThermalIdPrpGain, gParam.test_ThermalIdRegMax);
        gsc_IqRegErr_test = 0 - gsc_IqFbk;
        thermalTestPi(gsc_IqRegErr_test, gsc_IqRegInt_test, gsc_IqReg_test, gParam.test_ThermalIqIntGain,
                      gParam.test_ThermalIqPrpGain, gParam.test_ThermalIqRegMax);
        gsc_UdCmd_test =
            clampModulation(static_cast<float>(static_cast<double>(lsc_VdcFbkRcp * gsc_IdReg_test) * 1.73205080757));
        gsc_UqCmd_test =
            clampModulation(static_cast<float>(static_cast<double>(lsc_VdcFbkRcp * gsc_IqReg_test) * 1.73205080757));
        gsc_UdCmd = gsc_UdCmd_test;
        gsc_UqCmd = gsc_UqCmd_test;
    }

    gsc_BridgeThermalTest_AngElecCmd_last = gsc_BridgeThermalTest_AngElecCmd;
}

void GSC_BridgeThermalTest_Task1() {
    const bool requested = gsc_Seq_ThermalTestRequest.RequestBit != 0 &&
                           (gParam.cmd_Source == 0 || saberSim_SimMode != 0) && gParam.test_BridgeThermalEnb != 0;
    if (gParam.test_BridgeThermalForce != 0 || requested) {
        gsc_PwmEnb = 1;
        gsc_Seq_ThermalTestRequest.ActiveBit = 1;
        if (gParam.test_VoltageSourceSel != 0)
            VoltageSource_Controller();
        else
            ThermalTest_Controller();
        GSC_Dq2Abc();
    } else {
        // No test: rotor PWM off, test commands and regulator states cleared.
        gsc_Seq_ThermalTestRequest.ActiveBit = 0;
        gsc_PwmEnb = 0;
        gsc_BridgeThermalTest_Ucmd = 0;
        gsc_BridgeThermalTest_AngElecCmd = 0;
        gsc_UdCmd = 0;
        gsc_UqCmd = 0;
        gsc_IdRegErr_test = 0;
        gsc_IdRegInt_test = 0;
        gsc_IqRegErr_test = 0;
        gsc_IqRegInt_test = 0;
        gsc_BridgeThermalTest_Icmd = 0;
        gsc_BridgeThermal_DCcurrentTestTime = gsc_BridgeThermalTestTimer;
        gsc_BridgeThermalTestTimer = 0;
    }
}
