#include "gsc/GSC_CurrentRegulator.h"

#include <cstdint>

#include "control/BandPass.h"
#include "control/NumericConvert.h"
#include "gsc/GSC_RegulatorMath.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Clamp to +-limit by two separate strict tests.
inline void clampEach(float& x, float limit) {
    if (x > limit) x = limit;
    if (x < -limit) x = -limit;
}

// Mean of the count newest delay-line samples (previous runs only), summed
// newest first; count is 2 to 5.
inline float delayLineMean(int32_t count, float z, float z1, float z2, float z3, float z4) {
    float sum = z + z1;
    if (count >= 3) sum = sum + z2;
    if (count >= 4) sum = sum + z3;
    if (count >= 5) sum = sum + z4;
    return sum / static_cast<float>(count);
}

// Integrates the error pair (ed, eq) rotated by +phi, clamps the integrators
// to +-intMax, applies the complex gain (gainD - j gainQ), rotates back by -phi
// and scales. c, s: cos phi, sin phi.
inline void rotatedIntegrator(float ed, float eq, float c, float s, float& rotD, float& rotQ, float& intD, float& intQ,
                              float intMax, float gainD, float gainQ, float scale, float& outD, float& outQ) {
    rotD = ed * c - eq * s;
    rotQ = eq * c + ed * s;
    intD = intD + rotD * dt1Gsc;
    clampEach(intD, intMax);
    intQ = intQ + rotQ * dt1Gsc;
    clampEach(intQ, intMax);
    const float a = gainD * intD + gainQ * intQ;
    const float b = gainD * intQ - gainQ * intD;
    outD = scale * (a * c + b * s);
    outQ = scale * (b * c - a * s);
}

}  // namespace

