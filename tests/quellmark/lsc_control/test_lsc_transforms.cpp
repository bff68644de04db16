// Line-side transforms and grid voltage quantities: the grid PLL frame, the
// medium-voltage offset, magnitudes, feed-forwards and the command transform.
#include <gtest/gtest.h>

#include <cmath>

#include "LscControlSupport.h"
#include "control/DqTransformation.h"
#include "lsc/LSC_Transformation.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kThird = 2.0943951023931953;  // 2*pi/3

class LscTransforms : public ::testing::Test {
protected:
    void SetUp() override { lsctest::startController(); }

    // Balanced grid line voltages of phase peak v with phase a at angle thetaGrid.
    static void gridAt(double v, double thetaGrid) {
        // The phases are formed in double and only their differences are narrowed to float, which
        // keeps the input error well below the test tolerance.
        const double va = v * std::cos(thetaGrid), vb = v * std::cos(thetaGrid - kThird),
                     vc = v * std::cos(thetaGrid + kThird);
        lsc_Vab = static_cast<float>(va - vb);
        lsc_Vbc = static_cast<float>(vb - vc);
    }
};

TEST_F(LscTransforms, LockedFramePutsTheGridVoltageOnMinusD) {
    const double v = 930.8;
    // After subtracting pi the frame angles run from -pi to 6.293, just over one turn, so angles
    // on both sides of the usual range are covered.
    for (double thetaGrid : {0.0, 1.0, 3.5, 6.2, 2 * kPi + kPi + 0.01}) {
        gridAt(v, thetaGrid);
        // The locked frame lies pi behind the grid angle, and cos(pi) = -1 puts the whole voltage
        // on negative d.
        lsc_AngElecFbk = static_cast<float>(thetaGrid - kPi);  // up to one turn above 2*pi unreduced
        LSC_Abc2Dq();
        LSC_Calculation();
        EXPECT_NEAR(grid_Vd, -v, 2e-3) << thetaGrid;
        EXPECT_NEAR(grid_Vq, 0.0, 2e-3) << thetaGrid;
        EXPECT_NEAR(lsc_AcVoltMag, v, 2e-3) << thetaGrid;
        EXPECT_EQ(grid_Vd, lsc_VdFbk);
        EXPECT_EQ(grid_Vq, lsc_VqFbk);
        EXPECT_EQ(grid_VMagPu, lsc_AcVoltMag / lsc_VPhaseMag);
    }
}

TEST_F(LscTransforms, CurrentFrameTurnsByTheMediumVoltageOffset) {
    struct Case {
        int32_t mv;
        double d, q;
    };
    const double current = 1200.0;
    // With the offset the frame lies 30 degrees ahead of the current vector.
    const Case cases[] = {{0, current, 0.0}, {1, current * std::cos(kPi / 6), -current * std::sin(kPi / 6)}};
    for (const Case& c : cases) {
        // The second angle plus the offset is 6.42, so the current frame also goes past a full
        // turn.
        for (double theta : {0.4, 5.9}) {
            SetUp();
            gParam.grid_MediumVoltageCfg = c.mv;
            gParam.grid_MvAngleOffset = 0.5235988f;
            lsc_Ia = static_cast<float>(current * std::cos(theta));
            lsc_Ib = static_cast<float>(current * std::cos(theta - kThird));
            lsc_AngElecFbk = static_cast<float>(theta);
            // Here the grid angle equals the frame angle, without the shift by pi, so the voltage
            // appears as +500 on d.
            gridAt(500.0, theta);
            LSC_Abc2Dq();
            EXPECT_NEAR(lsc_IdFbk, c.d, 2e-3) << c.mv << " " << theta;
            EXPECT_NEAR(lsc_IqFbk, c.q, 2e-3) << c.mv << " " << theta;
            // The voltage frame never takes the offset.
            EXPECT_NEAR(lsc_VdFbk, 500.0, 1e-3);
            EXPECT_NEAR(lsc_VqFbk, 0.0, 1e-3);
        }
    }
}

TEST_F(LscTransforms, AngleTermsOfTheBarePllAngle) {
    gParam.grid_MediumVoltageCfg = 1;
    // 7.0 is exact in float, so the double sine and cosine can be compared for equality. Medium
    // voltage is switched on to show that these terms leave the offset out.
    lsc_AngElecFbk = 7.0f;  // unreduced
    LSC_Abc2Dq();
    EXPECT_EQ(lsc1_SinCosFbk.Sin, std::sin(7.0));
    EXPECT_EQ(lsc1_SinCosFbk.Cos, std::cos(7.0));
    // The narrowing to float comes before the double-angle formulas; forming them in double could
    // differ in the last digit.
    const float c = static_cast<float>(std::cos(7.0)), s = static_cast<float>(std::sin(7.0));
    EXPECT_EQ(lsc_CosAngFbk, c);
    EXPECT_EQ(lsc_SinAngFbk, s);
    EXPECT_EQ(lsc_Cos2Ang, 2.0f * c * c - 1.0f);
    EXPECT_EQ(lsc_Sin2Ang, 2.0f * s * c);
}

