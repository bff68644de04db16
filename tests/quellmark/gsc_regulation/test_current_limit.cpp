// Task3 speed-dependent current limits: the six-point near-synchronous
// curve with temperature derating, the magnitude and q limits, the
// near-synchronous limitation, the line-side share and reserves.
#include <cmath>
#include <cstdint>

#include "RegulationFixture.h"
#include "control/EventCodes.h"
#include "gsc/GSC_CurrentLimit.h"

namespace {

float peak(float rms) { return static_cast<float>(rms * 1.41421356237); }

class CurrentLimit : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        // Filters hold their preset values; the speed is set directly, rpm.
        gParam.gsc_SpeedFilIqLimBw = 0;
        gParam.gsc_IdFilIqLimBw = 0;
        gParam.stator_IqMagnetizFilBw = 0;
        gParam.gsc_IMax = 1000.0f;
        gParam.gsc_SyncIqLimEnb = 0;
        gParam.gsc_SyncIqLimRpm1 = 1467.0f;
        gParam.gsc_SyncIqLimRpm2 = 1470.0f;
        gParam.gsc_SyncIqLimRpm3 = 1530.0f;
        gParam.gsc_SyncIqLimRpm4 = 1535.0f;
        gParam.gsc_SyncIqLimOuter = 436.0f;
        gParam.gsc_SyncIqLimInner = 407.0f;
        TempObse_COV_FANIN_NTCFill = 40.0f;
    }
    void runAt(float rpm) {
        g_SpeedFilIqLim = rpm;
        GSC_CaculateCurrentLimit_Task3();
    }
};

TEST_F(CurrentLimit, SixPointCurve) {
    struct Case {
        float rpm, expected;
    };
    const Case cases[] = {
        {1000.0f, peak(800.0f)},
        {1467.0f, peak(800.0f)},
        {1468.5f, peak(620.0f)},  // halfway between 800 and 440
        {1500.0f, peak(440.0f)},  // flat segment
        {1530.0f, peak(440.0f)},
        {1532.5f, peak(620.0f)},
        {1700.0f, peak(800.0f)},
    };
    for (const Case& c : cases) {
        runAt(c.rpm);
        EXPECT_NEAR(RotorSyncILim, c.expected, 1e-3f) << c.rpm;
    }
}

// Temperature derating of the curve: factor 1 up to 45 degC, 0.9 at 55 degC,
// 0 from 145 degC.
TEST_F(CurrentLimit, TemperatureDerating) {
    struct Case {
        float temp, factor;
    };
    const Case cases[] = {{20.0f, 1.0f}, {45.0f, 1.0f}, {55.0f, 0.9f}, {145.0f, 0.0f}, {200.0f, 0.0f}};
    for (const Case& c : cases) {
        TempObse_COV_FANIN_NTCFill = c.temp;
        runAt(1500.0f);
        EXPECT_NEAR(RotorSyncILim, peak(440.0f) * c.factor, 1e-3f) << c.temp;
    }
}

// The magnitude limit: the speed curve, with the six-point curve only when
// enabled (the undated last value otherwise), never above the maximum current.
TEST_F(CurrentLimit, MagnitudeLimit) {
    runAt(1500.0f);
    EXPECT_EQ(RotorSyncILimN, peak(800.0f));
    EXPECT_EQ(gsc_IMagMax, peak(580.0f));
    gParam.gsc_SyncILimCurveEnb = 1;
    runAt(1500.0f);
    EXPECT_EQ(gsc_IMagMax, RotorSyncILim);
    gParam.gsc_SyncILimCurveEnb = 0;
    gParam.gsc_IMax = 500.0f;
    runAt(1500.0f);
    EXPECT_EQ(gsc_IMagMax, peak(500.0f));
}

// q limit from the circle; less than 1000 A^2 left counts as nothing.
TEST_F(CurrentLimit, QLimitCircle) {
    const float mag = peak(580.0f);
    struct Case {
        float id, expected;
    };
    const Case cases[] = {
        {300.0f, static_cast<float>(std::sqrt(static_cast<double>(mag * mag - 300.0f * 300.0f)))},
        {mag - 0.5f, 0.0f},
        {mag + 50.0f, 0.0f},
    };
    for (const Case& c : cases) {
        gsc_IdFilIqLim = c.id;
        runAt(1500.0f);
        EXPECT_EQ(gsc_IqMax, c.expected) << c.id;
        EXPECT_EQ(gsc_SyncSpeedIqLimEnb, 0u);
    }
}

