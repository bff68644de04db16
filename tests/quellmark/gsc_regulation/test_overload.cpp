// Task3 overload integrators of both converters and the converter current
// limits they set.
#include <cmath>
#include <cstdint>

#include "RegulationFixture.h"
#include "control/ControlFaults.h"
#include "control/EventCodes.h"
#include "gsc/GSC_OverLoad.h"

namespace {

// Peak magnitude of a multiple of an rms rating.
float peakOf(float multiple, float ratingRms) { return static_cast<float>(multiple * ratingRms / 0.707106781); }

class OverLoad : public Regulation {
protected:
    void SetUp() override {
        Regulation::SetUp();
        gParam.gsc_OverLoadEnb = 1;
        gParam.gsc_IRat = 580.0f;
        gParam.gsc_OverLoadRatio = 1.1f;
        gParam.gsc_OverLoadTime = 20.0f;
        gParam.gsc_OverLoadIntGain = 1.0f;
        gParam.lsc_OverLoadEnb = 0;
        gParam.lsc_IRat = 305.0f;
        gParam.lsc_IdMax = 776.0f;
        gParam.lsc_IdMin = -776.0f;
        gParam.lsc_IqMax = 500.0f;
        gsc_Running = 1;
        lsc_Running = 1;
        gsc_PowerDipPosLim = 800.0f;
        gsc_PowerDipNegLim = -800.0f;
    }
};

// Rotor current at the rating holds the integral; at 1.1 x the rating the
// budget of 2 is spent after 2000 runs (20 s), and the d limits lose the
// overload allowance until the integral is back at 0.
TEST_F(OverLoad, RotorOverloadBudget) {
    gsc_IMag = peakOf(1.0f, 580.0f);
    gsc_OverLoadRegInt = 0.5f;
    OverLoadCalc_Task3();
    EXPECT_NEAR(gsc_OverLoadRegInt, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(gsc_IdPosLim, 800.0f * 1.1f);
    EXPECT_FLOAT_EQ(gsc_IdNegLim, -800.0f * 1.1f);

    gsc_OverLoadRegInt = 0;
    gsc_IMag = peakOf(1.1f, 580.0f);
    int runs = 0;
    while (gsc_OverLoad == 0 && runs < 5000) {
        OverLoadCalc_Task3();
        ++runs;
    }
    EXPECT_NEAR(runs, 2000, 3);
    EXPECT_EQ(gsc_OverLoadRegInt, gsc_OverLoadLim);
    EXPECT_FLOAT_EQ(gsc_OverLoadLim, 2.0f);
    EXPECT_EQ(g_EventNumber, static_cast<int64_t>(Event_GSC_OverLoad));
    EXPECT_EQ(gsc_IdPosLim, 800.0f);
    EXPECT_EQ(gsc_IdNegLim, -800.0f);

    // Back below the rating: the flag stays until the integral reaches 0.
    gsc_IMag = peakOf(0.9f, 580.0f);
    for (int k = 0; k < 1000; ++k) OverLoadCalc_Task3();
    EXPECT_EQ(gsc_OverLoad, 1u);
    for (int k = 0; k < 1100 && gsc_OverLoad != 0; ++k) OverLoadCalc_Task3();
    EXPECT_EQ(gsc_OverLoad, 0u);
    EXPECT_EQ(gsc_OverLoadRegInt, 0.0f);
    EXPECT_FLOAT_EQ(gsc_IdPosLim, 800.0f * 1.1f);
}

// The integrators rest at 0 when their converter stops, in a low-voltage
// ride-through, in pumpback mode and while disabled.
TEST_F(OverLoad, IntegratorsHeldAtZero) {
    struct Case {
        uint32_t running, lvrt, asymLvrt;
        int32_t pumpback, enb;
    };
    const Case cases[] = {{0, 0, 0, 0, 1}, {1, 1, 0, 0, 1}, {1, 0, 1, 0, 1}, {1, 0, 0, 1, 1}, {1, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        gsc_OverLoadRegInt = 1.0f;
        gsc_OverLoad = 1;
        lsc_OverLoadRegInt = 1.0f;
        lsc_OverLoad = 1;
        gsc_Running = lsc_Running = c.running;
        lvrt_Action = c.lvrt;
        frt_AsymLvrtAct = c.asymLvrt;
        gParam.pump_PumpbackModeEnb = c.pumpback;
        gParam.gsc_OverLoadEnb = c.enb;
        gParam.lsc_OverLoadEnb = c.enb;
        gsc_IMag = peakOf(1.5f, 580.0f);
        lsc_IMag = peakOf(1.5f, 305.0f);
        OverLoadCalc_Task3();
        EXPECT_EQ(gsc_OverLoadRegInt, 0.0f);
        EXPECT_EQ(gsc_OverLoad, 0u);
        EXPECT_EQ(lsc_OverLoadRegInt, 0.0f);
        EXPECT_EQ(lsc_OverLoad, 0u);
    }
}

// Line side: high budget 16 above 1.5 x the rating (trip after 26.7 s at 1.6 x),
// low budget 6 below (trip after 20 s at 1.3 x).
TEST_F(OverLoad, LineSideTrip) {
    gParam.lsc_OverLoadEnb = 1;
    gParam.lsc_OverLoadFactor = 1.8f;
    gParam.lsc_OverLoadTimeHigh = 20.0f;
    gParam.lsc_OverLoadFactorLow = 1.1f;
    gParam.lsc_OverLoadTimeLow = 60.0f;
    gParam.lsc_OverLoadHighErr = 0.5f;
    gParam.lsc_OverLoadIntGain = 1.0f;
    struct Case {
        float multiple, budget;
        int runs;
    };
    const Case cases[] = {{1.6f, 16.0f, 2667}, {1.3f, 6.0f, 2000}};
    for (const Case& c : cases) {
        Fault_Reset();
        lsc_OverLoadRegInt = 0;
        lsc_OverLoad = 0;
        lsc_IMag = peakOf(c.multiple, 305.0f);
        int runs = 0;
        while (lsc_OverLoad == 0 && runs < 5000) {
            OverLoadCalc_Task3();
            if (lsc_OverLoad == 0) {
                EXPECT_EQ(Fault_IsActive(Fault_LSC_OverloadTrip), 0);
            }
            ++runs;
        }
        EXPECT_NEAR(runs, c.runs, 3) << c.multiple;
        EXPECT_FLOAT_EQ(lsc_OverLoadLim, c.budget);
        EXPECT_EQ(Fault_IsActive(Fault_LSC_OverloadTrip), 1);
        EXPECT_EQ(lsc_OverLoadRegInt, lsc_OverLoadLim);
    }
}

// Line-side limits: fixed d limits and the circle for q outside ride-through;
// the reduced d limit with low-voltage support; full q and the circle for d in
// a high-voltage ride-through.
TEST_F(OverLoad, LineSideLimits) {
    gParam.lsc_OverLoadEnb = 1;
    lsc_IdFbkT2 = 600.0f;
    lsc_IqFbkT2 = 700.0f;
    const auto rest = [](float lim, float x) {
        const float e = lim * lim - x * x;
        return e > 0.0f ? static_cast<float>(std::sqrt(static_cast<double>(e))) : 0.0f;
    };
    OverLoadCalc_Task3();
    EXPECT_EQ(lsc_IdPosLim, 776.0f);
    EXPECT_EQ(lsc_IdNegLim, -776.0f);
    EXPECT_EQ(lsc_IqLimTmp, rest(776.0f, 600.0f));
    EXPECT_EQ(lsc_IqLim, lsc_IqLimTmp);

    lsc_IdFbkT2 = 100.0f;
    OverLoadCalc_Task3();
    EXPECT_EQ(lsc_IqLim, 500.0f);  // P[133] below the circle value

    // Low-voltage support: d limit sqrt(2) x rating x ratio.
    lvrt_Action = 1;
    gParam.lsc_LvrtIqSupportEnb = 1;
    LSC_LVRT_IqSupportAct = 1;
    gParam.lsc_FrtIdLimRatio = 0.5f;
    OverLoadCalc_Task3();
    const float support = static_cast<float>(1.41421356237 * 305.0f * 0.5f);
    EXPECT_EQ(lsc_IdPosLim, support);
    EXPECT_EQ(lsc_IdNegLim, -support);
    gParam.lsc_IdMin = -100.0f;
    OverLoadCalc_Task3();
    EXPECT_EQ(lsc_IdNegLim, -100.0f);

    // High-voltage ride-through.
    lvrt_Action = 0;
    LSC_LVRT_IqSupportAct = 0;
    gParam.lsc_IdMin = -776.0f;
    hvrt_Action = 1;
    gParam.lsc_HvrtIqLimRatio = 1.2f;
    OverLoadCalc_Task3();
    EXPECT_EQ(lsc_IqLim, 1.2f * 500.0f);
    EXPECT_EQ(lsc_IqLimTmp, rest(776.0f, 700.0f));
    EXPECT_EQ(lsc_IdPosLim, lsc_IqLimTmp);
    EXPECT_EQ(lsc_IdNegLim, -lsc_IqLimTmp);
}

}  // namespace
