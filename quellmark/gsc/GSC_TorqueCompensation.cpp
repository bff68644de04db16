/*
 * Derives a slow torque correction from the gap between commanded torque and torque estimated from
 * grid power, plus a reactive-power trim, so delivered power follows the command. Control nests:
 * the compensation runs the torque estimate, which first runs the meter check, so one call of the
 * outermost per Task3 is enough; calling an inner one as well would advance the averaging window
 * twice. The meter check averages the converter's own values and sets the ready flags, which then
 * decide whether the estimate and the compensation use the meter or the converter's own power
 * measurement.
 */
#include "gsc/GSC_TorqueCompensation.h"

#include <cmath>
#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "gsc/GSC_Idioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Agreement of a meter value with the converter's own window average: ready
// after P[972] of agreement within P[983]; P[972] of disagreement raises the
// fault, and again after every further P[972]. Timers advance by one window.
void meterPlausibility(bool enabled, float meterValue, float ownAverage, uint32_t& ready, float& readyTimer,
                       float& abnormalTimer, uint32_t fault) {
    // Disabling drops ready at once but leaves both timers as they stand, so a later enable
    // continues from them.
    if (!enabled) {
        ready = 0;
        return;
    }
    if (std::fabs(meterValue - ownAverage) < gParam.umg_FbkAgreeBand) {
        abnormalTimer = 0;
        if (readyTimer < gParam.umg_FbkReadyTime) {
            readyTimer += gParam.umg_UpdatePeriod;
        } else {
            // The timer is tested before it is advanced: with a period of 1 s and a ready time of
            // 3 s, windows 1 to 3 fill it and the fourth agreeing window sets ready. One
            // disagreeing window starts this over.
            ready = 1;
            Fault_PopTask3Fault(fault);
        }
    } else {
        readyTimer = 0;
        ready = 0;
        if (abnormalTimer < gParam.umg_FbkReadyTime) {
            abnormalTimer += gParam.umg_UpdatePeriod;
        } else {
            Fault_PushTask3Fault(fault);
            abnormalTimer = 0;
        }
    }
}

}  // namespace

