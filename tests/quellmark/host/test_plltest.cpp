// The PLL test object each instance owns.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/PLLTEST.h"
#include "host/VelmoraITF.h"

namespace {

TEST(PllTest, ConstructionSetsFiftyHertzGainsAndInitTheStepValues) {
    PLLTEST p;
    EXPECT_EQ(p.Kp, 50.0);
    EXPECT_EQ(p.KiTsHalf, 1250.0);
    EXPECT_EQ(p.Omega, 314.1592653589793);
    EXPECT_EQ(p.Ts, 5e-5);
    EXPECT_EQ(p.TsCopy, 5e-5);
    EXPECT_EQ(p.StepRatio, 1);
    p.Err = 0.25;
    p.init();
    EXPECT_EQ(p.KiTsHalf, 0.5 * 5e-5 / 0.02);
    EXPECT_EQ(p.TsStep, 5e-5);
    EXPECT_EQ(p.Err, 0.25);  // init keeps the input
    EXPECT_EQ(p.SnapshotDone, 0);
}

// With no phase error the angle advances by Omega x Ts and is reduced once it
// exceeds 2 pi; accumulated rounding keeps step 400 just below 2 pi.
TEST(PllTest, AngleIntegratesAndWrapsAboveTwoPi) {
    PLLTEST p;
    p.init();
    p.Omega = 6.283185307179586 * 50.0;
    p.step();
    EXPECT_EQ(p.Theta, 0.015707963267948967);
    for (int k = 2; k <= 400; ++k) p.step();
    EXPECT_EQ(p.Theta, 6.283185307179558);
    p.step();
    EXPECT_EQ(p.Theta, 0.015707963267920455);
    EXPECT_EQ(p.ThetaOut, p.Theta);
}

TEST(PllTest, AngleExactlyTwoPiIsNotReducedAndNegativeOmegaRunsDown) {
    PLLTEST p;
    p.init();
    p.Omega = 0.0;
    p.ThetaPrev = 6.283185307179586;
    p.step();
    EXPECT_EQ(p.Theta, 6.283185307179586);

    PLLTEST n;
    n.init();
    n.Omega = -314.1592653589793;
    for (int k = 0; k < 1000; ++k) n.step();
    EXPECT_LT(n.Theta, -15.0);
}

TEST(PllTest, PiTermsFollowTheErrorTrapezoidally) {
    PLLTEST p;
    p.init();
    p.Err = 0.1;
    p.step();
    EXPECT_EQ(p.PropTerm, 50.0 * 0.1);
    EXPECT_EQ(p.IntTerm, (0.0 + 0.1) * p.KiTsHalf + 0.0);
    EXPECT_EQ(p.Out, p.PropTerm + p.IntTerm);
    EXPECT_EQ(p.Theta, (0.0 + p.Out) * 5e-5 / 2 + (0.0 + 5e-5 * p.Omega));
}

TEST(PllTest, SnapshotWritesTheInputOnceAndSnapshotInpReadsIt) {
    PLLTEST p;
    char buf[16];
    std::memset(buf, 0x7F, sizeof buf);
    EXPECT_EQ(p.snapshot_test(buf), 0);
    double v;
    std::memcpy(&v, buf, 8);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(static_cast<unsigned char>(buf[8]), 0x7F);  // only the first slot
    p.Err = 3.0;
    std::memset(buf, 0, 8);
    p.snapshot_test(buf);
    std::memcpy(&v, buf, 8);
    EXPECT_EQ(v, 0.0);  // once per object
    double in = -2.5;
    std::memcpy(buf, &in, 8);
    EXPECT_EQ(p.snapshot_Inp(buf), 0);
    EXPECT_EQ(p.Err, -2.5);
}

// Init gives the object's nominal angular frequency as 2 pi times the first
// parameter, in double precision.
TEST(PllTest, InitSetsOmegaFromTheFirstParameter) {
    struct Case {
        double hz, omega;
    };
    for (Case c : {Case{50.0, 314.1592653589793}, Case{60.0, 376.99111843077515}}) {
        std::vector<double> params{c.hz}, in(29), out(32);
        std::vector<char> state(3423 * 8, 0);
        ModelHandle* handle = nullptr;
        ASSERT_EQ(InitQuellmarkDLL(&handle, 0, 29, 32, params.data(), in.data(), out.data(), 0,
                                   state.data(), 0.0, 0.0), 0);
        ASSERT_NE(handle->Instance, nullptr);
        EXPECT_EQ(handle->Instance->Omega, c.omega) << c.hz;
        EXPECT_EQ(handle->Instance->KiTsHalf, 0.5 * 5e-5 / 0.02);  // after init
        TerminateQuellmarkDLL(handle);
    }
}

}  // namespace
