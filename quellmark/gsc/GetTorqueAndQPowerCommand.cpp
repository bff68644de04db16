#include "gsc/GetTorqueAndQPowerCommand.h"

#include <cmath>
#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "gsc/GSC_Idioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Rotor-side sequence state in which the stator contactor closes.
constexpr int32_t kGscSeqStatorClosing = 2;

// Degrees to radians, as the command angle is converted.
constexpr double kDegToRad = 0.017453293;

// A command feature that this converter does not provide: its fault and the
// feature event with the place that asked for it.
void featureNotFinished(uint32_t fault, uint32_t where, bool oneShot) {
    Fault_PushTask2Fault(fault);
    g_eventArg1 = where;
    if (oneShot) {
        PushOneEvent2(Event_FeatureNotFinished, &g_eventArg1, nullptr);
    } else {
        PushEvent2(Event_FeatureNotFinished, &g_eventArg1, nullptr);
    }
}

// External torque command from the selected source, N m (positive = generating).
float torqueCommandFromSource() {
    switch (gParam.cmd_Source) {
    case 1:  // field bus
        if (g_canCmdActivePowerType == 1) return g_canCmdTorque;
        if (g_canCmdActivePowerType == 0) {
            featureNotFinished(Fault_CANOpenFeatureNotFinished, 50, true);
        } else {
            Fault_PushTask1Fault(Fault_WrongCommand);
        }
        return 0.0f;
    case 2:  // simulation inputs
        if (gParam.pump_PumpbackModeEnb != 0) {
            // Back-to-back test: the input is a current command, ramped here.
            Idiom_RampRcp(gsc_PumpbackCurrentCommand, saberSim_TorqueCommand, gsc_TorqueRat * gParam.gsc_TorqueRampRate,
                          dt1Gsc, dt1GscRcp);
            return 0.0f;
        }
        return saberSim_TorqueCommand;
    case 0:  // local
        if (gParam.pump_PumpbackModeEnb != 0) return 0.0f;
        if (gParam.cmd_TorqueAddrEnb == 1) {
            if (gParam.cmd_TorquePtr == nullptr) {
                Fault_PushTask1Fault(Fault_NullAddressSetting);
                return 0.0f;
            }
            const float value = *static_cast<const float*>(gParam.cmd_TorquePtr);
            return gParam.cmd_TorquePuEnb != 0 ? value * gsc_TorqueRat : value;
        }
        if (gParam.cmd_TorqueAddrEnb == 0) {
            featureNotFinished(Fault_FeatureNotFinished, 83, false);
        } else {
            Fault_PushTask1Fault(Fault_WrongCommand);
        }
        return 0.0f;
    default:
        featureNotFinished(Fault_FeatureNotFinished, 92, false);
        return 0.0f;
    }
}

}  // namespace

void GSC_GetTorqueCommand() {
    // Internal convention: negative torque = generating.
    gsc_TorqueCmdSetpoint = -torqueCommandFromSource();

    if (gsc_Running_DFIG == 0 && gsc_Running_LowSpeed == 0) {
        gsc_TorqueCmdIn = 0;
        return;
    }

    // Ramp toward the set-point, N m/s; slower in the recovery after a dip.
    const float rampRate = TorqueLVRTRampLimit_Enb != 0 ? gsc_TorqueRat * gParam.gsc_TorqueLvrtRampRate
                                                        : gsc_TorqueRat * gParam.gsc_TorqueRampRate;
    Idiom_RampRcp(gsc_TorqueCmdIn, gsc_TorqueCmdSetpoint, rampRate, dt1Gsc, dt1GscRcp);

    // Torque limits act on the ramp's own state, without rate limit.
    if (gsc_TorqueCmdIn > gsc_TorqueLimPos) {
        gsc_TorqueCmdIn = gsc_TorqueLimPos;
        gsc_IRegLim.TorqueCmdPosLimBit = 1;
    } else if (gsc_TorqueCmdIn < gsc_TorqueLimNeg) {
        gsc_TorqueCmdIn = gsc_TorqueLimNeg;
        gsc_IRegLim.TorqueCmdNegLimBit = 1;
    } else {
        gsc_IRegLim.TorqueCmdPosLimBit = 0;
        gsc_IRegLim.TorqueCmdNegLimBit = 0;
    }
}