TEST_F(LscTransforms, PositiveSequenceMagnitudeAndCurrentBlend) {
    lsc_VdPos = -900.0f, lsc_VqPos = 30.0f;
    lsc_IdFbk = 100.0f, lsc_IqFbk = -40.0f;
    lsc_IdCmd0 = 300.0f, lsc_IqCmd0 = 10.0f;
    // Each gain is the weight of the command, and the rest goes to the feedback: d is 0.7 * 100 +
    // 0.3 * 300 = 160 and q is 0.3 * -40 + 0.7 * 10 = -5.
    gParam.lsc_IdFfMeldGain = 0.3f, gParam.lsc_IqFfMeldGain = 0.7f;
    LSC_Calculation();
    EXPECT_EQ(lsc_AcVoltMagPos, static_cast<float>(std::sqrt(static_cast<double>(900.0f * 900.0f + 30.0f * 30.0f))));
    EXPECT_EQ(grid_VMagPosPu, lsc_AcVoltMagPos / lsc_VPhaseMag);
    // The feedback term is computed in double and the command product in float, since the exact
    // comparison depends on this mix.
    EXPECT_EQ(lsc_IdFfMeld, static_cast<float>((1 - static_cast<double>(0.3f)) * 100.0 + double(0.3f * 300.0f)));
    EXPECT_EQ(lsc_IqFfMeld, static_cast<float>((1 - static_cast<double>(0.7f)) * -40.0 + double(0.7f * 10.0f)));
}

TEST_F(LscTransforms, NominalFeedForwardTracksTheGridThenRampsToRated) {
    lsc_VdFbk = -700.0f, lsc_VqFbk = 0.0f;
    // With the regulator off the feed-forward takes the measured magnitude at once, which gives
    // the ramp a known start of 700.
    lsc_IRegEnb = 0;
    LSC_Calculation();
    EXPECT_EQ(lsc_IRegVnomFf, 700.0f);

    lsc_IRegEnb = 1;
    const float a = gParam.lsc_IRegVnomFfRate * dt1Lsc;  // first-order lag, per run
    LSC_Calculation();
    EXPECT_EQ(lsc_IRegVnomFf, 700.0f + (lsc_VPhaseMag - 700.0f) * a);
    // After 200 runs the distance to the rated peak is (1 - a)^200 of the first.
    for (int i = 1; i < 200; ++i) LSC_Calculation();
    // One run was made before the loop, so its 199 passes bring the total to 200. The tolerance is
    // relative to the remaining gap because float rounding adds up over the runs.
    const double gap = (700.0 - lsc_VPhaseMag) * std::pow(1.0 - static_cast<double>(a), 200);
    EXPECT_NEAR(lsc_IRegVnomFf, lsc_VPhaseMag + gap, 1e-4 * std::fabs(gap));
    // 0.3 s at 45 1/s: at the rated phase peak up to where the float step
    // rounds to nothing.
    for (int i = 200; i < 2000; ++i) LSC_Calculation();
    EXPECT_NEAR(lsc_IRegVnomFf, lsc_VPhaseMag, 0.01);
}

TEST_F(LscTransforms, CommandsAtTheCommandAngleWithTheOffset) {
    struct Case {
        int32_t mv;
        double offset;
    };
    for (const Case& c : {Case{0, 0.0}, Case{1, 0.5235988}}) {
        // The last angle is above 2*pi, so a command angle that has not been wrapped is covered
        // too.
        for (double theta : {0.3, 4.0, 6.4}) {
            SetUp();
            gParam.grid_MediumVoltageCfg = c.mv;
            gParam.grid_MvAngleOffset = 0.5235988f;
            lsc_AngElecCmd = static_cast<float>(theta);
            // With d = -1 and q = 0 phase a is simply -cos(u). The currents use q alone, which
            // gives -100 * sin(u), so the two checks cover both axes.
            lsc_UdCmd = -1.0f, lsc_UqCmd = 0.0f;
            lsc_IdCmd0 = 0.0f, lsc_IqCmd0 = 100.0f;
            LSC_Dq2Abc();
            const double u = theta + c.offset;
            EXPECT_NEAR(lsc_UaCmd, -std::cos(u), 2e-6) << c.mv << " " << theta;
            EXPECT_NEAR(lsc_UbCmd, -std::cos(u - kThird), 2e-6);
            EXPECT_NEAR(lsc_UaCmd + lsc_UbCmd + lsc_UcCmd, 0.0f, 1e-6f);
            EXPECT_NEAR(lsc_IaCmdDeadtime, -100.0 * std::sin(u), 2e-4);
            // Phase c is the negated sum of the other two, so it can be compared exactly while the
            // phases themselves need a tolerance.
            EXPECT_EQ(lsc_IcCmdDeadtime, -(lsc_IbCmdDeadtime + lsc_IaCmdDeadtime));
        }
    }
}

}  // namespace
