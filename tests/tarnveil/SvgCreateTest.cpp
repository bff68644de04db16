// Creation of the controller state from the host parameters, and destruction.
#include <cmath>
#include <limits>

#include "SvgTestSupport.h"
#include "TestSupport.h"

using svgtest::Controller;
using svgtest::defaultParams;

namespace {

// The index k is not range-checked, so it must be a valid position in the default list. A
// controller built from the result differs from the default one in that single entry, which ties a
// changed result to that parameter.
std::vector<double> withParam(int k, double value) {
    auto par = defaultParams();
    par[static_cast<size_t>(k)] = value;
    return par;
}

TEST(SvgControlCreate, FreshRecordHoldsFixedSettingsAndDerivedLimits) {
    auto par = defaultParams();
    Controller c(par);
    const SvgControlState& s = *c.s;
    EXPECT_EQ(s.DebounceLimit, 40);
    EXPECT_EQ(s.RampLength, 30);
    EXPECT_EQ(s.RecoveryFraction, 1.0f);
    EXPECT_EQ(s.QCmd, 100.0f);
    EXPECT_EQ(s.PfCmd, 998.0f);
    EXPECT_EQ(s.VoltCmd, 3500.0f);
    EXPECT_EQ(s.WindingConnection, 2);
    // These expectations repeat the cast to float and the order of the multiplications, because
    // EXPECT_EQ on floats wants the identical value. Folding par[24] * 100.0 * 0.001 into one
    // factor could change the last bit.
    EXPECT_EQ(s.VoltPi.Kp, static_cast<float>(par[24] * 100.0) * 0.001f);
    EXPECT_EQ(s.VoltPi.Ki, static_cast<float>(par[25] * 100.0) * 0.00001f);
    EXPECT_EQ(s.VoltPi.OutMax, 1500.0f * 0.001f);
    EXPECT_EQ(s.VoltPi.IntMin, -1500.0f * 0.001f);
    EXPECT_EQ(s.VoltPi.Integ, 0.0f);
    EXPECT_EQ(s.PllPi.Kp, 0.01f);
    EXPECT_EQ(s.PllPi.Ki, 0.0005f);
    EXPECT_EQ(s.PllPi.OutMin, -2.0f);
    EXPECT_EQ(s.CurrentPiA.Kp, static_cast<float>(par[23]));
    EXPECT_EQ(s.CurrentPiC.Kp, static_cast<float>(par[23]));
    EXPECT_EQ(s.ReactiveRefMax, static_cast<float>(par[18] * 1000.0) * 0.001414f);
    EXPECT_EQ(s.RefBandLow, (static_cast<float>(par[20] * 1000.0) * -0.001f) * 1.414f);
    EXPECT_EQ(s.PfCmdMin, -999.0f);
    EXPECT_EQ(s.RunBits & kRunningBit, 0u);
    // The default sensor scales make the per-unit gains 1.0 to six digits.
    EXPECT_NEAR(s.V1Gain, 1.0f, 1e-6);
    EXPECT_NEAR(s.I1Gain, 1.0f, 1e-6);
    EXPECT_NEAR(s.I2Gain, 1.0f, 1e-6);
    EXPECT_EQ(s.V1ToBaseRatio, 1.0f);
    // Members no creation step names are 0.
    EXPECT_EQ(s.PllAngle, 0.0f);
    EXPECT_EQ(s.LvCount, 0);
    EXPECT_EQ(s.V1Rms.Index, 0);
    EXPECT_EQ(s.ModulationOut[0], 0.0f);
    EXPECT_EQ(s.TripLatch, 0);
}

TEST(SvgControlCreate, IntegerAndFlagParametersFollowTheirTruncationRules) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int param;
        double value;
        int expected;  // QRatedInt, MeasPointSelect or the config bit (0/1)
    };
    // The value is scaled by 100 and kept in 16 bits: 700.0 gives 70000, which wraps to 70000 -
    // 65536 = 4464. NaN reads as 0 and the huge 1e30 as 65535.
    const Case qRated[] = {{2, 10.0, 1000}, {2, 700.0, 4464}, {2, kNaN, 0}, {2, 1e30, 65535}};
    for (const Case& c : qRated) {
        Controller ctl(withParam(c.param, c.value));
        EXPECT_EQ(ctl.s->QRatedInt, c.expected) << "par[2] = " << c.value;
    }
    // Truncation goes toward zero, so 1.9 selects 1 and -0.5 selects 0. NaN and a value far below
    // the range also end at 0.
    const Case measPoint[] = {{6, 1.9, 1}, {6, -0.5, 0}, {6, 2.0, 2}, {6, kNaN, 0}, {6, -1e12, 0}};
    for (const Case& c : measPoint) {
        Controller ctl(withParam(c.param, c.value));
        EXPECT_EQ(ctl.s->MeasPointSelect, c.expected) << "par[6] = " << c.value;
    }
    // The fraction is dropped before the test, so 0.999 leaves the bit clear. For par[9] the value
    // 2.0 also leaves it clear: being nonzero is not enough.
    const Case bits[] = {{8, 0.999, 0}, {8, 1.0, 1}, {8, kNaN, 0}, {9, 1.0, 1}, {9, 2.0, 0}};
    for (const Case& c : bits) {
        Controller ctl(withParam(c.param, c.value));
        const uint32_t bit = c.param == 8 ? kPhaseCompBit : kRideThroughBit;
        EXPECT_EQ((ctl.s->ConfigBits & bit) != 0, c.expected == 1) << "par[" << c.param << "]";
    }
    Controller pf(withParam(33, 999.0));
    EXPECT_EQ(pf.s->PfCmdMin, -999.0f);
}

TEST(SvgControlDestroy, PrintsTheTerminationTextAlsoForANullState) {
    // The capture has to exist before the call below, as take() returns what was printed in
    // between. The expected text is written as hex escapes, so the comparison does not depend on
    // the encoding of this source file.
    testsupport::StdoutCapture capture;
    EXPECT_EQ(SvgControlDestroy(nullptr), 0);
    EXPECT_EQ(capture.take(), "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD\n");
}

}  // namespace
