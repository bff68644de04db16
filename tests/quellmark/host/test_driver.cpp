// The per-step driver with the firmware's task bodies replaced by recorders
// (linker --wrap): the task schedule and the harness's own emulation
// (switchgear, chopper hysteresis, stator-contactor delay, ride-through clear,
// clock) are seen on their own, through the exported entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "QuellmarkInstanceTest.h"
#include "host/BIOSEmulation.h"
#include "host/PLLTEST.h"
#include "host/VelmoraITF.h"
#include "params/ParamBlock.h"
#include "state/StateItems.h"
#include "state/StateVars.h"

namespace {

// Records which task bodies the driver calls and at which step, and checks the harness's own
// variables and outputs after each step. The recorders below append to g_trace under
// g_currentStep, which the fixture raises before it calls the base step. Tests feed the driver by
// input channels or by writing named items into the state buffer, which the next step restores
// into the global variables, and then read those globals or the outputs. A value has to be written
// before the step that should see it. Most expectations rest on the fifteen-step interrupt cycle,
// where count 1 falls on steps 2, 17, 32 and so on.
struct Call {
    long step;
    std::string name;
};
std::vector<Call> g_trace;
long g_currentStep = 0;
void record(const char* name) { g_trace.push_back({g_currentStep, name}); }

}  // namespace

// Stand-ins for `void name()`, reached through the linker's --wrap of the
// function's mangled name.
#define RECORDER(len, name) \
    extern "C" void __wrap__Z##len##name##v() { record(#name); }
// The number is the length of the function name, as the mangled symbol carries it:
// LSC_Control_Task1 has 17 characters, which gives _Z17LSC_Control_Task1v. It has to match the
// name, or the wrapper defines a symbol that no call is redirected to. The definitions have C
// linkage so that the compiler leaves the __wrap_ name as written.
RECORDER(17, LSC_Control_Task1)
RECORDER(17, GSC_Control_Task1)
RECORDER(13, Control_Task2)
RECORDER(13, Control_Task3)
RECORDER(22, Control_BackgroundTask)
RECORDER(18, Datapass_PushTask1)
RECORDER(12, Control_Init)

