// The step frame: control-period phase from slot 0 of the state buffer, the
// start latch, host commands, measurements and RMS windows, the not-running
// refresh, and the outputs.
#include <cmath>
#include <limits>

#include "SvgBlocks.h"
#include "SvgTestSupport.h"
#include "TestSupport.h"

using svgtest::Controller;
using svgtest::defaultParams;

namespace {

// Steps a controller state directly through the Controller fixture and compares state fields and
// outputs with exact values. Every second host step is a control period, so a test that needs n
// periods takes 2n steps. The phase between them lives in the fixture's buffer, not in the state
// object. run() overwrites the grid voltages in[12] to in[17] before each step, so the test with
// voltages of its own uses step() instead. The RMS-window and null-state tests call the functions
// without a fixture.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SvgControlStep, ControlPeriodRunsEverySecondHostStepFromTheSecond) {
    Controller c;
    const double expectedSlot[] = {1, 0, 1, 0, 1, 0};
    const int expectedIndex[] = {0, 1, 1, 2, 2, 3};  // RMS window position = periods run
    for (int k = 0; k < 6; ++k) {
        c.step();
        EXPECT_EQ(c.slot0(), expectedSlot[k]) << "step " << k + 1;
        EXPECT_EQ(c.s->V1Rms.Index, expectedIndex[k]) << "step " << k + 1;
        EXPECT_EQ(c.s->HostStepCount, expectedSlot[k] == 0 ? 0u : 1u);
    }
    EXPECT_EQ(c.out[0], 0.0);  // never started
}

// The expected values follow a 32-bit unsigned count: truncate, keep the low 32 bits, add one. A
// count of exactly 1 makes the step a control period and writes 0. So 4294967297 behaves as 1,
// while -1 and 4294967295 both wrap to 0 without a control period, and 41 just becomes 42. NaN
// counts as 0.
TEST(SvgControlStep, CounterSlotHasDefinedResultsForAnyHostValue) {
    struct Case {
        double slot;
        bool controlPeriod;
        double written;
    };
    const Case cases[] = {
        {0.0, false, 1.0},          {1.0, true, 0.0},           {1.9, true, 0.0},
        {kNaN, false, 1.0},         {-1.0, false, 0.0},         {4294967295.0, false, 0.0},
        {4294967297.0, true, 0.0},  {1e300, false, 0.0},        {-1e300, false, 1.0},
        {std::numeric_limits<double>::infinity(), false, 0.0},  {41.0, false, 42.0},
    };
    for (const Case& k : cases) {
        Controller c;
        c.setSlot0(k.slot);
        c.step();
        EXPECT_EQ(c.s->V1Rms.Index, k.controlPeriod ? 1 : 0) << "slot " << k.slot;
        EXPECT_EQ(c.slot0(), k.written) << "slot " << k.slot;
    }
}

TEST(SvgControlStep, OnlyAnExactOneStartsTheControllerForGood) {
    struct Case {
        double start;
        bool runs;
    };
    const Case cases[] = {{0.9999999, false}, {1.0000001, false}, {kNaN, false}, {2.0, false}, {1.0, true}};
    for (const Case& k : cases) {
        Controller c;
        c.in[0] = k.start;
        // One step from slot 0 = 0 is not a control period, so the start command has to be seen on
        // any host step. The 20 steps with in[0] back at 0 then show that the bit stays set.
        c.run(1);
        EXPECT_EQ((c.s->RunBits & kRunningBit) != 0, k.runs) << "in[0] = " << k.start;
        c.in[0] = 0.0;
        c.run(20);
        EXPECT_EQ((c.s->RunBits & kRunningBit) != 0, k.runs) << "in[0] = " << k.start;
    }
}

TEST(SvgControlStep, ModulationStartsTheHostStepAfterTheStartCommand) {
    Controller c;
    c.in[27] = 0.5;       // current regulator gain
    c.in[38] = 1.0;       // reactive-power mode
    c.in[39] = 0.3;
    c.in[3] = 0.2;        // a converter current, so the first running step is not zero
    // 400 steps are 20 ms: one 50 Hz cycle and 200 control periods, exactly one full RMS window.
    c.run(400);           // PLL and RMS windows settle
    EXPECT_EQ(c.out[0], 0.0);
    c.in[0] = 1.0;
    c.run(1);
    EXPECT_EQ(c.out[0], 0.0) << "the start step itself still shows 0";
    c.in[0] = 0.0;
    c.run(1);
    EXPECT_NE(c.out[0], 0.0);
    c.run(40);
    EXPECT_NE(c.s->PhaseAmplitude[0], 0.0f);
}

TEST(SvgControlStep, HostCommandsAreTruncatedClampedAndLatched) {
    struct Case {
        double mode;
        int16_t expected;
    };
    // Truncation is toward zero, so 2.7 gives 2 and -0.5 gives 0. Larger values keep the low 16
    // bits of a 32-bit integer: 65537 gives 1, and 1e12, held at the 32-bit maximum, gives -1.
    const Case modes[] = {{2.7, 2},  {-0.5, 0},  {3.0, 3},        {kNaN, 0},
                          {65537.0, 1}, {1e12, -1}, {-1e12, 0}};
    for (const Case& k : modes) {
        Controller c;
        c.in[38] = k.mode;
        c.step();
        EXPECT_EQ(c.s->ControlMode, k.expected) << "in[38] = " << k.mode;
    }
    auto par = defaultParams();
    par[28] = 20.0;
    par[29] = -20.0;
    par[2] = 10.0;
    Controller c(par);
    // 30 is limited to par[28] = 20, stored times 100 as 2000, and divided by the base par[2] = 10
    // gives 2.0 pu. The single step is no control period, so commands are taken over on every host
    // step.
    c.in[39] = 30.0;
    c.in[40] = 1.05;
    c.in[41] = 995.0;
    c.step();
    EXPECT_EQ(c.s->QCmd, 2000.0f);
    EXPECT_EQ(c.s->QCmdPu, 2.0f);
    EXPECT_EQ(c.s->VoltCmd, static_cast<float>(1.05 * 100.0));
    EXPECT_EQ(c.out[12], static_cast<float>(1.05 * 100.0));
    EXPECT_EQ(c.s->PfCmd, 995.0f);
    c.in[39] = -30.0;
    c.step();
    EXPECT_EQ(c.s->QCmd, -2000.0f);
}