namespace {

// Reactive command type, reactive power (var) and tan(phi) from the selected source.
void reactiveCommandFromSource() {
    switch (gParam.cmd_Source) {
    case 1:  // field bus
        g_CmdReactivePowerType = g_canCmdReactivePowerType;
        command_QPower = g_canCmdQPower;
        command_QPowerTanPhi = static_cast<float>(std::tan(static_cast<double>(g_canCmdPhi) * kDegToRad));
        break;
    case 2:  // simulation: one input, read as var (type 0) or as degrees (type 1)
        g_CmdReactivePowerType = static_cast<uint32_t>(gParam.cmd_QPowerType);
        command_QPower = saberSim_QPowerCommand;
        command_QPowerTanPhi = static_cast<float>(std::tan(static_cast<double>(saberSim_QPowerCommand) * kDegToRad));
        break;
    default:  // local
        if (gParam.cmd_QPowerPtr != nullptr && gParam.cmd_QPhiPtr != nullptr) {
            g_CmdReactivePowerType = static_cast<uint32_t>(gParam.cmd_QPowerType);
            command_QPower = *static_cast<const float*>(gParam.cmd_QPowerPtr);
            const float phi = *static_cast<const float*>(gParam.cmd_QPhiPtr);
            command_QPowerTanPhi = static_cast<float>(std::tan(static_cast<double>(phi) * kDegToRad));
        } else {
            command_QPower = 0;
            command_QPowerTanPhi = 0;
            Fault_PushTask2Fault(Fault_NullAddressSetting);
        }
        break;
    }
}

// Reactive current target g_IqCmdQPower, A, from the command in force.
void reactiveCurrentTarget() {
    if (g_CmdReactivePowerType == 0) {
        // Q = 1.5 V iq at the positive-sequence phase amplitude V.
        const float divisor = lsc_VMagPos <= 200 ? 600.0f : 3 * lsc_VMagPos;
        g_IqCmdQPower = 2 * command_QPower / divisor;
    } else if (g_CmdReactivePowerType == 1) {
        // Power-factor mode: tan(phi) times the active current.
        if (std::fabs(grid_PowerFil) > gParam.grid_PfModePowerMin) {
            g_IdCmdPowerFactor = std::fabs(stator_IdCmdT2 - lsc_IdCmdT2);
            g_IqCmdQPower = g_IdCmdPowerFactor * command_QPowerTanPhi;
        } else {
            g_IqCmdQPower = 0;
        }
    } else {
        Fault_PushTask2Fault(Fault_WrongCommand);
    }
}

// The line side carries the reactive command alone, within what its peak
// current leaves beside its d current.
void lineSideAloneReactiveCommand() {
    LscIdMaxIqLim = gParam.lsc_IRat * 1.41421356237;
    float idMag = std::fabs(lsc_IdFbkT2);
    Idiom_ClampStrict(idMag, LscIdMaxIqLim);
    Ctl_LowPass(lsc_IdFilIqLim, idMag, gParam.gsc_IdFilIqLimBw * dt2);

    // Left-over q current; a d current at the full peak leaves none (the
    // difference of the squares may round below zero there).
    float square = 2 * gParam.lsc_IRat * gParam.lsc_IRat - lsc_IdFilIqLim * lsc_IdFilIqLim;
    if (square < 0) square = 0;
    lsc_IdCmdIqLim = static_cast<float>(std::sqrt(static_cast<double>(square)));

    float target = g_IqCmdQPower;
    const float upper = lsc_IdCmdIqLim - lsc_IqHrmFCal;
    const float lower = -lsc_IdCmdIqLim - lsc_IqHrmFCal;
    if (target > upper) {
        target = upper;
    } else if (target < lower) {
        target = lower;
    }

    const float rampRate = gParam.lsc_IRat * gParam.grid_IqPfRampRate * 1.41421356237;
    Idiom_RampRcp(lsc_IqPf, target, rampRate, dt2, dt2Rcp);
    stator_IqPf = 0;
}

}  // namespace

void GSC_ReactivePowerCommand() {
    if (lsc_Running == 0) {
        lsc_IqPf = 0;
        stator_IqPf = 0;
        command_QPower = 0;
        command_QPowerTanPhi = 0;
        g_IqCmdQPower = 0;
        return;
    }

    reactiveCommandFromSource();
    reactiveCurrentTarget();

    // Split between the stator (rotor-side converter) and the line side.
    if (gsc_Seq_TorqueRequest.RequestBit != 0 && gsc_Running_DFIG != 0) {
        float target = g_IqCmdQPower + gParam.grid_IqCmdOffset + grid_QPowerReg;
        if (stator_IqPfMinLim > target) target = stator_IqPfMinLim;
        if (target > stator_IqPfMaxLim) target = stator_IqPfMaxLim;
        Idiom_RampRcp(grid_IqPf, target, gParam.grid_IqPfRampRate * gParam.stator_ILimLowSpeed, dt2, dt2Rcp);
        stator_IqPf = grid_IqPf * (1.0 - lsc_qpowerduty);
        lsc_IqPf = grid_IqPf * lsc_qpowerduty;
    } else if (gStatorCT_CheckEnb != 0 && gsc_SeqStatus == kGscSeqStatorClosing) {
        // Stator current-transformer check while the contactor closes.
        stator_IqPf = gParam.stator_IqPfCtCheck;
    } else if (gParam.grid_LscQAloneEnb != 0) {
        lineSideAloneReactiveCommand();
    } else {
        lsc_IqPf = 0;
        stator_IqPf = 0;
    }
}
