// The host's view of libquellmark.so: entry points, channel map, the per-step
// driver's clock, requests, latches, switchgear emulation and snapshot, seen
// through the exported functions exactly as a simulator calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "SlotMap.h"
#include "TestSupport.h"

using testsupport::slotOf;

namespace {

// Loads the shared library for each test and calls it through simhost instances, checking results,
// outputs and state slots. A test gets an initialised instance from create(), sets inputs or
// slots, calls step with a step number that starts at 1, and reads back what the step left. Slots
// are found by variable name through slotOf, and values written to them take effect at the next
// step. The refusal tests call the library's entry points directly with bad arguments, as an
// instance would always pass complete ones.
constexpr int kInputs = 29, kOutputs = 32, kSlots = 3423;

// Tests reach the three phases as kLineUa + i and kRotorUa + i, so each group of phases must stay
// on consecutive channels.
enum Out {
    kRotorUa = 0, kGscPwmEnb = 3, kLineUa = 4, kLineUb = 5, kLineUc = 6, kSeqStatus = 8,
    kInterruptCounter = 14, kTask1GenTrigger = 15, kStatorCmdZ1 = 16, kChopperZ1 = 17,
    kVdcGrid = 20, kLvrtAction = 27, kHvrtAction = 28,
};
enum In { kVdc = 6, kStart = 17, kTorque = 18, kQPower = 19, kSimFault = 20, kFrtOff = 21 };

class QuellmarkHost : public ::testing::Test {
protected:
    void SetUp() override {
        lib = testsupport::openModel("quellmark");
        ASSERT_TRUE(lib);
    }

    // Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. An instance whose init failed is therefore still handed back,
    // with the test marked as failed.
    std::unique_ptr<simhost::Instance> create() {
        auto inst = std::make_unique<simhost::Instance>(*lib, 1, kInputs, kOutputs, kSlots);
        inst->params[0] = 50.0;
        EXPECT_EQ(inst->init(0.0, 0), 0);
        return inst;
    }

    // One host step; `k` counts steps from 1.
    static void step(simhost::Instance& inst, long k) {
        // Time is computed from the step number and not summed up, so rounding errors do not grow
        // over long runs.
        ASSERT_EQ(inst.step(k * simhost::kHostStep, 0), 0);
    }