void UMGFbk_Check_Task3() {
    // Averaging window of P[973].
    if (g_UMGFbkUpdateTimer < gParam.umg_UpdatePeriod) {
        g_UMGFbkUpdateTimer += dt3;
        gsc_TorqueCmdIn_sum1s += gsc_TorqueCmdInT3;
        grid_PowerFil_sum1s += grid_PowerFil;
        grid_QPowerFil_sum1s += grid_QPowerFil;
        g_IqCmdQPowerSum1s += g_IqCmdQPower;
        return;
    }
    // The timer holds N * dt3 after N samples, so dt3 * sum / timer is sum / N. The call that
    // closes a window adds no sample of its own. The period must be above 0, or the divisor would
    // be 0.
    gsc_TorqueCmdIn_Average1s = dt3 * gsc_TorqueCmdIn_sum1s / g_UMGFbkUpdateTimer;
    grid_PowerFil_Average1s = dt3 * grid_PowerFil_sum1s / g_UMGFbkUpdateTimer;
    grid_QPowerFil_Average1s = dt3 * grid_QPowerFil_sum1s / g_UMGFbkUpdateTimer;
    g_IqCmdQPowerAvg = dt3 * g_IqCmdQPowerSum1s / g_UMGFbkUpdateTimer;
    gsc_TorqueCmdIn_sum1s = 0;
    grid_PowerFil_sum1s = 0;
    grid_QPowerFil_sum1s = 0;
    g_IqCmdQPowerSum1s = 0;
    g_UMGFbkUpdateTimer = 0;

    // Meter alive: its raw process data must change between windows.
    if (gsc_Running_DFIG == 0) {
        g_UMGStatusOK = 0;
    } else if (UMG_CANopenRPDORawData == UMG_CANopenRPDORawDataPre) {
        // Until the timeout is used up, unchanged data leaves the status at its last value, so a
        // few identical windows do not drop a working meter.
        if (g_UMGStatusTimer < gParam.umg_StatusTimeout) {
            g_UMGStatusTimer += gParam.umg_UpdatePeriod;
        } else {
            g_UMGStatusOK = 0;
            PushEvent1(g_canCmdumgStatus != 0 ? Event_V_PLCVerNotMatch : Event_V_PLCDetectUMGErr,
                       &grid_UMGActivePowerFbk);
        }
    } else {
        g_UMGStatusTimer = 0;
        g_UMGStatusOK = 1;
        if (g_UMGStatusOKPre == 0) {
            PopEvent1(Event_V_PLCVerNotMatch, &grid_UMGActivePowerFbk);
            PopEvent1(Event_V_PLCDetectUMGErr, &grid_UMGActivePowerFbk);
        }
    }

    meterPlausibility(g_UMGStatusOK != 0 && gParam.umg_QPowerFbkEnb != 0 && g_canCmdumgStatus != 0 &&
                          gsc_Running_DFIG != 0,
                      grid_UMGQPowerFbk, grid_QPowerFil_Average1s, g_UMGQpowerFbkReady, g_UMGQpowerFbkReadyTimer,
                      UMGReactivePowerRampAbnormalTimer, Fault_UMGReactivePowerRampAbnormal);

    // Reactive-power trim from the meter, integrated once per window.
    if (g_UMGStatusOK != 0 && gParam.umg_QPowerFbkEnb != 0 && g_UMGQpowerFbkReady != 0) {
        // Current amplitude from reactive power is 2Q / (3V): 750 kvar at 500 V gives 1000 A. The
        // floor of 1350, that is 3 * 450 V, keeps a collapsed grid voltage from inflating the
        // result.
        const float divisor = lsc_VMagPos <= 450 ? 1350.0f : 3 * lsc_VMagPos;
        g_IqFbkQPower = 2 * grid_UMGQPowerFbk / divisor;
        grid_QPowerRegErr = g_IqCmdQPowerAvg - g_IqFbkQPower;
        grid_QPowerReg = Idiom_ClampedPi(grid_QPowerRegInt, grid_QPowerRegErr,
                                         gParam.umg_QPowerRegIntGain * gParam.umg_UpdatePeriod,
                                         gParam.umg_QPowerRegPrpGain, gParam.umg_QPowerRegMax);
    } else {
        grid_QPowerRegErr = 0;
        grid_QPowerRegInt = 0;
        grid_QPowerReg = 0;
    }

    // Saved only after the recovery test above has compared old and new status; earlier, the
    // events would never be cleared.
    g_UMGStatusOKPre = g_UMGStatusOK;
    UMG_CANopenRPDORawDataPre = UMG_CANopenRPDORawData;

    meterPlausibility(g_UMGStatusOK != 0 && gParam.umg_ActivePowerFbkEnb != 0 && g_canCmdumgStatus != 0 &&
                          gsc_Running_DFIG != 0,
                      grid_UMGActivePowerFbk, grid_PowerFil_Average1s, g_UMGFbkReady, g_UMGFbkReadyTimer,
                      UMGActivePowerRampAbnormalTimer, Fault_UMGActivePowerRampAbnormal);
}

void Torque_Calculation_Task3() {
    UMGFbk_Check_Task3();

    // Auxiliary load of the turbine, W.
    const float fans = io_FanOnCmd != 0 ? gParam.load_FanPower : 0.0f;
    const bool cabinetOn = io_ProductVersion != 0 ? io_CabinetFanOnCmd != 0 : io_MainContactor_Fbk != 0;
    const float cabinet = cabinetOn ? gParam.load_CabinetPower : 0.0f;
    TurbineLoad_PowerLoss = fans + cabinet + gParam.load_PowerBase;

    // When neither mode is ready to run, the torque estimates keep their last values; the load
    // power above is still refreshed.
    if (g_RunReadyGen_DFIG == 0 && g_RunReadyGen_LowSpeed == 0) return;

    // Power to torque, (N m)/W; below 1 rpm as at 1 rpm.
    const float perWatt =
        gsc_SpeedRpmT3 >= 1 ? static_cast<float>(9.549296586 / static_cast<double>(gsc_SpeedRpmT3)) : 9.549296f;
    // Generated power counts as negative torque: 1.5 MW at 1500 rpm gives about -9549 N m. The
    // auxiliary load is added only to the meter reading.
    if (g_UMGFbkReady != 0) {
        grid_TorqueEstimate = -(TurbineLoad_PowerLoss + grid_UMGActivePowerFbk) * perWatt;
    } else {
        grid_TorqueEstimate = -grid_PowerT3 * perWatt;
    }
    grid_PowerLossTorque = Grid_PowerLoss * perWatt;
    grid_ElecTorqueEstimate = grid_TorqueEstimate - grid_PowerLossTorque;
    if (gParam.grid_TorqueEstLossCompEnb != 0) grid_TorqueEstimate = grid_ElecTorqueEstimate;
}