namespace {

constexpr int kSlots = 3423;

class Driver : public QuellmarkInstanceTest {
protected:
    // The trace is cleared and the step set to 0 before the base set-up runs, so calls made during
    // Init are kept in the trace under step 0.
    void SetUp() override {
        g_trace.clear();
        g_currentStep = 0;
        QuellmarkInstanceTest::SetUp();
    }
    void step() {
        ++g_currentStep;
        QuellmarkInstanceTest::step();
    }
    // Writes an item's slot in this instance's buffer; the next Step restores it.
    void setItem(const std::string& item, double v) {
        // The buffer is an array of bytes with 8 per slot, so slot 3 starts at byte 24, and the
        // double is copied in byte by byte. The global variable keeps its old value until the next
        // step.
        for (const StateItem& it : kStateItems)
            if (item == it.name) {
                std::memcpy(state.data() + 8 * it.slot, &v, 8);
                return;
            }
        // FAIL returns from this helper only; the calling test is marked failed but runs on.
        FAIL() << "no item " << item;
    }
    // Leaves out step 0, so calls made during Init do not count as part of the schedule.
    std::vector<long> stepsOf(const std::string& name) const {
        std::vector<long> s;
        for (const Call& c : g_trace)
            if (c.name == name && c.step > 0) s.push_back(c.step);
        return s;
    }
};

// The end is inclusive and need not be hit: arithmetic(197, 200, 400) gives 197 and 397.
std::vector<long> arithmetic(long first, long period, long last) {
    std::vector<long> v;
    for (long k = first; k <= last; k += period) v.push_back(k);
    return v;
}

// The line-side task runs every 3 steps and the rotor-side task every 5, both from step 2. Task2
// runs on every fourth rotor-side tick, so first on the fourth one (2, 7, 12, 17), and Task3 on
// every tenth Task2, 17 + 9 * 20 = 197.
TEST_F(Driver, TasksRunOnTheirScheduleCountedFromTheFirstStep) {
    for (int k = 0; k < 400; ++k) step();
    EXPECT_EQ(stepsOf("LSC_Control_Task1"), arithmetic(2, 3, 400));
    EXPECT_EQ(stepsOf("GSC_Control_Task1"), arithmetic(2, 5, 400));
    EXPECT_EQ(stepsOf("Datapass_PushTask1"), arithmetic(2, 5, 400));
    EXPECT_EQ(stepsOf("Control_Task2"), arithmetic(17, 20, 400));
    EXPECT_EQ(stepsOf("Control_Task3"), arithmetic(197, 200, 400));
    EXPECT_EQ(stepsOf("Control_BackgroundTask"), arithmetic(197, 200, 400));
}

TEST_F(Driver, WithinOneStepTheLineSideRunsFirstThenTheRotorSideAndItsSlowerTasks) {
    // Step 197 is the first on which all six bodies run, because Task3 and the background task are
    // not due earlier.
    for (int k = 0; k < 197; ++k) step();
    std::vector<std::string> at197;
    for (const Call& c : g_trace)
        if (c.step == 197) at197.push_back(c.name);
    // Step 197 is interrupt count 1: both Task1s, then the task emulation.
    EXPECT_EQ(at197, (std::vector<std::string>{"LSC_Control_Task1", "GSC_Control_Task1",
                                               "Datapass_PushTask1", "Control_Task2",
                                               "Control_Task3", "Control_BackgroundTask"}));
}

// With 3 frames Task3 falls on the third Task2, 17 + 2 * 20 = 57, and then on every 60th step.
TEST_F(Driver, Task3FollowsTheTask2FrameCount) {
    gParam.os_Task2Frames = 3;
    for (int k = 0; k < 200; ++k) step();
    EXPECT_EQ(stepsOf("Control_Task3"), arithmetic(57, 60, 200));
}

// The variables are shared by all instances in the process, so a load flag restored for one
// instance is still set when another is initialised. Init must not take that flag as a reason to
// leave out Control_Init.
TEST_F(Driver, AnInitAfterARestoredLoadFlagStillInitialisesTheController) {
    long fresh = 0;
    for (const Call& c : g_trace) fresh += c.name == "Control_Init";
    ASSERT_GT(fresh, 0);
    // A host buffer whose load flag is set reaches the variables at the next Step.
    setItem("bDllDataLoaded", 1.0);
    step();
    EXPECT_EQ(bDllDataLoaded, 1);
    // Cleared only after the step, so that the count below holds nothing but the calls of the
    // second Init.
    g_trace.clear();
    ModelHandle* other = nullptr;
    std::vector<char> otherState(kSlots * 8, 0);
    ASSERT_EQ(InitQuellmarkDLL(&other, 0, 29, 32, params.data(), in.data(), out.data(), 0,
                               otherState.data(), 0.0, 0.0), 0);
    long again = 0;
    for (const Call& c : g_trace) again += c.name == "Control_Init";
    EXPECT_EQ(again, fresh);
    TerminateQuellmarkDLL(other);
}

TEST_F(Driver, RideThroughActionsAreClearedByInput21OnRotorTicksOnly) {
    struct Case {
        double input21;
        bool clears;
    };
    // The input is cut to an integer and compared with 1: 1.9 becomes 1 and clears, while 2.0 does
    // not and NaN becomes 0.
    for (Case c : {Case{1.0, true}, Case{1.9, true}, Case{2.0, false}, Case{0.0, false},
                   Case{std::nan(""), false}}) {
        in[21] = c.input21;
        // Thirty steps are two full interrupt cycles, so each case meets six rotor-side ticks. The
        // four items are written again before every step, so a clear on one step cannot hide a
        // missing or extra clear on the next.
        for (int k = 0; k < 30; ++k) {
            setItem("lvrt_Action", 1.0);
            setItem("hvrt_Action", 1.0);
            setItem("lvrt_IqRef", 5.0);
            setItem("Lsc_Hvrt_IqCmd", 6.0);
            // Read before the step, because the tick is chosen by the count the step starts with.
            const double count = InterruptCounter;
            step();
            const bool rotorTick = count == 1 || count == 6 || count == 11;
            const bool cleared = c.clears && rotorTick;
            EXPECT_EQ(out[27], cleared ? 0.0 : 1.0) << c.input21 << " at count " << count;
            EXPECT_EQ(out[28], cleared ? 0.0 : 1.0);
            EXPECT_EQ(lvrt_IqRef, cleared ? 0.0f : 5.0f);
            EXPECT_EQ(Lsc_Hvrt_IqCmd, cleared ? 0.0f : 6.0f);
        }
    }
}

TEST_F(Driver, StatorContactorRiseShowsAtTheNextTickAndFallsHundredTicksLater) {
    struct Case {
        const char* what;
        long riseFrom, riseTo;  // steps with the command at 1
        long expectRise, expectFall;
    };
    // Ticks are the steps with interrupt count 1: 2, 17, 32, 47, ...
    for (Case c : {Case{"held high", 4, 20, 17, 32 + 100 * 15},
                   Case{"pulse between ticks", 5, 6, 17, 17 + 100 * 15},
                   Case{"rise on the step before a tick", 16, 40, 17, 47 + 100 * 15}}) {
        restart();
        long rise = 0, fall = 0;
        for (long k = 1; k <= 1700; ++k) {
            setItem("gStatorContactor_OnCmd", (k >= c.riseFrom && k <= c.riseTo) ? 1.0 : 0.0);
            step();
            if (!rise && out[16] == 1.0) rise = k;
            if (rise && !fall && out[16] == 0.0) fall = k;
        }
        EXPECT_EQ(rise, c.expectRise) << c.what;
        EXPECT_EQ(fall, c.expectFall) << c.what;
    }
}

TEST_F(Driver, StatorContactorCommandOtherThanZeroOrOneMakesNoEdge) {
    // Edges are made only between exactly 0 and 1, so a command that goes from 0 to 2 must leave
    // both edge variables and the output at 0.
    for (double cmd : {2.0, 3.0, -1.0}) {  // -1.0 restores as 0xFFFFFFFF
        for (int k = 0; k < 40; ++k) {
            setItem("gStatorContactor_OnCmd", cmd);
            step();
            EXPECT_EQ(out[16], 0.0) << cmd;
            EXPECT_EQ(StatorCmdRise, 0.0);
            EXPECT_EQ(StatorCmdFall, 0.0);
        }
    }
}

TEST_F(Driver, ShortCircuitContactorCommandFollowsTheStatorContactorInverted) {
    long fallOfShort = 0;
    for (long k = 1; k <= 1700; ++k) {
        setItem("gStatorContactor_OnCmd", k >= 4 ? 1.0 : 0.0);
        step();
        if (!fallOfShort && SatorShortCmd == 0.0) fallOfShort = k;
    }
    // The stator contactor shows its rise at tick 17, and the short-circuit command falls 100
    // ticks later, at step 1517. Since the first zero is what gets recorded, the command must also
    // be non-zero on every step before that.
    EXPECT_EQ(fallOfShort, 17 + 100 * 15);
}

TEST_F(Driver, SwitchgearFeedbackIsSampledOnTheFirstCountOfTheCycle) {
    struct Case {
        double statorCmd, shortCmd, mainCmd, start;
        uint32_t onFbk, offFbk, shortFbk, mainFbk, chainOpen;
    };
    // On-feedback needs a command of exactly 1 and off-feedback a command of exactly 0, so a
    // command of 2 reports neither. The short-circuit feedback is 1 only for command 0, the
    // reverse of the main contactor's.
    for (Case c : {Case{0, 0, 0, 0, 0, 1, 1, 0, 1}, Case{1, 1, 1, 0, 1, 0, 0, 1, 1},
                   Case{2, 2, 1, 0, 0, 0, 0, 1, 1}}) {
        restart();
        for (long k = 1; k <= 17; ++k) {
            setItem("gStatorContactor_OnCmd", c.statorCmd);
            setItem("gStatorShortContactor_OnCmd", c.shortCmd);
            setItem("io_MainContactor_OnCmd", c.mainCmd);
            step();
            if (k == 1) {
                // The first case ends with this feedback at 1, so finding 0 at step 1 of the next
                // case also relies on restart() having reset the variables.
                EXPECT_EQ(gStatorContactor_OffFbk, 0u);  // no sample before the first tick
            }
        }
        EXPECT_EQ(gStatorContactor_OnFbk, c.onFbk);
        EXPECT_EQ(gStatorContactor_OffFbk, c.offFbk);
        EXPECT_EQ(gStatorShortContactor_OnFbk, c.shortFbk);
        EXPECT_EQ(io_MainContactor_Fbk, c.mainFbk);
        EXPECT_EQ(g_FaultSafetyChainOpen, c.chainOpen);
        EXPECT_EQ(io_FaultExternal1, c.chainOpen);
        EXPECT_EQ(gCB_unLocked, 1u);
        EXPECT_EQ(io_MainFilter_FuseOpenFbk, 0u);
    }
}

TEST_F(Driver, BreakerFeedbackFollowsTheRunRequestAtTheTicks) {
    in[17] = 1.0;
    long fbk = 0;
    for (long k = 1; k <= 2100; ++k) {
        step();
        if (!fbk && gCB_OnFbk == 1) fbk = k;
    }
    // Ticks fall on 2 + 15n: 1997 is too early for the request at step 2000, and the next one is 2
    // + 15 * 134 = 2012.
    EXPECT_EQ(fbk, 2012);  // the first tick after the run request at step 2000
    EXPECT_EQ(g_FaultSafetyChainOpen, 0u);
}

// Each DC-link half switches its chopper on at or above half the on level and
// off at or below half the off level, on line-side ticks.
TEST_F(Driver, ChopperHysteresisOnBothHalves) {
    gParam.chopper_Enb = 1;
    gParam.chopper_OnLvl = 2000;
    gParam.chopper_OffLvl = 1930;
    struct Case {
        double vdc;
        uint32_t expected;
    };
    // The cases build on each other without a restart, since a voltage between the levels keeps
    // the previous state: 1990 stays on after 2000, while 1960 stays off after 1930. Each half
    // sees half the voltage, so 2000 gives 1000 against a level of 1000.
    for (Case c : {Case{1999.9, 0}, Case{2000, 1}, Case{1990, 1}, Case{1930.1, 1}, Case{1930, 0},
                   Case{1960, 0}, Case{2500, 1}}) {
        in[6] = c.vdc;
        for (int k = 0; k < 3; ++k) step();  // three steps hold one line-side tick
        EXPECT_EQ(gChopper_Enb, c.expected) << c.vdc;
        EXPECT_EQ(gChopper2_Enb, c.expected) << c.vdc;
        EXPECT_EQ(out[17], double(c.expected));
        EXPECT_EQ(g_DCChopperEnbZ2, double(c.expected));
    }
}

TEST_F(Driver, ChopperHysteresisOffLeavesTheEnablesAlone) {
    gParam.chopper_Enb = 0;
    gParam.chopper_OnLvl = 2000;
    gParam.chopper_OffLvl = 1930;
    for (double vdc : {0.0, 3000.0}) {
        in[6] = vdc;
        for (int k = 0; k < 3; ++k) {
            // The two enables get opposite values, so a driver that forced both on or both off
            // would be caught, at a voltage below the off level as well as above the on level.
            setItem("gChopper_Enb", 1.0);
            setItem("gChopper2_Enb", 0.0);
            step();
            EXPECT_EQ(gChopper_Enb, 1u);
            EXPECT_EQ(gChopper2_Enb, 0u);
        }
    }
}

// From 1024 on, neighbouring floats are about 1.22e-4 apart. A step of 5e-5 is less than half of
// that, so the sum rounds back to 1024 and the clock stands still. The start input must be 1,
// because the clock is cleared without it.
TEST_F(Driver, SingleFloatClockStopsAt1024Seconds) {
    in[17] = 1.0;
    setItem("saberTimez", 1024.0);
    step();
    EXPECT_EQ(saberTimez, 1024.0);
    EXPECT_EQ(g_SaberSimulationTime, 1024.0f);
}

TEST_F(Driver, LongRunTestRequestRisesAbove999Point4Seconds) {
    in[17] = 1.0;
    for (double t : {999.3, 999.4}) {
        restart();
        in[17] = 1.0;
        for (int k = 0; k < 16; ++k) {
            // Set once only, so that the clock runs on from this value; the 16 steps add about a
            // millisecond, which keeps 999.3 well below the limit.
            if (k == 0) setItem("saberTimez", double(float(t)));
            step();
        }
        EXPECT_EQ(g_SaberTestRunRequest, t > 999.35 ? 1 : 0) << t;
    }
}

// Values are cut towards zero, NaN gives 0 and values out of range stop at the nearest int32
// limit. A plain C++ cast is undefined for NaN and for out-of-range values, so the conversion has
// to deal with them first.
TEST_F(Driver, IntegerInputsHaveDefinedValuesForAnyDouble) {
    struct Case {
        double v;
        int32_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (Case c : {Case{0.9, 0}, Case{-1.5, -1}, Case{2.9, 2}, Case{std::nan(""), 0},
                   Case{1e300, INT32_MAX}, Case{-inf, INT32_MIN}, Case{2147483647.5, INT32_MAX},
                   Case{-2147483648.9, INT32_MIN}}) {
        in[20] = c.v;
        in[21] = c.v;
        step();
        EXPECT_EQ(EnableSimFault, c.expected) << c.v;
        EXPECT_EQ(DisEnableFRT_Function, c.expected) << c.v;
    }
}

TEST_F(Driver, HostCopiesTheRideThroughSettingsIntoTheParameterBlock) {
    const double values[7] = {1.14, 0.08, 1, 0.15, 0.1, 0, 30};
    // Inputs 22 to 28 carry the seven settings in the order checked below; the parameters hold
    // them in single precision, hence the float() around fractions such as 1.14.
    for (int i = 0; i < 7; ++i) in[22 + i] = values[i];
    step();
    EXPECT_EQ(gParam.frt_HvrtIqRefOnLvl, float(1.14));
    EXPECT_EQ(gParam.frt_HvrtIqRefHyst, float(0.08));
    EXPECT_EQ(gParam.frt_HvrtIqMargin, 1.0f);
    EXPECT_EQ(gParam.frt_HvrtLscDeadbandPu, float(0.15));
    EXPECT_EQ(gParam.frt_HvrtDeadbandPu, float(0.1));
    EXPECT_EQ(gParam.frt_HvrtIqMagMargin, 0.0f);
    EXPECT_EQ(gParam.frt_AsymHvrtOnLvl, 30.0f);
}

// After 6 the counter jumps to 11 and holds; steps 7 to 9 show both the jump and the hold.
TEST_F(Driver, StepCountRunsOneToSixThenStaysAtEleven) {
    std::vector<int32_t> seen;
    for (int k = 0; k < 9; ++k) {
        step();
        seen.push_back(outputcnt);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 11, 11, 11}));
}

}  // namespace