// Line-side share of the reactive current: falls with speed, scaled by the
// voltage factor; 0 with a zero share; 0 (not a number) with the share speed
// at the upper speed breakpoint.
TEST_F(CurrentLimit, LineSideShare) {
    gParam.grid_LscQShareMax = 0.5f;
    gParam.grid_LscQShareRpm = 1590.0f;
    gParam.grid_LscQShareVoltGain = -10.0f;
    gParam.grid_LscQShareVoltOffset = 10.0f;
    grid_IqPf = 20.0f;
    lsc_Running = 1;
    gsc_Running = 1;
    grid_VMagPosPuT2 = 0.9f;
    struct Case {
        float rpm, expected;
    };
    const Case cases[] = {{1695.0f, 0.25f}, {1500.0f, 0.5f}, {1800.0f, 0.0f}, {1900.0f, 0.0f}};
    for (const Case& c : cases) {
        runAt(c.rpm);
        EXPECT_NEAR(lsc_qpowerduty, c.expected, 1e-6f) << c.rpm;
    }

    gParam.grid_LscQShareMax = 0;
    for (float rpm : {1000.0f, 1590.0f, 1800.0f}) {
        runAt(rpm);
        EXPECT_EQ(lsc_qpowerduty, 0.0f);
    }

    gParam.grid_LscQShareRpm = 1800.0f;
    for (float iqPf : {20.0f, 0.0f}) {
        grid_IqPf = iqPf;
        for (float rpm : {1700.0f, 1800.0f}) {
            runAt(rpm);
            EXPECT_EQ(lsc_qpowerduty, 0.0f) << rpm << " " << iqPf;
        }
    }
}

// The stator curve keeps falling below the lower breakpoint (down to 0),
// while the rotor curve stops at its low-speed value.
TEST_F(CurrentLimit, StatorCurveBelowTheLowerBreakpoint) {
    gParam.gsc_ILimLowSpeed = 500.0f;
    gParam.stator_ILimLowSpeed = 1000.0f;
    gParam.stator_ILimHighSpeed = 1200.0f;
    runAt(600.0f);
    EXPECT_NEAR(stator_IMagMax, peak(800.0f), 1e-2f);
    EXPECT_EQ(gsc_IMagMax, peak(500.0f));
    runAt(-3000.0f);
    EXPECT_EQ(stator_IMagMax, 0.0f);
}

// Spill values and the power-factor bounds.
TEST_F(CurrentLimit, SpillAndPowerFactorBounds) {
    generator_StatorRatioRcp = 0.5f;
    stator_IqMagnetiz = 300.0f;
    stator_IqMagnEstT3 = 300.0f;
    stator_IdFilIqLim = 0;
    gsc_IdFilIqLim = 0;
    lsc_Running = 0;
    lsc_VPhaseMag = 563.0f;
    gParam.grid_OmegaRat = 314.0f;
    lsc_CFilter = 0.0002f;
    lsc_IdFbkT3 = 0;
    runAt(1500.0f);
    EXPECT_EQ(stator_IqSpilPos, 0.5f * gsc_IqMax);
    EXPECT_EQ(stator_IqMaxMin, 300.0f - stator_IqSpilPos);
    const float statorMag = peak(1200.0f);
    const float statorRest = static_cast<float>(std::sqrt(static_cast<double>(statorMag * statorMag)));
    EXPECT_EQ(stator_IqMax, stator_IqMaxMin >= statorRest ? stator_IqMaxMin : statorRest);
    EXPECT_EQ(stator_IqSpilNeg, std::fmin(300.0f - stator_IqMax, 0.0f));

    const float reserve = static_cast<float>(std::sqrt(2.0 * 305.0f * 305.0f));
    EXPECT_EQ(lsc_IqReserve, reserve);
    const float f = 563.0f * 314.0f * 0.0002f;
    EXPECT_EQ(lsc_IqResPos, f + reserve);
    EXPECT_EQ(lsc_IqResNeg, f - reserve);
    EXPECT_EQ(stator_IqPfMaxLim, lsc_IqResPos + stator_IqSpilPos - 300.0f);
    EXPECT_EQ(stator_IqPfMinLim, lsc_IqResNeg - stator_IqMax);
}

// Reserves while the line side runs (filtered, the negative target limited at
// 0) and with a negative reserve base (decay toward 0).
TEST_F(CurrentLimit, LineSideReserveFilters) {
    gParam.gsc_IdFilIqLimBw = 10.0f;  // gain 0.1 per Task3
    const float k2 = 10.0f * dt3;
    lsc_Running = 1;
    lsc_IdFbkT3 = 0;
    lsc_IqHrmFCalT3 = 50.0f;
    lsc_IqResPos = 100.0f;
    lsc_IqResNeg = -100.0f;
    runAt(1500.0f);
    const float reserve = lsc_IqReserve;
    EXPECT_EQ(lsc_IqResPos, 100.0f + (reserve - 50.0f - 100.0f) * k2);
    EXPECT_EQ(lsc_IqResNeg, static_cast<float>(-100.0f + static_cast<double>(k2) *
                                                             (static_cast<double>(-reserve - 50.0f) + 100.0)));

    gParam.lsc_IqReserveBase = -1.0f;
    lsc_IqResPos = 100.0f;
    lsc_IqResNeg = -100.0f;
    runAt(1500.0f);
    EXPECT_EQ(lsc_IqResPos, static_cast<float>(100.0 + k2 * (0.0 - 100.0)));
    EXPECT_EQ(lsc_IqResNeg, static_cast<float>(-100.0 + k2 * (0.0 + 100.0)));
}