void Grid_TorqueCompensation_Task3() {
    Torque_Calculation_Task3();

    // The DFIG copy of the integrator is not cleared here, so the meter path resumes from its
    // learned value after a dip or stop.
    if (gsc_Running == 0 || !(gsc_SpeedRpmT3 > 0) || gParam.pump_PumpbackModeEnb != 0 || lvrt_Action != 0 ||
        frt_AsymLvrtAct != 0 || gParam.gsc_MotorModeEnb != 0 ||
        (hvrt_Action != 0 && gParam.grid_TorqueCompHvrtOff != 0)) {
        grid_TorqueCompRegErr = 0;
        grid_TorqueCompRegInt = 0;
        UMGCompErrorGain = 0;
        grid_TorqueComp = 0;
        return;
    }

    // Ready must have held in the previous run too, so a change of path passes once through the
    // last branch, which clears the shared integrator.
    if (gParam.umg_ActivePowerFbkEnb != 0 && g_UMGFbkReady != 0 && g_UMGFbkReadyPre != 0) {
        // Meter path: relative correction of the torque command.
        grid_TorqueCompRegErr = gsc_TorqueCmdIn_Average1s - grid_TorqueEstimate;
        const float errorMag = std::fabs(grid_TorqueCompRegErr);
        // Hysteresis on the error: with a 10000 N m command, a band of 0.05 and a limit of 0.1, an
        // error below 500 enables, one above 1000 disables, and between them the state holds. The
        // disabling test runs last and wins if both are true.
        if (std::fabs(gsc_TorqueCmdInT3 * gParam.umg_TorqueCompEnbBand) > errorMag) {
            g_UMGCompEnb = 1;
            PopEvent2(Event_V_TorqueCompOverLim, &gsc_TorqueCmdInT3, &grid_TorqueCompRegErr);
        }
        if (errorMag > std::fabs(gsc_TorqueCmdInT3 * gParam.umg_TorqueCompLimPu)) {
            g_UMGCompEnb = 0;
            PushEvent2(Event_V_TorqueCompOverLim, &gsc_TorqueCmdInT3, &grid_TorqueCompRegErr);
        }
        if (g_UMGCompEnb != 0) {
            // In DFIG operation the integrator is reloaded from its own copy and stored back after
            // clamping, which lets it survive the resets of the shared one.
            if (gsc_Running_DFIG != 0) grid_TorqueCompRegInt = grid_TorqueCompRegInt_DFIG;
            grid_TorqueCompRegInt += dt3 * gParam.umg_TorqueCompIntGain * grid_TorqueCompRegErr;
            Idiom_ClampGeLe(grid_TorqueCompRegInt, gParam.umg_TorqueCompLimPu);
            if (gsc_Running_DFIG != 0) grid_TorqueCompRegInt_DFIG = grid_TorqueCompRegInt;
            UMGCompErrorGain = grid_TorqueCompRegErr * gParam.umg_TorqueCompPrpGain + grid_TorqueCompRegInt;
            Idiom_ClampGeLe(UMGCompErrorGain, gParam.umg_TorqueCompLimPu);
        }
        // With loss compensation enabled the estimate already contains the loss torque;
        // subtracting it here again would count it twice.
        const float lossTorque = gParam.grid_TorqueEstLossCompEnb != 0 ? 0.0f : grid_PowerLossTorque;
        // Example without loss torque: command -10000, estimate -9800, error -200; a gain output
        // of -0.02 gives -200 N m, which deepens the command toward the missing torque.
        grid_TorqueComp = -UMGCompErrorGain * gsc_TorqueCmdInT3 - lossTorque;
    } else if (gParam.grid_TorqueCompEnb != 0 && g_UMGFbkReady == 0 && g_UMGFbkReadyPre == 0) {
        // Own measurement: slow PI on the torque error.
        grid_TorqueCompRegErr = gsc_TorqueCmdInT3 - grid_TorqueEstimate;
        grid_TorqueCompRegInt += dt3 * gParam.grid_TorqueCompIntGain * grid_TorqueCompRegErr;
        Idiom_ClampGeLe(grid_TorqueCompRegInt, gParam.grid_TorqueCompLim);
        grid_TorqueComp = grid_TorqueCompRegErr * gParam.grid_TorqueCompPrpGain + grid_TorqueCompRegInt;
    } else {
        // Transition between the paths, or both disabled.
        grid_TorqueCompRegErr = 0;
        // The integrator is a fraction of the command on the meter path but a torque on the other,
        // so its value must not cross over. The compensation itself keeps its last value here.
        grid_TorqueCompRegInt = 0;
    }

    g_UMGFbkReadyPre = g_UMGFbkReady;
    Idiom_ClampGeLe(grid_TorqueComp, gParam.grid_TorqueCompLim);
}