    // Instances are built on this library, so it must outlive them. Those made in a test are
    // locals and are gone before the fixture is destroyed.
    std::unique_ptr<simhost::Library> lib;
};

TEST_F(QuellmarkHost, InterruptCounterCountsOneToFifteenFromTheFirstStep) {
    auto q = create();
    for (long k = 1; k <= 40; ++k) {
        step(*q, k);
        // Step 15 gives 15 and step 16 gives 1 again; forty steps cover two such wraps.
        EXPECT_EQ(q->outputs[kInterruptCounter], double((k - 1) % 15 + 1)) << "step " << k;
        EXPECT_EQ(q->outputs[kTask1GenTrigger], 0.0);
    }
}

TEST_F(QuellmarkHost, RunRequestsFollowTheClockOfTheStartInput) {
    auto q = create();
    const int runReq = slotOf("g_RunRequest"), load = slotOf("g_LoadRequirement"),
              cbClose = slotOf("g_CBclose");
    ASSERT_GT(runReq, 0);
    q->inputs[kStart] = 1.0;
    // Steps count from 1, so 0 can stand for "not seen yet" and only the first step with the flag
    // set is kept.
    long firstRun = 0, firstLoad = 0, firstCb = 0;
    for (long k = 1; k <= 10000; ++k) {
        step(*q, k);
        if (!firstRun && q->stateSlot(runReq) == 1.0) firstRun = k;
        if (!firstLoad && q->stateSlot(load) == 1.0) firstLoad = k;
        if (!firstCb && q->stateSlot(cbClose) == 1.0) firstCb = k;
    }
    // With 5e-5 s per step these are about 0.1, 0.2 and 0.5 s on the clock. The exact step depends
    // on how the single-precision clock adds up and on how it is compared, so a change to either
    // can move a result by one step.
    EXPECT_EQ(firstRun, 2000);
    EXPECT_EQ(firstLoad, 4001);
    EXPECT_EQ(firstCb, 10000);

    // Dropping the start input clears the requests and the clock in that very step;
    // raising it again restarts the clock at one step.
    q->inputs[kStart] = 0.5;
    // An input of 0.5 already counts as off.
    step(*q, 10001);
    EXPECT_EQ(q->stateSlot(runReq), 0.0);
    EXPECT_EQ(q->stateSlot(load), 0.0);
    EXPECT_EQ(q->stateSlot(cbClose), 0.0);
    EXPECT_EQ(q->stateSlot(slotOf("saberTimez")), 0.0);
    q->inputs[kStart] = 1.0;
    step(*q, 10002);
    EXPECT_EQ(q->stateSlot(slotOf("saberTimez")), double(float(5e-5)));
}

TEST_F(QuellmarkHost, InputsReachTheirVariablesWithTheirConversions) {
    auto q = create();
    q->inputs[kVdc] = 1800.1;
    q->inputs[kTorque] = 0.1;
    q->inputs[kQPower] = -1.0 / 3.0;
    step(*q, 1);
    // The DC voltage is split into two equal halves kept in double precision, while the output is
    // the sum rounded to float. The commands are rounded to float as well; 0.1 and -1/3 have no
    // exact float value, so a missing or extra rounding would show.
    EXPECT_EQ(q->stateSlot(slotOf("VoltDCbus1")), 0.5 * 1800.1);
    EXPECT_EQ(q->stateSlot(slotOf("VoltDCbus2")), 0.5 * 1800.1);
    EXPECT_EQ(q->outputs[kVdcGrid], double(float(0.5 * 1800.1 + 0.5 * 1800.1)));
    EXPECT_EQ(q->stateSlot(slotOf("saberSim_TorqueCommand")), double(float(0.1)));
    EXPECT_EQ(q->stateSlot(slotOf("saberSim_QPowerCommand")), double(float(-1.0 / 3.0)));
}

// Line-side references are latched before each line-side Task1 (counts 1, 4, 7,
// 10, 13), the rotor-side ones before each rotor-side Task1 (1, 6, 11), and only
// while the converter's PWM is enabled.
TEST_F(QuellmarkHost, ModulationReferencesAreLatchedOnTheirTicksOnly) {
    auto q = create();
    std::vector<double> prevLine(3, 0.0), prevRotor(3, 0.0);
    for (long k = 1; k <= 31; ++k) {
        // The value changes at every step and differs by phase and side, so an output tells at
        // which step it was latched. At step 5 (count 4) the line side takes 0.05 while the rotor
        // side keeps the -0.02 of step 2 until step 7.
        const double value = 0.01 * k;
        q->setStateSlot(slotOf("lsc_PwmEnb"), 1.0);
        q->setStateSlot(slotOf("gsc_PwmEnb"), 1.0);
        for (int i = 0; i < 3; ++i) {
            const char* ph[3] = {"a", "b", "c"};
            q->setStateSlot(slotOf(std::string("lsc_U") + ph[i] + "Cmd1"), value + i);
            q->setStateSlot(slotOf(std::string("gsc_U") + ph[i] + "Cmd1"), -value - i);
        }
        step(*q, k);
        const int count = (k - 1) % 15;  // interrupt count before this step's increment
        const bool lineTick = count == 1 || count == 4 || count == 7 || count == 10 || count == 13;
        const bool rotorTick = count == 1 || count == 6 || count == 11;
        for (int i = 0; i < 3; ++i) {
            // Between ticks the output must repeat the last latched value, although the commands
            // in the slots have moved on.
            const double line = lineTick ? double(float(value + i)) : prevLine[i];
            const double rotor = rotorTick ? double(float(-value - i)) : prevRotor[i];
            EXPECT_EQ(q->outputs[kLineUa + i], line) << "step " << k;
            EXPECT_EQ(q->outputs[kRotorUa + i], rotor) << "step " << k;
            prevLine[i] = line;
            prevRotor[i] = rotor;
        }
    }
    // Without a PWM enable the latch writes zeros.
    q->setStateSlot(slotOf("lsc_PwmEnb"), 0.0);
    q->setStateSlot(slotOf("gsc_PwmEnb"), 0.0);
    // The outputs still hold non-zero values from steps 29 and 27, so the zeros must come from the
    // latch at this step.
    step(*q, 32);  // count 1: both ticks
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(q->outputs[kLineUa + i], 0.0);
        EXPECT_EQ(q->outputs[kRotorUa + i], 0.0);
    }
}

TEST_F(QuellmarkHost, SnapshotIsTakenOnceForFlagOneOnly) {
    auto q = create();
    const double sentinel = 12345.0;
    q->setStateSlot(0, sentinel);
    // Only the value 1 asks for a snapshot. These other flags must leave the buffer alone and must
    // not use up the single snapshot, which is still taken by the step after the loop.
    for (int flag : {0, 2, -1}) {
        ASSERT_EQ(q->step(5e-5, flag), 0);
        EXPECT_EQ(q->stateSlot(0), sentinel) << "flag " << flag;
    }
    ASSERT_EQ(q->step(1e-4, 1), 0);
    EXPECT_EQ(q->stateSlot(0), 0.0);  // the PLL object's input, zero
    q->setStateSlot(0, sentinel);
    ASSERT_EQ(q->step(1.5e-4, 1), 0);
    // The second request with flag 1 leaves the slot as the host wrote it.
    EXPECT_EQ(q->stateSlot(0), sentinel);

    // A new model object takes its snapshot again.
    q->terminate();
    auto again = create();
    again->setStateSlot(0, sentinel);
    ASSERT_EQ(again->step(5e-5, 1), 0);
    EXPECT_EQ(again->stateSlot(0), 0.0);
}

