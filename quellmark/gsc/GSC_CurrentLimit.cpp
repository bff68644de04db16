/*
 * Works out how much rotor, stator and line-side current is available at the present speed, and
 * from that the bounds of the stator q current. Filtered speed sets a rotor magnitude limit, the
 * filtered d current is taken out of that circle to leave the rotor q limit, and the rotor, stator
 * and line-side remainders are then combined into the power-factor bounds. Each stage reads
 * globals written just before it, so the order of the blocks matters. Filters, ramp and flags
 * carry over from run to run and advance by dt3. The low-speed routine writes fixed values to part
 * of the same outputs instead.
 */
#include "gsc/GSC_CurrentLimit.h"

#include <cmath>

#include "control/ControlEvent.h"
#include "gsc/GSC_RegulatorMath.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

// Peak value of an rms current, A.
inline float peakOf(float rms) { return static_cast<float>(rms * 1.41421356237); }

// Linear from y0 at x0 to y1 at x1.
inline float interpolate(float n, float x0, float y0, float x1, float y1) {
    return (n - x0) * (y1 - y0) / (x1 - x0) + y0;
}

// Line-side q-current reserve beside its d current, A.
inline float lineSideIqReserve() {
    // Twice the square of an rms value is the square of its peak: a base of 100 A rms gives 20000
    // A^2, and a d current of 100 A leaves sqrt(10000) = 100 A. The sign of the base is lost here;
    // the caller tests it separately.
    const double base2 = 2.0 * gParam.lsc_IqReserveBase * gParam.lsc_IqReserveBase;
    const double e = base2 - static_cast<double>(lsc_IdFbkT3 * lsc_IdFbkT3);
    return e > 0.0 ? static_cast<float>(std::sqrt(e)) : 0.0f;
}

// The rotor current circle beside the filtered d current, A; nothing is left
// when less than 1000 A^2 remain.
inline float rotorCircleRest(float limit) {
    float w = limit * limit - gsc_IdFilIqLim * gsc_IdFilIqLim;
    // Also catches a negative remainder, so the root is never taken of one. The result is
    // therefore either 0 or at least about 31.6 A.
    if (w < 1000.0f) w = 0;
    return static_cast<float>(std::sqrt(static_cast<double>(w)));
}

// Release of the near-synchronous limitation: back to the circle value of the
// magnitude limit, ramped while recovering.
void releaseSyncSpeedIqLimit() {
    gsc_SyncSpeedIqLimEnb = 0;
    // The flag is set while the limitation reduces gsc_IqMax, and makes the way back a ramp. Once
    // the ramp meets the circle value, or that value falls below it, the flag is cleared and later
    // calls follow the circle directly.
    if (gsc_SyncSpeedIqLimDeadbandEnb != 0) {
        gsc_IqMaxTemp = rotorCircleRest(gsc_IMagMax);
        if (gsc_IqMax < gsc_IqMaxTemp) gsc_IqMax = gsc_IqMax + gParam.gsc_SyncIqMaxRampRate * dt3;
        if (gsc_IqMax >= gsc_IqMaxTemp) {
            gsc_IqMax = gsc_IqMaxTemp;
            gsc_SyncSpeedIqLimDeadbandEnb = 0;
        }
    } else {
        gsc_IqMax = rotorCircleRest(gsc_IMagMax);
    }
}

}  // namespace

