#include "gsc/GSC_OverLoad.h"

#include <cstdint>

#include "control/ControlEvent.h"
#include "control/ControlFaults.h"
#include "gsc/GSC_RegulatorMath.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Relative excess of a peak current magnitude over an rms rating.
inline float relativeExcess(float iPeak, float iRatRms) {
    return static_cast<float>(iPeak * 0.707106781 / iRatRms - 1.0);
}

// Lower d limit: the mirror of the upper one, not below the minimum.
inline float mirroredNegLimit(float posLim, float minLim) { return -posLim >= minLim ? -posLim : minLim; }

inline float smallerOf(float a, float b) { return a <= b ? a : b; }

// One run of an overload integrator over the relative excess current: held
// within [0, budget], spent (with its state event) at the budget, recovered
// (event cleared) at 0. Returns true in a run in which the budget is spent.
bool integrateOverload(float& integ, uint32_t& spent, float budget, float gain, float excess, uint32_t event,
                       const void* value1, const void* value2) {
    integ = integ + dt3 * gain * excess;
    if (integ >= budget) {
        spent = 1;
        integ = budget;
        PushEvent2(event, value1, value2);
        return true;
    }
    if (integ <= 0.0f) {
        spent = 0;
        integ = 0;
        PopEvent2(event, value1, value2);
    }
    return false;
}

}  // namespace

void OverLoadCalc_Task3() {
    const bool lowVoltageRideThrough = lvrt_Action != 0 || frt_AsymLvrtAct != 0;

    // Rotor overload integrator over the relative excess current, s.
    if (gsc_Running != 0 && gParam.pump_PumpbackModeEnb == 0 && !lowVoltageRideThrough &&
        gParam.gsc_OverLoadEnb != 0) {
        gsc_OverLoadLim = (gParam.gsc_OverLoadRatio - 1.0f) * gParam.gsc_OverLoadTime;
        gsc_OverLoadRegErr = relativeExcess(gsc_IMag, gParam.gsc_IRat);
        integrateOverload(gsc_OverLoadRegInt, gsc_OverLoad, gsc_OverLoadLim, gParam.gsc_OverLoadIntGain,
                          gsc_OverLoadRegErr, Event_GSC_OverLoad, &gsc_SpeedRpmT3, &gsc_IMag);
    } else {
        gsc_OverLoadRegInt = 0;
        gsc_OverLoad = 0;
    }

    // Rotor d limits: the overload allowance until the budget is spent.
    if (gsc_OverLoad == 0 && gParam.gsc_OverLoadEnb != 0) {
        gsc_IdPosLim = gsc_PowerDipPosLim * gParam.gsc_OverLoadRatio;
        gsc_IdNegLim = gsc_PowerDipNegLim * gParam.gsc_OverLoadRatio;
    } else {
        gsc_IdPosLim = gsc_PowerDipPosLim;
        gsc_IdNegLim = gsc_PowerDipNegLim;
    }

    // Line-side overload integrator; a spent budget trips the converter.
    if (lsc_Running != 0 && gParam.pump_PumpbackModeEnb == 0 && !lowVoltageRideThrough &&
        gParam.lsc_OverLoadEnb != 0) {
        lsc_OverLoadRegErr = relativeExcess(lsc_IMag, gParam.lsc_IRat);
        if (lsc_OverLoadRegErr > gParam.lsc_OverLoadHighErr) {
            lsc_OverLoadLim = (gParam.lsc_OverLoadFactor - 1.0f) * gParam.lsc_OverLoadTimeHigh;
        } else {
            lsc_OverLoadLim = (gParam.lsc_OverLoadFactorLow - 1.0f) * gParam.lsc_OverLoadTimeLow;
        }
        if (integrateOverload(lsc_OverLoadRegInt, lsc_OverLoad, lsc_OverLoadLim, gParam.lsc_OverLoadIntGain,
                              lsc_OverLoadRegErr, Event_LSC_OverLoad, &lsc_VdcFbk, &lsc_IMag))
            Fault_PushTask2Fault(Fault_LSC_OverloadTrip);
    } else {
        lsc_OverLoadRegInt = 0;
        lsc_OverLoad = 0;
    }

    // Line-side current limits, A peak: fixed d limits and the q limit from the
    // circle beside the d current; during ride-through (or with the line-side
    // overload off) the reduced d limit of the low-voltage support, and in a
    // high-voltage ride-through full q and the circle for d.
    const bool rideThroughLimits =
        lowVoltageRideThrough || hvrt_Action != 0 || asymHvrt_Action != 0 || gParam.lsc_OverLoadEnb == 0;
    if (rideThroughLimits && gParam.lsc_LvrtIqSupportEnb != 0 && LSC_LVRT_IqSupportAct != 0) {
        const double supportLim = 1.41421356237 * gParam.lsc_IRat * gParam.lsc_FrtIdLimRatio;
        lsc_IdPosLim = gParam.lsc_IdMax <= supportLim ? gParam.lsc_IdMax : static_cast<float>(supportLim);
        lsc_IdNegLim = mirroredNegLimit(lsc_IdPosLim, gParam.lsc_IdMin);
    } else {
        lsc_IdPosLim = gParam.lsc_IdMax;
        lsc_IdNegLim = gParam.lsc_IdMin;
    }
    lsc_IqLimTmp = smallerOf(gParam.lsc_IqMax, GSC_CircleRest(gParam.lsc_IdMax, lsc_IdFbkT2));
    lsc_IqLim = lsc_IqLimTmp;

    if (hvrt_Action != 0 || asymHvrt_Action != 0) {
        lsc_IqLim = gParam.lsc_HvrtIqLimRatio * gParam.lsc_IqMax;
        lsc_IqLimTmp = GSC_CircleRest(gParam.lsc_IdMax, lsc_IqFbkT2);
        lsc_IdPosLim = smallerOf(gParam.lsc_IdMax, lsc_IqLimTmp);
        lsc_IdNegLim = mirroredNegLimit(lsc_IdPosLim, gParam.lsc_IdMin);
    }
}
