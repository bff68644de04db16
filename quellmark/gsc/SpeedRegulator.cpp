#include "gsc/SpeedRegulator.h"

#include <cmath>

#include "gsc/GSC_Idioms.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

void IMMode_SpeedRegulator() {
    // Measured speed, rpm to rad/s, low-passed.
    Idiom_LowPassBoundedDouble(gsc_IMSpeed, static_cast<double>(gsc_SpeedRpm) * 0.104719751, dt2,
                         gParam.gsc_ImModeSpeedFilBw);

    if (gsc_IRegEnb != 0 && IMMode_SpeedEnb != 0) {
        // A new speed request starts the reference at the present speed.
        if (IMMode_SpeedEnb != IMMode_SpeedEnbZ1) IMMode_SpeedRef = gsc_IMSpeed;
        Idiom_StepToward(IMMode_SpeedRef, gParam.gsc_ImModeSpeedSetpoint, dt2 * gParam.gsc_ImModeSpeedRampRate);

        IMMode_SpeedRegErr = IMMode_SpeedRef - gsc_IMSpeed;
        gsc_IMModeIdCmd = Idiom_ClampedPi(IMMode_SpeedRegInt, IMMode_SpeedRegErr, dt2 * gParam.gsc_ImModeSpeedIntGain,
                                          gParam.gsc_ImModeSpeedPrpGain, gsc_IdMax);

        // Ready once the speed has stayed near the set-point (not the ramped reference).
        Idiom_ReadyDwell(IMMode_SpeedReadyTimer, IMMode_SpeedReady,
                         std::fabs(gParam.gsc_ImModeSpeedSetpoint - gsc_IMSpeed) <= gParam.gsc_ImModeSpeedReadyBand,
                         gParam.gsc_ImModeSpeedReadyTime, dt2);
    } else {
        gsc_IMModeIdCmd = 0;
        IMMode_SpeedRegInt = 0;
        IMMode_SpeedRegErr = 0;
        IMMode_SpeedRef = 0;
        IMMode_SpeedReady = 0;
        IMMode_SpeedReadyTimer = 0;
    }

    IMMode_SpeedEnbZ1 = IMMode_SpeedEnb;
}
