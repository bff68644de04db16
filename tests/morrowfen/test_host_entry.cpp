// Morrowfen's entry points through simhost's loader, as a simulator host
// calls them: count checks, return codes and console texts, null handles and
// arrays, the output snapshot and instance independence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <simhost/Loader.h>
#include "MorrowfenChannels.h"
#include "TestSupport.h"

namespace {

using simhost::Instance;
using simhost::Library;

// Slots 36 to 39 lie past the snapshot and act as a guard zone: a copy that runs too long
// overwrites a sentinel there.
constexpr int kSlots = 40;  // more than the 36 Morrowfen writes
constexpr double kSentinel = -12345.678;

// The library is opened anew for each test. Instances are locals of the test bodies, so they are
// destroyed before the library member they were built on.
class HostEntry : public ::testing::Test {
protected:
    std::unique_ptr<Library> lib = testsupport::openModel("morrowfen");

    // Every state slot starts at the sentinel, so a later comparison tells a slot that was written
    // from one that was left alone. The counts 90 and 36 are the channel counts that Init accepts.
    std::unique_ptr<Instance> makeInstance() {
        auto inst = std::make_unique<Instance>(*lib, 1, 90, 36, kSlots);
        for (int k = 0; k < kSlots; ++k) inst->setStateSlot(k, kSentinel);
        return inst;
    }
    // Inputs of step k at 50 us per step. The line voltages have a peak of 35000 * sqrt(2) =
    // 49497.47 V and lead the phase voltages by 0.5236 rad, or 30 degrees; the phases are 2.0944
    // rad, or 120 degrees, apart. The currents are constant at 3, 103 and 203.
    static void fillGrid(Instance& inst, int k) {
        const double t = 5e-5 * k;
        for (int i = 0; i < 3; ++i) {
            inst.inputs[MfIn::LineVoltageAB + i] = 49497.47 * std::sin(314.159 * t - i * 2.0944 + 0.5236);
            inst.inputs[MfIn::GridVoltageA + i] = 28577.89 * std::sin(314.159 * t - i * 2.0944);
            inst.inputs[MfIn::SvgCurrentA + i] = 100.0 * i + 3.0;
        }
        inst.inputs[MfIn::RunCommand] = 1.0;
        inst.inputs[MfIn::RatedLineVoltage] = 35000.0;
        inst.inputs[MfIn::DqVoltageFilterCutoff] = 100.0;
        inst.inputs[MfIn::PllProportionalGain] = 9.0;
        inst.inputs[MfIn::PllIntegralGain] = 300.0;
    }
};

TEST_F(HostEntry, InitChecksTheChannelCounts) {
    struct Case {
        int inputs, outputs, rc;
        const char* text;
    };
    // The input count is checked first: 91/35 is wrong in both counts, yet it returns 2 and prints
    // only the input text. Texts are compared in full, including the newline, so a host that
    // matches on them sees no change.
    const Case cases[] = {
        {90, 36, 0, ""},
        {91, 36, 2, "Number of Input is concided with the setting\n"},
        {91, 35, 2, "Number of Input is concided with the setting\n"},
        {0, 0, 2, "Number of Input is concided with the setting\n"},
        {90, 35, 3, "Number of Output is concided with the setting\n"},
        {90, 37, 3, "Number of Output is concided with the setting\n"},
    };
    for (const Case& c : cases) {
        auto inst = makeInstance();
        testsupport::StdoutCapture out;
        EXPECT_EQ(inst->init(c.inputs, c.outputs, 0.0, 0), c.rc) << c.inputs << "/" << c.outputs;
        EXPECT_EQ(out.take(), c.text);
        // A handle comes back even when the counts are refused, so the host must still pass it to
        // Terminate, which accepts it with 0.
        EXPECT_NE(inst->handle(), nullptr);
        EXPECT_EQ(inst->terminate(), 0);
    }
}

TEST_F(HostEntry, StepAfterAFailedInitReportsAndTouchesNothing) {
    // Each pass makes one count wrong: 91 inputs go with 36 outputs (code 2), 90 inputs with 35
    // outputs (code 3). Step must behave alike after both.
    for (int inputs : {91, 90}) {
        auto inst = makeInstance();
        ASSERT_NE(inst->init(inputs, inputs == 90 ? 35 : 36, 0.0, 0), 0);
        // Filled after Init, so that any change seen below can only come from Step.
        std::fill(inst->outputs.begin(), inst->outputs.end(), kSentinel);
        testsupport::StdoutCapture out;
        // The snapshot flag is 1 on purpose: with 0 the untouched state slots would prove nothing.
        EXPECT_EQ(inst->step(0.0, 1), 1);
        EXPECT_EQ(out.take(), "instance create failed\n");
        for (double y : inst->outputs) EXPECT_EQ(y, kSentinel);
        for (int k = 0; k < kSlots; ++k) EXPECT_EQ(inst->stateSlot(k), kSentinel);
        EXPECT_EQ(inst->terminate(), 0);
    }
}

TEST_F(HostEntry, NullHandleInStepAndTerminate) {
    std::vector<double> in(90, 1.0), out(36, kSentinel);
    // The buffer has room for 36 doubles as raw bytes; the fill pattern shows a write to any
    // single byte.
    std::vector<char> state(36 * 8, 0x5A);
    testsupport::StdoutCapture capture;
    EXPECT_EQ(lib->step(nullptr, 0, in.data(), out.data(), 1, state.data(), 0.0), 1);
    EXPECT_EQ(lib->terminate(nullptr), 0);
    // One capture spans both calls and holds the text once, so Terminate accepts a null handle
    // silently while Step reports it.
    EXPECT_EQ(capture.take(), "instance create failed\n");
    for (double y : out) EXPECT_EQ(y, kSentinel);
    for (char c : state) EXPECT_EQ(c, 0x5A);
}

TEST_F(HostEntry, StepRefusesNullArraysAndTouchesNothing) {
    auto inst = makeInstance();
    ASSERT_EQ(inst->init(0.0, 0), 0);
    std::vector<double> in(90, 1.0), out(36, kSentinel);
    std::vector<char> state(36 * 8, 0x5A);
    struct Case {
        bool nullIn, nullOut, nullState;
        int snapshot, rc;
    };
    // The state array is required only when a snapshot is asked for: null with flag 1 is refused,
    // null with flag 0 runs. The accepted case must stay last, because its step may write the
    // shared output array, which the refused cases expect to be still at the sentinel.
    for (Case c : {Case{true, false, false, 0, 1}, Case{false, true, false, 0, 1},
                   Case{false, false, true, 1, 1}, Case{false, false, true, 0, 0}}) {
        testsupport::StdoutCapture capture;
        const int rc = lib->step(inst->handle(), 0, c.nullIn ? nullptr : in.data(),
                                 c.nullOut ? nullptr : out.data(), c.snapshot,
                                 c.nullState ? nullptr : state.data(), 0.0);
        const std::string text = capture.take();
        EXPECT_EQ(rc, c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(text, "Morrowfen Step refused: null input, output or state array\n");
            for (double y : out) EXPECT_EQ(y, kSentinel);
        }
    }
    // This also covers the accepted step: it ran with flag 0 and a null state pointer, so nothing
    // may have reached the buffer.
    for (char c : state) EXPECT_EQ(c, 0x5A);
}

TEST_F(HostEntry, InitRefusesNullArrays) {
    struct Case {
        const char* text;
        bool nullHandleAddress, nullInputs, nullOutputs, nullState;
    };
    const Case cases[] = {
        {"Morrowfen Init refused: null handle address\n", true, false, false, false},
        {"Morrowfen Init refused: null input array\n", false, true, false, false},
        {"Morrowfen Init refused: null output array\n", false, false, true, false},
        {"Morrowfen Init refused: null state buffer\n", false, false, false, true},
    };
    for (const Case& c : cases) {
        std::vector<double> in(90, 0.0), out(36, kSentinel);
        std::vector<char> state(36 * 8, 0);
        // A recognisable non-null start value, so that an Init which never stores a handle can be
        // told from one that does. It is never dereferenced, since the assertion below stops the
        // test if it is still in place.
        void* handle = reinterpret_cast<void*>(0x1);
        testsupport::StdoutCapture capture;
        const int rc = lib->init(c.nullHandleAddress ? nullptr : &handle, 0, 90, 36, nullptr,
                                 c.nullInputs ? nullptr : in.data(),
                                 c.nullOutputs ? nullptr : out.data(), 0,
                                 c.nullState ? nullptr : state.data(), 0.0, 0.0);
        EXPECT_EQ(rc, 1) << c.text;
        if (!c.nullHandleAddress) {
            // The handle exists but holds no model.
            ASSERT_NE(handle, reinterpret_cast<void*>(0x1));
            // The host may ignore Init's return code and step anyway; the handle without a model
            // must then give the same refusal as a failed count check. The capture is still open,
            // so the expected text is Init's message followed by Step's.
            EXPECT_EQ(lib->step(handle, 0, in.data(), out.data(), 0, state.data(), 0.0), 1);
            EXPECT_EQ(lib->terminate(handle), 0);
            EXPECT_EQ(capture.take(), std::string(c.text) + "instance create failed\n");
        } else {
            EXPECT_EQ(capture.take(), c.text);
        }
        // Neither the refused Init nor the Step after it may write outputs.
        for (double y : out) EXPECT_EQ(y, kSentinel);
    }
}

TEST_F(HostEntry, SnapshotFlagOneCopiesTheOutputsIntoTheFirst36Slots) {
    // Only the exact value 1 requests the copy. The flags 2 and -1 would pass a plain nonzero
    // test, so they guard against the comparison being loosened.
    for (int flag : {1, 0, 2, -1}) {
        auto inst = makeInstance();
        ASSERT_EQ(inst->init(), 0);
        for (int k = 0; k < 50; ++k) {
            fillGrid(*inst, k);
            ASSERT_EQ(inst->step(5e-5 * k, flag), 0);
        }
        for (int j = 0; j < 36; ++j) {
            const double slot = inst->stateSlot(j);
            if (flag == 1) {
                // NaN never equals itself, so a slot and an output that are both NaN need their
                // own test to count as a match.
                EXPECT_TRUE(slot == inst->outputs[j] || (std::isnan(slot) && std::isnan(inst->outputs[j])))
                    << "slot " << j;
            } else {
                EXPECT_EQ(slot, kSentinel) << "flag " << flag << " slot " << j;
            }
        }
        for (int j = 36; j < kSlots; ++j) EXPECT_EQ(inst->stateSlot(j), kSentinel) << "slot " << j;
    }
}

// The first Step works from its own inputs at model time 0.
TEST_F(HostEntry, FirstStepUsesThatStepsInputs) {
    auto inst = makeInstance();
    ASSERT_EQ(inst->init(), 0);
    // Set after Init, so the values can only reach the outputs if Step reads its inputs before
    // computing. The output currents are the inputs with their sign reversed.
    inst->inputs[MfIn::SvgCurrentA] = 7.0;
    inst->inputs[MfIn::SvgCurrentB] = -2.0;
    inst->inputs[MfIn::SvgCurrentC] = 0.5;
    // The host time 123.0 must not matter: the angle below is still the start value 1.4 rad, which
    // is about 0.2228 of a turn.
    ASSERT_EQ(inst->step(123.0), 0);
    EXPECT_EQ(inst->outputs[MfOut::SvgCurrentOutA], -7.0);
    EXPECT_EQ(inst->outputs[MfOut::SvgCurrentOutB], 2.0);
    EXPECT_EQ(inst->outputs[MfOut::SvgCurrentOutC], -0.5);
    EXPECT_NEAR(inst->outputs[MfOut::PllAnglePerTurn], 1.4 / 6.283185307179586, 1e-15);  // angle at its start value
}

// Neither Init's arrays, restore flag, state buffer nor time influence the
// model; two instances stepped alike give the same outputs.
TEST_F(HostEntry, InitArgumentsDoNotInfluenceTheOutputs) {
    auto a = makeInstance();
    auto b = makeInstance();
    // Everything that Init receives differs between the two instances: inputs, outputs, a
    // parameter, the state slots, the time and the restore flag.
    std::fill(b->inputs.begin(), b->inputs.end(), 777.0);
    std::fill(b->outputs.begin(), b->outputs.end(), -3.0);
    b->params[0] = 99.0;
    for (int k = 0; k < kSlots; ++k) b->setStateSlot(k, 1e6 + k);
    ASSERT_EQ(a->init(0.0, 0), 0);
    ASSERT_EQ(b->init(42.0, 1), 0);
    std::fill(b->inputs.begin(), b->inputs.end(), 0.0);  // from here on both get the same inputs
    for (int k = 0; k < 2000; ++k) {
        fillGrid(*a, k);
        fillGrid(*b, k);
        ASSERT_EQ(a->step(5e-5 * k), 0);
        // The host time stays one second ahead of the other instance for all 2000 steps, so any
        // use of it in the model would show up as a difference.
        ASSERT_EQ(b->step(5e-5 * k + 1.0), 0);
        // A bytewise comparison is stricter than == for signed zeros, and it lets NaN outputs
        // match when their bits agree.
        ASSERT_EQ(std::memcmp(a->outputs.data(), b->outputs.data(), 36 * sizeof(double)), 0)
            << "step " << k;
    }
}

}  // namespace