TEST_F(QuellmarkHost, InitLeavesSlotZeroAndIgnoresTheRestoreFlag) {
    std::vector<std::vector<char>> buffers;
    for (int restore : {0, 1, 7}) {
        simhost::Instance q(*lib, 1, kInputs, kOutputs, kSlots);
        q.params[0] = 50.0;
        // A non-zero mark, so that an Init that cleared or filled slot 0 would be noticed.
        q.setStateSlot(0, -7.5);
        ASSERT_EQ(q.init(0.0, restore), 0);
        EXPECT_EQ(q.stateSlot(0), -7.5);
        buffers.push_back(q.state);
    }
    // Whole buffers are compared byte by byte. As the three Inits run one after another in the
    // same process, equality also means that an earlier instance leaves no trace in a later one's
    // initial state.
    EXPECT_EQ(buffers[0], buffers[1]);
    EXPECT_EQ(buffers[0], buffers[2]);
}

TEST_F(QuellmarkHost, TerminatePrintsItsTextAsCodePage936Bytes) {
    auto q = create();
    testsupport::StdoutCapture capture;
    EXPECT_EQ(q->terminate(), 0);
    // Written as byte escapes, so the expected text does not depend on the encoding of the source
    // file.
    EXPECT_EQ(capture.take(), "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD\n");
}

TEST_F(QuellmarkHost, StepAndTerminateRefuseAMissingHandle) {
    // The outputs start at -3.0, so the loop at the end shows that a refused step writes none of
    // them.
    std::vector<double> in(kInputs), out(kOutputs, -3.0);
    std::vector<char> state(kSlots * 8, 0);
    EXPECT_EQ(lib->step(nullptr, 0, in.data(), out.data(), 0, state.data(), 0.0), 1);
    EXPECT_EQ(lib->terminate(nullptr), 1);
    for (double v : out) EXPECT_EQ(v, -3.0);
}

TEST_F(QuellmarkHost, InitRefusesTooFewChannelsWithOneLine) {
    struct Case {
        int inputs, outputs;
    };
    // One channel too few on either side is enough for a refusal, and a negative count must be
    // refused even when the other count is ample.
    for (Case c : {Case{28, 32}, Case{29, 31}, Case{0, 0}, Case{-1, 40}}) {
        std::vector<double> params{50.0}, in(kInputs), out(kOutputs);
        std::vector<char> state(kSlots * 8, 0x5A);
        // Starts as a non-null value, so the null found afterwards must have been written by Init.
        void* handle = reinterpret_cast<void*>(0x1);
        testsupport::StdoutCapture capture;
        int32_t rc = lib->init(&handle, 0, c.inputs, c.outputs, params.data(), in.data(), out.data(),
                               0, state.data(), 0.0, 0.0);
        std::string text = capture.take();
        EXPECT_NE(rc, 0);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find("inputs"), std::string::npos) << text;
        // A refused Init must not have touched the host's state buffer; every byte still has its
        // fill value.
        EXPECT_TRUE(std::all_of(state.begin(), state.end(), [](char b) { return b == 0x5A; }));
        EXPECT_EQ(lib->step(handle, 0, in.data(), out.data(), 0, state.data(), 0.0), 1);
    }
}

TEST_F(QuellmarkHost, InitRefusesMissingArrays) {
    std::vector<double> params{50.0}, in(kInputs), out(kOutputs);
    std::vector<char> state(kSlots * 8, 0);
    void* handle = nullptr;
    // With no place to store a handle, Init can only report the failure by its result.
    EXPECT_EQ(lib->init(nullptr, 0, kInputs, kOutputs, params.data(), in.data(), out.data(), 0,
                        state.data(), 0.0, 0.0), 1);
    EXPECT_EQ(lib->init(&handle, 0, kInputs, kOutputs, nullptr, in.data(), out.data(), 0,
                        state.data(), 0.0, 0.0), 1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(lib->init(&handle, 0, kInputs, kOutputs, params.data(), in.data(), out.data(), 0,
                        nullptr, 0.0, 0.0), 1);
    EXPECT_EQ(handle, nullptr);
}

// Each instance keeps its own latched references: on steps without a tick an
// instance shows what it latched itself, never another instance's values.
TEST_F(QuellmarkHost, LatchedReferencesBelongToTheirInstance) {
    // Both instances run in one process and take turns, so anything latched in a shared variable
    // would pass from one to the other. Step 3 has no tick: a must still show the 0.5 it latched
    // at step 2, although b has run its own tick in between.
    auto a = create();
    auto b = create();
    for (long k = 1; k <= 30; ++k) {
        a->setStateSlot(slotOf("lsc_PwmEnb"), 1.0);
        a->setStateSlot(slotOf("lsc_UaCmd1"), 0.5);
        a->setStateSlot(slotOf("gsc_PwmEnb"), 1.0);
        a->setStateSlot(slotOf("gsc_UaCmd1"), -0.5);
        step(*a, k);
        step(*b, k);
        EXPECT_EQ(b->outputs[kLineUa], 0.0) << "step " << k;
        EXPECT_EQ(b->outputs[kRotorUa], 0.0) << "step " << k;
        // The first tick for both sides is step 2, so a has nothing latched at step 1.
        if (k >= 2) {
            EXPECT_EQ(a->outputs[kLineUa], 0.5) << "step " << k;
            EXPECT_EQ(a->outputs[kRotorUa], -0.5) << "step " << k;
        }
    }
}

}  // namespace
