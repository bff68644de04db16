#include "lsc/GridControl_PreControl.h"

#include "params/ParamBlock.h"
#include "state/StateVars.h"

void GridControl_PreControl() {
    // Every state of the current and DC-link regulators at zero, so that the
    // current loop starts from rest.
    lsc_VRegIdInt = 0;
    lsc_IdCmd0 = 0;
    lsc_VRegErr = 0;
    lsc_VRegRef = 0;
    lsc_IRegD = 0;
    lsc_IRegQ = 0;
    lsc_IdFfMeld = 0;
    lsc_IdRegIdInt = 0;
    lsc_IdRegSpill = 0;
    lsc_UdLimOut = 0;
    lsc_IdSpillTot = 0;
    lsc_IqRegIqInt = 0;
    lsc_IdRegVOut = 0;
    lsc_IqRegVOut = 0;
    lsc_IdRegRes = 0;
    lsc_IqRegResQ = 0;
    lsc_IdRegDc = 0;
    lsc_IqRegDc = 0;
    lsc1_IdCmdZ1 = 0;
    lsc1_IdCmdZ2 = 0;
    lsc_IqCmd0 = 0;
    lsc1_IqCmdZ1 = 0;
    lsc1_IqCmdZ2 = 0;
    lsc_IdCmdZ = 0;
    lsc_IqCmdZ = 0;
    lsc_IdRegZErr = 0;
    lsc_IqRegZErr = 0;
    lsc_IqRegVFf = 0;
    lsc_IqRegV2Ff = 0;
    lsc_IqPowerFactorCmd = 0;

    // Time the line-side PWM has been enabled, held at the ramp time, s.
    if (lsc_PwmEnb != 0) {
        raise_timer = raise_timer + dt1Lsc;
        if (raise_timer >= gParam.lsc_StartLeadTime) raise_timer = gParam.lsc_StartLeadTime;
    } else {
        raise_timer = 0;
    }

    // Ramp the d voltage command from 0 to P[146] over P[838]; a ramp time that
    // is not positive means the ramp is already complete.
    if (gParam.lsc_StartLeadTime > 0) {
        lsc_UdCmd = raise_timer * gParam.lsc_PreCtrlUdCmd / gParam.lsc_StartLeadTime;
    } else {
        lsc_UdCmd = lsc_PwmEnb != 0 ? gParam.lsc_PreCtrlUdCmd : 0.0f;
    }
    lsc_UqCmd = 0;

    Bits_SetWord(lsc_IRegLim, Bits_Word(lsc_IRegLim) & ~0x3FFu);

    // The DC-link regulator will ramp from the present voltage.
    lsc_VRegRef = lsc_VdcReg;

    lsc_Hrm2Vd = 0;
    lsc_Hrm2Vq = 0;
}