// Each sample enters squared with weight 1/200, so a constant 1.0 reads sqrt(n/200) while the
// window fills: 0.5 after 50 periods. From n = 200 on, each new square replaces an equal old one
// and the sum must not drift.
TEST(SlidingRmsUpdate, WindowFillsOverTwoHundredPeriodsThenHoldsExactly) {
    SlidingRms w{};
    float rms[3];
    for (int n = 1; n <= 260; ++n) {
        SlidingRmsUpdate(w, 1.0f, 2.0f, 0.0f, rms);
        if (n < 200) {
            EXPECT_EQ(rms[0], SqrtF(static_cast<float>(n) * 0.005f)) << n;
        } else {
            EXPECT_EQ(rms[0], 1.0f) << n;
            EXPECT_EQ(rms[1], 2.0f) << n;
        }
        EXPECT_EQ(rms[2], 0.0f);
    }
    // The position wraps at 200: 260 - 200 = 60.
    EXPECT_EQ(w.Index, 60);
}

TEST(SvgControlStep, VoltageFeedbackOfMeasuringPointTwoUsesItsOwnWindows) {
    auto par = defaultParams();
    par[6] = 1.0;   // measuring point 2
    par[35] = 1.0;  // V2 gain exactly 1: sensor scale 1 over a base of the same float
    par[5] = static_cast<double>(0.00061037f) / 100.0;
    Controller c(par);
    // The exact comparisons below hold only with a gain of exactly 1, so the test stops here
    // otherwise.
    ASSERT_EQ(c.s->V2Gain, 1.0f);
    c.in[15] = 3.0;  // line voltages ab 1, bc 2, ca -3
    c.in[16] = 2.0;
    c.in[17] = 0.0;
    for (int k = 0; k < 400; ++k) c.step();  // 200 control periods
    EXPECT_EQ(c.s->V2RmsValue[0], 1.0f);
    EXPECT_EQ(c.s->V2RmsValue[1], 2.0f);
    EXPECT_EQ(c.s->V2RmsValue[2], 3.0f);
    c.step();
    c.step();
    // (1 + 2 + 3) times the float 0.3333333f is just under 2, so the expected value is 1.99999988f
    // and not 2.0f.
    EXPECT_EQ(c.s->VoltFeedback, 6.0f * 0.3333333f);
    EXPECT_EQ(c.s->VoltFeedback, 1.99999988f);
}

TEST(SvgControlStep, TuningInputsReachTheRegulatorsOnlyWhileNotRunning) {
    Controller c;
    c.in[27] = 0.8;
    c.in[28] = 20.0;
    c.in[29] = 50.0;
    c.run(2);
    EXPECT_EQ(c.s->CurrentPiB.Kp, 0.8f);
    // The host gain 20 is stored times 100 as 2000, then scaled by 0.001 to a working gain of 2;
    // likewise 50 becomes 5000 and then 0.05.
    EXPECT_EQ(c.s->VoltPiSettings.Kp, 2000.0f);
    EXPECT_EQ(c.s->VoltPi.Kp, 2000.0f * 0.001f);
    EXPECT_EQ(c.s->VoltPi.Ki, 5000.0f * 0.00001f);
    EXPECT_EQ(c.s->PfCmdMax, 1000.0f);
    // The start must come before the gains change, since until then a new value would still be
    // taken over.
    c.in[0] = 1.0;
    c.run(2);
    c.in[27] = 3.0;
    c.in[28] = 1.0;
    c.run(4);
    EXPECT_EQ(c.s->CurrentPiA.Kp, 0.8f);
    EXPECT_EQ(c.s->VoltPiSettings.Kp, 2000.0f);
}

TEST(SvgControlStep, OutputTenKeepsTheHostValueAndTheOthersShowTheState) {
    Controller c;
    c.out[10] = 123.25;
    c.in[21] = 0.9;
    c.run(50);
    EXPECT_EQ(c.out[10], 123.25);
    // The expected value repeats the float rounding before it widens to double; about 0.7344 here.
    EXPECT_EQ(c.out[15], static_cast<double>(static_cast<float>(0.9 * 1000.0) * 0.000816f));
    EXPECT_EQ(c.out[7], static_cast<double>(c.s->PllAngleOut));
    EXPECT_EQ(c.out[8], static_cast<double>(c.s->FrequencyX100 / 100.0f));
    EXPECT_EQ(c.out[14], static_cast<double>(c.s->PllPosFrame.DsFil));
}

TEST(SvgControlStep, NullStateIsReportedAndWritesNothing) {
    // The outputs start at 7.0, so a single write, even of 0, would show.
    std::vector<double> in(kSvgInputCount, 0.0), out(kSvgOutputCount, 7.0);
    char buffer[104] = {};
    testsupport::StdoutCapture capture;
    EXPECT_EQ(SvgControlStep(nullptr, in.data(), out.data(), buffer), 1);
    EXPECT_EQ(capture.take(), "instance create failed\n");
    for (double v : out) EXPECT_EQ(v, 7.0);
}

}  // namespace