void GSC_CurrentRegulator() {
    // Feedback of both axes: negative-sequence compensation outside pumpback
    // mode; in pumpback mode optionally the mean of the previous samples.
    float idFbk, iqFbk;
    if (gParam.pump_PumpbackModeEnb == 0) {
        idFbk = gsc_IdFbk - gsc_IdFbkComp;
        iqFbk = gsc_IqFbk - gsc_IqFbkComp;
    } else {
        const int32_t n = gParam.gsc_PumpbackIFbkAvgLen;
        if (n >= 2 && n <= 5) {
            idFbk = delayLineMean(n, gsc_IdFbkZ, gsc_IdFbkZ1, gsc_IdFbkZ2, gsc_IdFbkZ3, gsc_IdFbkZ4);
            iqFbk = delayLineMean(n, gsc_IqFbkZ, gsc_IqFbkZ1, gsc_IqFbkZ2, gsc_IqFbkZ3, gsc_IqFbkZ4);
        } else {
            idFbk = gsc_IdFbk;
            iqFbk = gsc_IqFbk;
        }
    }

    // d axis: integral path on the delayed command, proportional path on the
    // newer one.
    gsc_IdRegErr = gsc_IdCmdZ - idFbk;
    gsc_IdRegInt = gsc_IdRegInt + dt1Gsc * gParam.gsc_IdRegIntGain * gsc_IdRegErr;
    GSC_ClampSymmetric(gsc_IdRegInt, gParam.gsc_IdRegMax);
    gsc_IdReg2Fil = gParam.gsc_IdRegPrpGain * (gsc1_IdCmdP - idFbk) + gsc_IdRegInt;

    // q command delay line; the integral path takes the mean of the two
    // previous commands.
    gsc1_IqCmd3 = gsc1_IqCmd2;
    gsc1_IqCmd2 = gsc1_IqCmd1;
    gsc1_IqCmd1 = gsc_IqCmd0;
    gsc_IqCmdZ = 0.5f * (gsc1_IqCmd3 + gsc1_IqCmd2);

    // q axis; during angle alignment the integrator is also held in a narrow band.
    gsc_IqRegErr = gsc_IqCmdZ - iqFbk;
    gsc1_IqRegPrp = gParam.gsc_IqRegPrpGain * (gsc1_IqCmd1 - iqFbk);
    gsc_IqRegInt = gsc_IqRegInt + dt1Gsc * gParam.gsc_IqRegIntGain * gsc_IqRegErr;
    if (gsc_IqRegInt > gParam.gsc_IqRegMax) {
        gsc_IqRegInt = gParam.gsc_IqRegMax;
    } else if (gsc_IqRegInt < -gParam.gsc_IqRegMax) {
        gsc_IqRegInt = -gParam.gsc_IqRegMax;
    } else if (g_SeqGenContrlBits.AngleAlignBit != 0) {
        GSC_ClampSymmetric(gsc_IqRegInt, gParam.gsc_IqRegIntSyncLim);
    }
    gsc_IqReg2Fil = gsc_IqRegInt + gsc1_IqRegPrp;

    // Band-stop at the asymmetric-HVRT frequency (100 Hz by default).
    if (asymHvrt_Action != 0 && gParam.gsc_AsymHvrtNotchEnb != 0) {
        BandPassFilter(gsc_IdReg2FilBPF, gsc_IdReg2FilBPFZ1, gsc_IdReg2FilBPFZ2, gsc_IdReg2Fil, gsc_IdReg2FilZ1,
                       gsc_IdReg2FilZ2, gParam.gsc_AsymHvrtNotchZeta, gParam.gsc_AsymHvrtNotchOmega, dt1Gsc);
        BandPassFilter(gsc_IqReg2FilBPF, gsc_IqReg2FilBPFZ1, gsc_IqReg2FilBPFZ2, gsc_IqReg2Fil, gsc_IqReg2FilZ1,
                       gsc_IqReg2FilZ2, gParam.gsc_AsymHvrtNotchZeta, gParam.gsc_AsymHvrtNotchOmega, dt1Gsc);
        gsc_IdRegAsymFil = gsc_IdReg2Fil - gsc_IdReg2FilBPF;
        gsc_IqRegAsymFil = gsc_IqReg2Fil - gsc_IqReg2FilBPF;
    } else {
        gsc_IdReg2FilBPF = 0;
        gsc_IqReg2FilBPF = 0;
        gsc_IdRegAsymFil = gsc_IdReg2Fil;
        gsc_IqRegAsymFil = gsc_IqReg2Fil;
    }
    gsc_IdReg = gsc_IdRegAsymFil;
    gsc_IqReg = gsc_IqRegAsymFil;

    // The negative-sequence and stator-frame DC regulators live only while
    // the stator contactor is closed.
    if (gStatorContactor_Closed == 0) {
        gsc_IdRes2 = 0;
        gsc_IqRes2 = 0;
        gsc_IdRegRes = 0;
        gsc_IqRegRes = 0;
        gsc1_IdRegResOut = 0;
        gsc1_IqRegResOut = 0;
        gsc_IdDc = 0;
        gsc_IqDc = 0;
        gsc_IdRegDc = 0;
        gsc_IqRegDc = 0;
        gsc1_IdRegDcOut = 0;
        gsc1_IqRegDcOut = 0;
        return;
    }

    const float s = static_cast<float>(stator_SinCosFbk.Sin);
    const float c = static_cast<float>(stator_SinCosFbk.Cos);
    const float cos2 = 2.0f * c * c - 1.0f;
    const float sin2 = 2.0f * s * c;

    // Negative-sequence regulator: the error in the frame turning at -2 x the
    // stator angle, output in modulation units.
    rotatedIntegrator(gsc_IdRegErr, gsc_IqRegErr, cos2, sin2, gsc_IdRes2, gsc_IqRes2, gsc_IdRegRes, gsc_IqRegRes,
                      gParam.gsc_IRegResIntMax, gParam.gsc_IRegResGainD, gParam.gsc_IRegResGainQ,
                      gParam.gsc_IRegResOutScale, gsc1_IdRegResOut, gsc1_IqRegResOut);

    // Stator-frame DC regulator: the same in the frame of the stator angle.
    rotatedIntegrator(gsc_IdRegErr, gsc_IqRegErr, c, s, gsc_IdDc, gsc_IqDc, gsc_IdRegDc, gsc_IqRegDc,
                      gParam.gsc_IRegDcIntMax, gParam.gsc_IRegDcGainD, gParam.gsc_IRegDcGainQ,
                      gParam.gsc_IRegDcOutScale, gsc1_IdRegDcOut, gsc1_IqRegDcOut);
}

void GSC_OverCurrentRetry() {
    // The power stage's over-current word, while the retry is enabled outside
    // the simulation.
    if (gParam.pwm_IgbtOverCurrentRetryEnb != 0 && saberSim_SimMode == 0 && g_TasksInited != 0) {
        gsc_faultPhaseABC = static_cast<int32_t>(g_FpgaRocFaults);
    } else {
        gsc_faultPhaseABC = 0;
    }

    // Net over-current time, s.
    if (gsc_faultPhaseABC != 0) {
        gsc_IgbtOverCurrentRetryTime = gsc_IgbtOverCurrentRetryTime + dt1Gsc;
    } else {
        gsc_IgbtOverCurrentRetryTime = gsc_IgbtOverCurrentRetryTime - dt1Gsc;
    }

    if (gsc_IgbtOverCurrentRetryTime <= 0.0f) {
        gsc_IgbtOverCurrentRetryTime = 0;
        gsc_IgbtOverCurrentRetryTimeout = 0;
    } else if (gsc_IgbtOverCurrentRetryTime >= gParam.pwm_IgbtOverCurrentRetryTimeMax) {
        gsc_IgbtOverCurrentRetryTime = gParam.pwm_IgbtOverCurrentRetryTimeMax;
        gsc_IgbtOverCurrentRetryTimeout = 1;
    }
}