// Near-synchronous limitation: ramps the q limit down while the rotor rms
// current is at or above the threshold inside the window, holds in the
// hysteresis band and the speed margin, ramps back after the release.
TEST_F(CurrentLimit, NearSynchronousLimitation) {
    gParam.gsc_SyncIqLimEnb = 1;
    gParam.gsc_SyncIqLimHyst = 150.0f;
    gParam.gsc_SyncIqLimSpeedMargin = 60.0f;
    gParam.gsc_SyncIqMaxRampRate = 15000.0f;
    const float step = 15000.0f * dt3;  // A per Task3
    gsc_IdFilIqLim = 0;
    gsc_IqMax = 2.0f * step + 10.0f;
    gsc_IRmsFil = 450.0f;
    runAt(1500.0f);
    EXPECT_EQ(RotorSyncIqLim, 407.0f);
    EXPECT_EQ(gsc_SyncSpeedIqLimEnb, 1u);
    EXPECT_EQ(gsc_SyncSpeedIqLimDeadbandEnb, 1u);
    EXPECT_EQ(gsc_IqMaxTemp, 0.0f);
    EXPECT_FLOAT_EQ(gsc_IqMax, step + 10.0f);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_Gsc_SyncSpeedIqLimEnbOn));
    g_EventNumber = 0;
    runAt(1500.0f);
    runAt(1500.0f);
    EXPECT_EQ(gsc_IqMax, 0.0f);
    EXPECT_EQ(g_EventNumber, 0);

    // Hysteresis band (above threshold - 150 A): nothing changes.
    gsc_IRmsFil = 300.0f;
    runAt(1500.0f);
    EXPECT_EQ(gsc_SyncSpeedIqLimEnb, 1u);
    EXPECT_EQ(gsc_IqMax, 0.0f);

    // Released: ramps back to the circle value of the magnitude limit.
    gsc_IRmsFil = 250.0f;
    runAt(1500.0f);
    EXPECT_EQ(gsc_SyncSpeedIqLimEnb, 0u);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_Gsc_SyncSpeedIqLimEnbOn));
    EXPECT_EQ(gsc_IqMax, step);
    EXPECT_EQ(gsc_SyncSpeedIqLimEnbZ, 0.0f);
    // No d current: the whole magnitude limit.
    const float target = static_cast<float>(std::sqrt(static_cast<double>(gsc_IMagMax * gsc_IMagMax)));
    int runs = 1;
    while (gsc_SyncSpeedIqLimDeadbandEnb != 0 && runs < 100) {
        runAt(1500.0f);
        ++runs;
    }
    EXPECT_EQ(gsc_IqMax, target);
    EXPECT_EQ(runs, static_cast<int>(std::ceil(target / step)));

    // Outside the window but within the speed margin: the state holds.
    gsc_IRmsFil = 450.0f;
    runAt(1500.0f);
    EXPECT_EQ(gsc_SyncSpeedIqLimEnb, 1u);
    const float held = gsc_IqMax;
    runAt(1580.0f);
    EXPECT_EQ(gsc_SyncSpeedIqLimEnb, 1u);
    EXPECT_EQ(gsc_IqMax, held);
    runAt(1600.0f);
    EXPECT_EQ(gsc_SyncSpeedIqLimEnb, 0u);
}

TEST_F(CurrentLimit, LowSpeedLimits) {
    stator_IqSpilPos = stator_IqSpilNeg = stator_IqPfMaxLim = stator_IqPfMinLim = 5.0f;
    lsc_IdFbkT3 = 100.0f;
    GSC_LowSpeedCurrentLimit_Task3();
    EXPECT_EQ(gsc_IMagMax, peak(1000.0f));
    EXPECT_EQ(gsc_IqMax, peak(522.0f));
    EXPECT_EQ(lsc_IqReserve, static_cast<float>(std::sqrt(2.0 * 305.0f * 305.0f - 100.0f * 100.0f)));
    for (float v : {stator_IqSpilPos, stator_IqSpilNeg, stator_IqPfMaxLim, stator_IqPfMinLim}) EXPECT_EQ(v, 0.0f);
}

}  // namespace
