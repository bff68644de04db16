// Induction-motor-mode speed regulator: speed filter, ramped reference, PI
// within the rotor d limit and the speed-reached flag.
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "gsc/SpeedRegulator.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

namespace {

class SpeedRegulator : public ::testing::Test {
protected:
    void SetUp() override {
        cmdtest::setTaskPeriods();
        gParam.gsc_ImModeSpeedFilBw = 31.4f;
        gParam.gsc_ImModeSpeedSetpoint = 125.663704f;  // rad/s
        gParam.gsc_ImModeSpeedRampRate = 10.0f;       // rad/s per s
        gParam.gsc_ImModeSpeedPrpGain = 50.0f;
        gParam.gsc_ImModeSpeedIntGain = 41.5f;
        gParam.gsc_ImModeSpeedReadyBand = 1.0f;
        gParam.gsc_ImModeSpeedReadyTime = 1.0f;
        gsc_IdMax = 500.0f;
        gsc_IRegEnb = 1;
        IMMode_SpeedEnb = 1;
    }

    // Holds the measured speed at w (rad/s), filter included.
    static void holdSpeed(float w) {
        gsc_IMSpeed = w;
        gsc_SpeedRpm = static_cast<float>(w / 0.104719751);
    }
};

TEST_F(SpeedRegulator, SpeedFilterSettlesAtTheMeasuredSpeedInRadiansPerSecond) {
    IMMode_SpeedEnb = 0;  // the filter runs whether or not the speed is regulated
    gsc_SpeedRpm = 1200.0f;
    IMMode_SpeedRegulator();
    const double k = static_cast<double>(0.001f) * static_cast<double>(31.4f);
    EXPECT_EQ(gsc_IMSpeed, static_cast<float>(k * (1200.0 * 0.104719751)));
    for (int n = 0; n < 2000; ++n) IMMode_SpeedRegulator();
    EXPECT_NEAR(gsc_IMSpeed, 125.6637, 1e-3);
    EXPECT_EQ(gsc_IMModeIdCmd, 0.0f);
}

TEST_F(SpeedRegulator, ReferenceStartsAtThePresentSpeedOnlyWhenTheRequestChanges) {
    holdSpeed(60.0f);
    IMMode_SpeedRegulator();
    EXPECT_NEAR(IMMode_SpeedRef, 60.01f, 1e-4);  // present speed plus one ramp step
    IMMode_SpeedRegulator();
    EXPECT_NEAR(IMMode_SpeedRef, 60.02f, 1e-4);

    // Requested while the current loop was off: the reference starts from 0.
    IMMode_SpeedRef = 33.0f;
    gsc_IRegEnb = 0;
    IMMode_SpeedRegulator();
    EXPECT_EQ(IMMode_SpeedRef, 0.0f);
    gsc_IRegEnb = 1;
    IMMode_SpeedRegulator();
    EXPECT_FLOAT_EQ(IMMode_SpeedRef, 0.01f);

    // The last step is the remaining distance.
    IMMode_SpeedRef = 125.66f;
    IMMode_SpeedRegulator();
    EXPECT_EQ(IMMode_SpeedRef, 125.663704f);
}

TEST_F(SpeedRegulator, IntegratorAtTheDLimitHoldsTheCommandThere) {
    gParam.gsc_ImModeSpeedRampRate = 1.0e6f;  // reference at the set-point at once
    struct Case {
        float speed, expected;
    };
    for (const Case& c : {Case{0.0f, 500.0f}, Case{250.0f, -500.0f}}) {
        IMMode_SpeedRegInt = 0;
        for (int n = 0; n < 300; ++n) {
            holdSpeed(c.speed);
            IMMode_SpeedRegulator();
        }
        EXPECT_EQ(IMMode_SpeedRegInt, c.expected) << c.speed;
        EXPECT_EQ(gsc_IMModeIdCmd, c.expected) << c.speed;
    }
}

TEST_F(SpeedRegulator, ReadyNeedsTheSpeedInItsBandForLongerThanTheReadyTime) {
    const float setpoint = gParam.gsc_ImModeSpeedSetpoint;
    int ready = 0;
    for (int n = 1; n <= 1100 && ready == 0; ++n) {
        holdSpeed(setpoint - 0.5f);
        IMMode_SpeedRegulator();
        if (IMMode_SpeedReady != 0) ready = n;
    }
    EXPECT_GE(ready, 1000);
    EXPECT_LE(ready, 1002);
    holdSpeed(setpoint - 0.5f);
    IMMode_SpeedRegulator();
    EXPECT_GT(IMMode_SpeedReadyTimer, 1.0f);  // keeps counting

    holdSpeed(setpoint - 1.5f);  // out of the band: at once
    IMMode_SpeedRegulator();
    EXPECT_EQ(IMMode_SpeedReady, 0u);
    EXPECT_EQ(IMMode_SpeedReadyTimer, 0.0f);
    for (int n = 0; n < 500; ++n) {
        holdSpeed(setpoint);
        IMMode_SpeedRegulator();
    }
    EXPECT_EQ(IMMode_SpeedReady, 0u);
}

TEST_F(SpeedRegulator, WithdrawnRequestClearsTheRegulator) {
    holdSpeed(10.0f);
    for (int n = 0; n < 10; ++n) IMMode_SpeedRegulator();
    ASSERT_NE(gsc_IMModeIdCmd, 0.0f);
    IMMode_SpeedEnb = 0;
    IMMode_SpeedRegulator();
    EXPECT_EQ(gsc_IMModeIdCmd, 0.0f);
    EXPECT_EQ(IMMode_SpeedRegInt, 0.0f);
    EXPECT_EQ(IMMode_SpeedRegErr, 0.0f);
    EXPECT_EQ(IMMode_SpeedRef, 0.0f);
    EXPECT_EQ(IMMode_SpeedReady, 0u);
    EXPECT_EQ(IMMode_SpeedReadyTimer, 0.0f);
    EXPECT_EQ(IMMode_SpeedEnbZ1, 0u);
}

}  // namespace