void GSC_CaculateCurrentLimit_Task3() {
    // Peak values.
    const float a = peakOf(gParam.gsc_ILimLowSpeed);
    const float b = peakOf(gParam.gsc_ILimHighSpeed);
    const float c = peakOf(gParam.stator_ILimLowSpeed);
    const float e = peakOf(gParam.stator_ILimHighSpeed);
    const float iMax = peakOf(gParam.gsc_IMax);
    const float v[6] = {peakOf(gParam.gsc_SyncILimVal1), peakOf(gParam.gsc_SyncILimVal2),
                        peakOf(gParam.gsc_SyncILimVal3), peakOf(gParam.gsc_SyncILimVal4),
                        peakOf(gParam.gsc_SyncILimVal5), peakOf(gParam.gsc_SyncILimVal6)};
    const float statorClamp = peakOf(gParam.stator_IdClamp);
    const bool rideThrough = lvrt_Action != 0 || frt_AsymLvrtAct != 0 || hvrt_Action != 0 || asymHvrt_Action != 0;
    // Outside ride-through the clamp is 0.9 of the high-speed peak limit, so at that limit a fully
    // clamped d current still leaves sqrt(1 - 0.81) = 0.44 of it for q.
    const float dClamp = rideThrough ? peakOf(gParam.gsc_IdClampFrt)
                                     : static_cast<float>(gParam.gsc_ILimHighSpeed * 1.41421356237 * 0.9);

    // Filtered generator speed, rpm.
    const float kSpeed = Ctl_BoundedGain(gParam.gsc_SpeedFilIqLimBw, dt3);
    // The factor converts rad/s to rpm: 100 rad/s is about 955 rpm.
    g_SpeedFilIqLim = static_cast<float>(g_SpeedFilIqLim + kSpeed * (gsc_SpeedFbkT3 * 9.549296586 - g_SpeedFilIqLim));
    const float n = g_SpeedFilIqLim;

    // Filtered, clamped rotor d current.
    float id = gsc_IdFbkT3;
    GSC_ClampSymmetric(id, dClamp);
    const float k2 = Ctl_BoundedGain(gParam.gsc_IdFilIqLimBw, dt3);
    gsc_IdFilIqLim = gsc_IdFilIqLim + (id - gsc_IdFilIqLim) * k2;

    // Line side's share of the reactive current, falling with speed.
    const float shareSlope = -gParam.grid_LscQShareMax / (gParam.gsc_ILimSpeedHighRpm - gParam.grid_LscQShareRpm);
    // Stays 0, and so does the share, unless both converters run and grid_IqPf is above 10.
    float voltFactor = 0;
    if (grid_IqPf > 10.0f && lsc_Running != 0 && gsc_Running != 0) {
        voltFactor = grid_VMagPosPuT2 * gParam.grid_LscQShareVoltGain + gParam.grid_LscQShareVoltOffset;
    }
    if (voltFactor > 1.0f) {
        voltFactor = 1;
    } else if (voltFactor < 0.0f) {
        voltFactor = 0;
    }
    // Full share at grid_LscQShareRpm, none at the upper breakpoint: with a maximum of 0.3 between
    // 1000 and 1800 rpm, 1400 rpm gives 0.15 before the voltage factor. The cap is applied after
    // that factor, since below the first speed the line rises past the maximum.
    float share = ((n - gParam.grid_LscQShareRpm) * shareSlope + gParam.grid_LscQShareMax) * voltFactor;
    if (share >= gParam.grid_LscQShareMax) share = gParam.grid_LscQShareMax;
    // Negative, or not a number (share speed equal to the upper speed
    // breakpoint): no share.
    if (!(share >= 0.0f)) share = 0;
    if (share > 1.0f) share = 1;
    lsc_qpowerduty = share;

    // Rotor current limit over speed between the two breakpoints.
    float x =
        (n - gParam.gsc_ILimSpeedLowRpm) * (b - a) / (gParam.gsc_ILimSpeedHighRpm - gParam.gsc_ILimSpeedLowRpm) + a;
    // Beyond the breakpoints the line is held at its end values. The last branch is reached only
    // when the low-speed limit itself is negative.
    if (x > b) {
        x = b;
    } else if (x < a) {
        x = a;
    } else if (x < 0.0f) {
        x = 0;
    }

    // Six-point curve around synchronous speed, derated by the fan-inlet temperature.
    const float r[6] = {gParam.gsc_SyncILimRpm1, gParam.gsc_SyncILimRpm2, gParam.gsc_SyncILimRpm3,
                        gParam.gsc_SyncILimRpm4, gParam.gsc_SyncILimRpm5, gParam.gsc_SyncILimRpm6};
    float syncLim;
    // Each interpolation is entered only with n above its left point and not above its right one,
    // so its divisor is positive. Between points 3 and 4 the curve is flat at v[2]; v[3] only
    // starts the next segment, so a different v[3] makes a step there.
    if (n <= r[0]) {
        syncLim = v[0];
    } else if (n <= r[1]) {
        syncLim = interpolate(n, r[0], v[0], r[1], v[1]);
    } else if (n <= r[2]) {
        syncLim = interpolate(n, r[1], v[1], r[2], v[2]);
    } else if (n <= r[3]) {
        syncLim = v[2];
    } else if (n <= r[4]) {
        syncLim = interpolate(n, r[3], v[3], r[4], v[4]);
    } else if (n <= r[5]) {
        syncLim = interpolate(n, r[4], v[4], r[5], v[5]);
    } else {
        syncLim = v[5];
    }
    if (syncLim > v[5]) {
        syncLim = v[5];
    } else if (syncLim < 0.0f) {
        syncLim = 0;
    }
    // Equals 1 at the derating temperature. With a slope of 0.02, 10 degrees more gives 0.8 and 10
    // degrees less 1.2, which the configured maximum then caps.
    float derate = 1.0f - (TempObse_COV_FANIN_NTCFill - gParam.gsc_SyncILimDerateTemp) * gParam.gsc_SyncILimDerateSlope;
    if (derate > gParam.gsc_SyncILimDerateMax) {
        derate = gParam.gsc_SyncILimDerateMax;
    } else if (derate < 0.0f) {
        derate = 0;
    }
    RotorSyncILim = syncLim * derate;
    RotorSyncILimN = gParam.gsc_SyncILimCurveEnb != 0 ? RotorSyncILim : v[5];

    gsc_IMagMax = x <= RotorSyncILimN ? x : RotorSyncILimN;
    if (gsc_IMagMax > iMax) gsc_IMagMax = iMax;

    // Near-synchronous threshold (rms current, A): trapezoid over speed.
    const float s1 = gParam.gsc_SyncIqLimRpm1, s2 = gParam.gsc_SyncIqLimRpm2;
    const float s3 = gParam.gsc_SyncIqLimRpm3, s4 = gParam.gsc_SyncIqLimRpm4;
    const float outer = gParam.gsc_SyncIqLimOuter, inner = gParam.gsc_SyncIqLimInner;
    // With 500 A at s1 = 1400 rpm and 300 A at s2 = 1450 rpm, 1425 rpm gives 400 A.
    if (s1 <= n && n <= s2) {
        RotorSyncIqLim = interpolate(n, s1, outer, s2, inner);
    } else if (s2 <= n && n <= s3) {
        RotorSyncIqLim = inner;
    } else if (s3 <= n && n <= s4) {
        RotorSyncIqLim = interpolate(n, s3, inner, s4, outer);
    } else {
        RotorSyncIqLim = inner;
    }

    // Rotor q-current limit with the near-synchronous limitation.
    if (gParam.gsc_SyncIqLimEnb == 0) {
        gsc_SyncSpeedIqLimEnb = 0;
        gsc_IqMax = rotorCircleRest(gsc_IMagMax);
    } else if (s1 <= n && n <= s4) {
        // Hysteresis: between the threshold less gsc_SyncIqLimHyst and the threshold neither
        // branch runs, so the flag and gsc_IqMax keep their last values. The speed margin outside
        // s1 to s4 holds them in the same way.
        if (gsc_IRmsFil >= RotorSyncIqLim) {
            gsc_SyncSpeedIqLimEnb = 1;
            float reduced = x <= RotorSyncILim ? x : RotorSyncILim;
            if (reduced > iMax) reduced = iMax;
            // The ramp goes all the way down: a positive circle value is
            // replaced by 0.
            gsc_IqMaxTemp = rotorCircleRest(reduced);
            if (gsc_IqMaxTemp > 0.0f) gsc_IqMaxTemp = 0;
            // One step per run: 1000 A/s with a dt3 of 0.01 s would take off 10 A.
            if (gsc_IqMax > gsc_IqMaxTemp) gsc_IqMax = gsc_IqMax - gParam.gsc_SyncIqMaxRampRate * dt3;
            if (gsc_IqMax <= 0.0f) gsc_IqMax = 0;
            gsc_SyncSpeedIqLimDeadbandEnb = 1;
        } else if (gsc_IRmsFil <= RotorSyncIqLim - gParam.gsc_SyncIqLimHyst) {
            releaseSyncSpeedIqLimit();
        }
    } else if (n < s1 - gParam.gsc_SyncIqLimSpeedMargin || n > s4 + gParam.gsc_SyncIqLimSpeedMargin) {
        releaseSyncSpeedIqLimit();
    }

    // Events are raised on the edges of the flag only, so the previous value must be updated after
    // both comparisons.
    if (gsc_SyncSpeedIqLimEnbZ == 0.0f && gsc_SyncSpeedIqLimEnb == 1) {
        PushOneEvent2(Event_Gsc_SyncSpeedIqLimEnbOn, &gsc_IqMax, &g_SpeedFilIqLim);
    } else if (gsc_SyncSpeedIqLimEnbZ == 1.0f && gsc_SyncSpeedIqLimEnb == 0) {
        PopOneEvent2(Event_Gsc_SyncSpeedIqLimEnbOn, &gsc_IqMax, &g_SpeedFilIqLim);
    }
    gsc_SyncSpeedIqLimEnbZ = static_cast<float>(gsc_SyncSpeedIqLimEnb);

    // Stator current limit over speed and the q current it leaves.
    float isd = stator_IdFbkT3;
    GSC_ClampSymmetric(isd, statorClamp);
    stator_IdFilIqLim = stator_IdFilIqLim + (isd - stator_IdFilIqLim) * k2;
    stator1_IlimSlope = (e - c) / (gParam.gsc_ILimSpeedHighRpm - gParam.gsc_ILimSpeedLowRpm);
    // Unlike the rotor limit, this line is not held at its low-speed value: below the lower
    // breakpoint it runs on along the slope, with 0 as the floor.
    stator_IMagMax = (n - gParam.gsc_ILimSpeedLowRpm) * stator1_IlimSlope + c;
    if (stator_IMagMax > e) {
        stator_IMagMax = e;
    } else if (stator_IMagMax < 0.0f) {
        stator_IMagMax = 0;
    }
    const float statorIqRest = GSC_CircleRest(stator_IMagMax, stator_IdFilIqLim);

    const float k3 = Ctl_BoundedGain(gParam.stator_IqMagnetizFilBw, dt3);
    Ctl_LowPassDouble(stator_IqMagnetiz, stator_IqMagnEstT3, k3);

    // Reactive current spilling between the rotor and the line side.
    stator_IqSpilPos = generator_StatorRatioRcp * gsc_IqMax;
    stator_IqMaxMin = stator_IqMagnetiz - stator_IqSpilPos;
    // The larger value wins. With 300 A magnetizing and 200 A from the rotor the first is 100 A;
    // if the stator circle leaves 400 A, the maximum is 400 A and the negative spill 300 - 400 =
    // -100 A. When the first value wins, the difference is just the positive spill and is cut to
    // 0.
    stator_IqMax = stator_IqMaxMin >= statorIqRest ? stator_IqMaxMin : statorIqRest;
    stator_IqSpilNeg = stator_IqMagnetiz - stator_IqMax;
    if (stator_IqSpilNeg > 0.0f) stator_IqSpilNeg = 0;

    // Line-side reactive reserves.
    lsc_IqReserve = lineSideIqReserve();
    // A negative base switches the reserves off; they decay to 0 through the filter instead of
    // jumping.
    if (gParam.lsc_IqReserveBase < 0.0f) {
        Ctl_LowPassDouble(lsc_IqResPos, 0.0f, k2);
        Ctl_LowPassDouble(lsc_IqResNeg, 0.0f, k2);
    } else if (lsc_Running != 0) {
        lsc_IqResPos = lsc_IqResPos + (lsc_IqReserve - lsc_IqHrmFCalT3 - lsc_IqResPos) * k2;
        float negTarget = -lsc_IqReserve - lsc_IqHrmFCalT3;
        if (negTarget > 0.0f) negTarget = 0;
        Ctl_LowPassDouble(lsc_IqResNeg, negTarget, k2);
    } else {
        // With the line side stopped the values are set without filtering, and the filters above
        // continue from them once it runs. A capacitor current of 60 A and a reserve of 200 A give
        // 260 A and -140 A.
        const float capacitorCurrent = lsc_VPhaseMag * gParam.grid_OmegaRat * lsc_CFilter;  // A
        lsc_IqResPos = capacitorCurrent + lsc_IqReserve;
        lsc_IqResNeg = capacitorCurrent - lsc_IqReserve;
        if (lsc_IqResNeg > 0.0f) lsc_IqResNeg = 0;
    }

    // Bounds of the stator q current from the power-factor command.
    stator_IqPfMaxLim = lsc_IqResPos + stator_IqSpilPos - stator_IqMagnEstT3;
    stator_IqPfMinLim = lsc_IqResNeg - stator_IqMax;
}

// Leaves the filters, the limitation flags and the ramp state untouched, so
// GSC_CaculateCurrentLimit_Task3 resumes from their last values. Both power-factor bounds become
// 0, while the line-side reserve is still computed from the measured d current.
void GSC_LowSpeedCurrentLimit_Task3() {
    gsc_IMagMax = peakOf(gParam.gsc_IMax);
    gsc_IqMax = peakOf(gParam.gsc_IdClampFrt);
    lsc_IqReserve = lineSideIqReserve();
    stator_IqSpilPos = 0;
    stator_IqSpilNeg = 0;
    stator_IqPfMaxLim = 0;
    stator_IqPfMinLim = 0;
}