void GSC_PreControl_Task1() {
    Bits_SetWord(gsc_IRegLim, 0u);

    gsc_UcCmd = 0;
    gsc_UbCmd = 0;
    gsc_UaCmd = 0;
    gsc_TorqueCal = 0;
    gsc_TorqueCmdIn = 0;
    gsc_ITorqueCmd = 0;
    gsc_TorqueErr = 0;

    const bool thermalTest = gsc_Seq_ThermalTestRequest.ActiveBit != 0;
    if (gsc_Seq_StateBits.IdleBit != 0 && !thermalTest) {
        gsc_IdFbk = 0;
        gsc_IqFbk = 0;
    }

    // Regulator, command and feed-forward states, unless the bridge thermal
    // test drives them.
    if (!thermalTest) {
        gsc_IdCmd0 = 0;
        gsc_IdCmd1 = 0;
        gsc_IdCmd2 = 0;
        gsc_IdCmd3 = 0;
        gsc_IdCmdZ = 0;
        gsc1_IqCmd1 = 0;
        gsc1_IqCmd2 = 0;
        gsc1_IqCmd3 = 0;
        gsc_IqCmdZ = 0;
        stator_IdComp = 0;
        gsc_IdComp = 0;
        stator_IdCmd = 0;
        stator_IqCmd = 0;
        stator_IdRegOut = 0;
        stator_IqRegOut = 0;
        stator_VRegOut = 0;
        gsc1_IqFil = 0;
        gsc_IdRegInt = 0;
        gsc_IqRegErr = 0;
        gsc_IqRegInt = 0;
        gsc1_IqRegPrp = 0;
        gsc_UdCmd = 0;
        gsc_UqCmd = 0;
        gsc_UCmd2Fil = 0;
        gsc_IdReg = 0;
        gsc_IqReg = 0;
        gsc_VdCmd = 0;
        gsc_VdFfCmd = 0;
        gsc_VdFlux = 0;
        gsc_VdImpls = 0;
        gsc_VqCmd = 0;
        gsc_VqFfCmd = 0;
        Stator_VdRegErr = 0;
        Stator_VdRegInt = 0;
        Stator_VdReg = 0;
        Stator_VqRegErr = 0;
        Stator_VqRegInt = 0;
        Stator_VqReg = 0;
        Stator_VoltageSetPoint = 0;
        stator_AngElecCmd = 0;
    }

    // Leakage-flux and feed-forward histories and the flux damping.
    gsc_FluxLeakageCmd = 0;
    gsc1_FluxLeakageCmdZ = 0;
    gsc_VdFfZ0 = 0;
    gsc1_VdFfZ1 = 0;
    gsc1_VdFfZ2 = 0;
    gsc_VqFfZ0 = 0;
    gsc1_VqFfZ1 = 0;
    gsc1_VqFfZ2 = 0;
    gsc1_FluxDampingInt = 0;
    gsc_FluxDampingOut = 0;

    // Speed keeps being computed while idle, through the same filter as with
    // the loop on.
    gsc_OmegaRotor = static_cast<float>(gParam.generator_PolePairs) * gsc_Speed;
    gsc_OmegaElecFf = 0;
    gsc_OmegaElec = 0;
    gsc_AngElecFbk = 0;
    gsc_AngElecCmd = 0;
    if (gParam.gsc_SpeedFilBw != 0.0f) {
        const float k = gParam.gsc_SpeedFilBw * dt1Gsc;
        gsc1_SpeedElecCal = static_cast<float>(gsc_OmegaRotor * k + (1.0 - k) * gsc1_SpeedElecCal);
    } else {
        gsc1_SpeedElecCal = gsc_OmegaRotor;
    }
    gsc_SpeedFbk = generator_PolePairRcp * gsc1_SpeedElecCal;

    if (gStatorContactor_Closed == 0) {
        stator_FluxDFbk = 0;
        stator_FluxQFbk = 0;
    }

    // Low-speed observer and synchronisation over-current filter.
    gsc_LowSpeed_OmegaRotor = 0;
    gsc_LowSpeed_FluxAngFbk = 0;
    gsc_LowSpeed_SlipOmega = 0;
    gsc_LowSpeed_StatorFluxNew = 0;
    gsc_LowSpeed_FluxAngFbkNew = 0;
    gsc_ISynFil = 0;

    // Task2 samples per grid period of the zero-sequence DFT; 0 without a
    // grid frequency.
    const float samplePeriodAngle = dt2 * lsc_PllOmega;  // rad per Task2
    if (samplePeriodAngle == 0.0f) {
        Grid_V0nAveDFT.SamplesPerPeriod = 0;
    } else {
        Grid_V0nAveDFT.SamplesPerPeriod = Util_TruncToUint32Low(6.28318530718 / samplePeriodAngle);
    }
}

void GSC_PreControl_Task2() {
    gsc_IqCmd = 0;
    gsc_IqCmd0 = 0;
    gsc_WeakenFluxInt = 0;
    gsc_ModulationIndexFil = 0;
    gsc1_IdFil = 0;
    gsc1_IqFil = 0;
}
