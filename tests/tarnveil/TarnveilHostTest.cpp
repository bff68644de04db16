// libtarnveil.so through simhost's loader, as the simulator host drives it:
// the two text logs, the state-buffer check, the console texts, several
// instances sharing the logs, and the refusal of unusable calls.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <simhost/files/FileRead.h>
#include <simhost/Scenario.h>
#include "HostTestSupport.h"
#include "TestSupport.h"

using svgtest::readFile;
using svgtest::splitLines;
using svgtest::TempWorkDir;

namespace {

// Runs the library through simhost's Library and Instance classes and checks what a host can
// observe: return codes, console text, the state buffer and the two log files. The Host fixture
// opens the library, parses the open-loop scenario and gives each test a fresh working directory,
// so log files start out absent. A test fills inputs for a time t, steps, and compares the files
// with lines rebuilt from the same arrays. The logs belong to all live instances together: the
// first Init starts them and the last Terminate closes them. Logging and the state check both
// apply only while t is below 1.0.
constexpr char kInputLog[] = "TarnveilDLLinput.txt";
constexpr char kOutputLog[] = "TarnveilDLLoutput.txt";
constexpr char kTermination[] = "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD\n";
constexpr char kStorageError[] = "\xB4\xE6\xB4\xA2\xC7\xF8\xB4\xED\xCE\xF3\x21\x0A";

// One log record as the file format prescribes.
std::string logLine(const char* timeFormat, double t, const std::vector<double>& values) {
    // A "%.8e," field takes at most 17 characters, as in -1.79769313e+308, so 64 bytes are ample.
    // Every value brings its own trailing comma, and timeFormat brings the one after the time.
    char buf[64];
    std::snprintf(buf, sizeof buf, timeFormat, t);
    std::string line = buf;
    for (double v : values) {
        std::snprintf(buf, sizeof buf, "%.8e,", v);
        line += buf;
    }
    return line + "\n";
}

// dir is declared first and so destroyed last, after lib: the directory outlives the library that
// writes into it.
struct Host : ::testing::Test {
    void SetUp() override {
        lib = testsupport::openModel("tarnveil");
        ASSERT_TRUE(lib);
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(model.openLoopScenario, model, scenario, error)) << error;
    }
    std::unique_ptr<simhost::Instance> instance() {
        auto inst = std::make_unique<simhost::Instance>(*lib, model);
        scenario.fillInputs(0.0, inst->inputs.data());
        return inst;
    }
    // Steps k = from..to at t = k * 5e-5 with the open-loop scenario's inputs.
    void stepRange(simhost::Instance& inst, long from, long to) {
        // A failed ASSERT in this helper ends only the helper; the calling test goes on with fewer
        // steps taken.
        for (long k = from; k <= to; ++k) {
            const double t = static_cast<double>(k) * simhost::kHostStep;
            scenario.fillInputs(t, inst.inputs.data());
            ASSERT_EQ(inst.step(t), 0);
        }
    }

    TempWorkDir dir;  // the logs go into a fresh directory of this test's own
    const simhost::ModelInfo& model = simhost::tarnveilModel();
    simhost::Scenario scenario;
    std::unique_ptr<simhost::Library> lib;
};

TEST_F(Host, LogsHoldTheInitLineAndOneLinePerStepOfTheFirstSecond) {
    auto inst = instance();
    // Must be set before Init, because the line Init logs already contains this channel.
    inst->outputs[10] = 42.5;  // never written by the library: shows in the log
    std::string expectedIn, expectedOut;
    ASSERT_EQ(inst->init(0.0), 0);
    // The expected lines are built after each call from the host's own arrays: inputs as passed
    // in, outputs as the call left them.
    expectedIn += logLine("%.8f,  ", 0.0, inst->inputs);
    expectedOut += logLine("%.8f,", 0.0, inst->outputs);
    long logged = 0;
    // Ten steps beyond the logged range: k = 19999 is t = 0.99995, the last line, and k = 20000
    // reaches 1.0, where logging ends.
    for (long k = 1; k <= 20010; ++k) {
        const double t = static_cast<double>(k) * simhost::kHostStep;
        scenario.fillInputs(t, inst->inputs.data());
        ASSERT_EQ(inst->step(t), 0);
        if (t < 1.0) {
            expectedIn += logLine("%.8f,  ", t, inst->inputs);
            expectedOut += logLine("%.8f,", t, inst->outputs);
            ++logged;
        }
    }
    EXPECT_EQ(logged, 19999);
    EXPECT_EQ(inst->outputs[10], 42.5);
    // Flushed at the end of the first second: complete while the instance lives.
    EXPECT_EQ(readFile(kInputLog), expectedIn);
    EXPECT_EQ(readFile(kOutputLog), expectedOut);

    // The capture starts only now, so it holds nothing but what Terminate prints.
    testsupport::StdoutCapture capture;
    EXPECT_EQ(inst->terminate(), 0);
    EXPECT_EQ(capture.take(), kTermination);
    // Terminate closes the log without adding a line to it.
    EXPECT_EQ(readFile(kInputLog), expectedIn);

    const auto inLines = splitLines(expectedIn), outLines = splitLines(expectedOut);
    ASSERT_EQ(inLines.size(), 20000u);
    EXPECT_EQ(inLines[0].rfind("0.00000000,  ", 0), 0u);
    EXPECT_EQ(outLines[0].rfind("0.00000000,", 0), 0u);
    // Only the input log has two spaces after the time; the output log goes straight on to the
    // first value.
    EXPECT_EQ(outLines[0].rfind("0.00000000,  ", 0), std::string::npos);
    for (size_t i : {size_t{0}, size_t{1}, inLines.size() - 1}) {
        // One comma after the time plus one per value: 1 + 49 inputs = 50, and 1 + 20 outputs =
        // 21.
        EXPECT_EQ(std::count(inLines[i].begin(), inLines[i].end(), ','), 50) << i;
        EXPECT_EQ(std::count(outLines[i].begin(), outLines[i].end(), ','), 21) << i;
        EXPECT_EQ(inLines[i].back(), ',');
    }
    EXPECT_EQ(inLines.back().rfind("0.99995000,  ", 0), 0u);
}

TEST_F(Host, InitAndTerminateAloneLeaveOneLineInEachLog) {
    auto inst = instance();
    testsupport::StdoutCapture capture;
    ASSERT_EQ(inst->init(0.0), 0);
    EXPECT_NE(inst->handle(), nullptr);
    EXPECT_EQ(inst->terminate(), 0);
    EXPECT_EQ(capture.take(), kTermination) << "Init prints nothing";
    EXPECT_EQ(splitLines(readFile(kInputLog)).size(), 1u);
    EXPECT_EQ(splitLines(readFile(kOutputLog)).size(), 1u);
}

TEST_F(Host, AnInputLogThatCannotBeOpenedLeavesTheInstanceRunningWithoutIt) {
    std::filesystem::create_directory(kInputLog);  // fopen of a directory fails, also for root
    auto inst = instance();
    testsupport::StdoutCapture capture;
    ASSERT_EQ(inst->init(0.0), 0);
    stepRange(*inst, 1, 100);
    // The text covers Init and 100 steps, so the message must come once and not again at each
    // step.
    const std::string text = capture.take();
    EXPECT_EQ(text, "TarnveilDLL: cannot open TarnveilDLLinput.txt for writing; instances run without this log\n");
    EXPECT_EQ(inst->terminate(), 0);
    // The output log is unaffected by the missing input log: one Init line plus 100 steps.
    EXPECT_EQ(splitLines(readFile(kOutputLog)).size(), 101u);
}

TEST_F(Host, StorageMessageOnlyWhenTheFirstHundredBytesChangeBeforeOneSecond) {
    auto inst = instance();
    ASSERT_EQ(inst->init(0.0), 0);
    struct Case {
        long step;
        int byte;  // byte the host changes before the step, -1 none
        bool reported;
    };
    auto check = [&](const Case& k) {
        // XOR with a nonzero value changes the byte whatever it held, so each case is a real
        // change.
        if (k.byte >= 0) inst->state[static_cast<size_t>(k.byte)] ^= 0x5A;
        const double t = static_cast<double>(k.step) * simhost::kHostStep;
        testsupport::StdoutCapture capture;
        ASSERT_EQ(inst->step(t), 0);
        std::string expected;
        if (k.reported) {
            char buf[64];
            // %f prints six decimals, so step 3 reads "Tnow:0.000150,  ".
            std::snprintf(buf, sizeof buf, "Tnow:%f,  ", t);
            expected = std::string(buf) + kStorageError;
        }
        EXPECT_EQ(capture.take(), expected) << "step " << k.step;
    };
    // Bytes 0 to 99 are compared. The limit falls inside slot 12 (bytes 96 to 103), so byte 99 is
    // reported and byte 100 of the same slot is not. A change is reported once: step 7 is silent
    // although bytes 40 and 99 were altered before it, because the comparison copy is renewed on
    // every step below 1.0 s.
    const Case beforeOneSecond[] = {
        {1, -1, false}, {2, -1, false}, {3, 0, true},    {4, -1, false}, {5, 40, true},
        {6, 99, true},  {7, 100, false}, {8, 103, false}, {9, -1, false},
    };
    for (const Case& k : beforeOneSecond) check(k);

    // Slot 0 rewritten by the host (0 -> 1): reported, and that step becomes a
    // control period.
    check({10, -1, false});
    // Ten steps leave the phase at 0, so the next step would normally be no control period and
    // would write 1. Setting the slot to 1 turns it into one, and the 0 read back afterwards
    // proves it.
    ASSERT_EQ(inst->stateSlot(0), 0.0);
    inst->setStateSlot(0, 1.0);
    check({11, -1, true});
    EXPECT_EQ(inst->stateSlot(0), 0.0);
    check({12, -1, false});

    // From t = 1.0 on nothing is checked; when t falls below 1.0 again the
    // check resumes against the copy of the last logged step.
    check({20000, 50, false});
    // Bytes 50 and 60 change unreported while t is at or above 1.0, and the copy is not renewed
    // either. Step 13 therefore reports although nothing is altered before it; it renews the copy,
    // and step 14 is silent.
    check({20001, 60, false});
    check({13, -1, true});
    check({14, -1, false});
}

// Instance a starts three steps ahead of b, which makes the shared file order checkable and puts
// the two on opposite control-period phases.
TEST_F(Host, TwoInstancesKeepTheirStatesAndShareTheLogs) {
    auto a = instance();
    auto b = instance();
    ASSERT_EQ(a->init(0.0), 0);
    stepRange(*a, 1, 3);
    ASSERT_EQ(b->init(0.0), 0);  // must not empty a's lines
    for (long k = 4; k <= 8000; ++k) {  // both run from 0.3 s
        const double t = static_cast<double>(k) * simhost::kHostStep;
        scenario.fillInputs(t, a->inputs.data());
        scenario.fillInputs(t, b->inputs.data());
        // Set after the fill, so that the scenario's own value for this input cannot replace it.
        b->inputs[39] = 0.6;  // b runs with another reactive-power command
        ASSERT_EQ(a->step(t), 0);
        ASSERT_EQ(b->step(t), 0);
    }
    // After step 8000, a has taken 8000 steps and b 7997. An even count leaves slot 0 at 0 and an
    // odd one at 1.
    EXPECT_NE(a->stateSlot(0), b->stateSlot(0)) << "each keeps its own control-period phase";
    EXPECT_NE(a->outputs[0], 0.0);
    EXPECT_NE(a->outputs[0], b->outputs[0]);
    EXPECT_NEAR(a->outputs[8], 50.0, 0.05);
    EXPECT_NEAR(b->outputs[8], 50.0, 0.05);

    EXPECT_EQ(a->terminate(), 0);
    stepRange(*b, 8001, 8002);  // b goes on writing after a has gone
    EXPECT_EQ(b->terminate(), 0);

    const auto lines = splitLines(readFile(kInputLog));
    // a's Init, its three steps, b's Init, two lines for each of the steps 4 to 8000, and b's last
    // two steps: 16001 lines.
    ASSERT_EQ(lines.size(), 1u + 3u + 1u + 2u * 7997u + 2u);
    EXPECT_EQ(lines[0].rfind("0.00000000,  ", 0), 0u);  // a's Init
    EXPECT_EQ(lines[3].rfind("0.00015000,  ", 0), 0u);  // a's third step
    EXPECT_EQ(lines[4].rfind("0.00000000,  ", 0), 0u);  // b's Init
    EXPECT_EQ(lines[5].rfind("0.00020000,  ", 0), 0u);  // a, then b, step 4
    EXPECT_EQ(lines[6].rfind("0.00020000,  ", 0), 0u);
    EXPECT_EQ(splitLines(readFile(kOutputLog)).size(), lines.size());

    // The last Terminate closed the logs: a new instance starts them afresh.
    auto c = instance();
    ASSERT_EQ(c->init(0.0), 0);
    EXPECT_EQ(c->terminate(), 0);
    // A single line shows that the file was emptied; had the logs stayed open, the 16001 earlier
    // lines would still be there.
    EXPECT_EQ(splitLines(readFile(kInputLog)).size(), 1u);
}

// The library accepts 49 inputs and 20 outputs. A wrong input count gives code 2, a wrong output
// count 3, and a null array 5.
TEST_F(Host, UnusableCallsAreRefusedWithOneLineAndAnErrorCode) {
    std::vector<double> par = model.params, in(49, 0.0), out(20, 0.0);
    std::vector<char> state(104, 0);
    struct Case {
        const char* what;
        int32_t nParams, nInputs, nOutputs;
        bool nullParams, nullInputs, nullOutputs, nullState;
        int32_t code;
    };
    const Case cases[] = {
        {"48 inputs", 40, 48, 20, false, false, false, false, 2},
        {"19 outputs", 40, 49, 19, false, false, false, false, 3},
        {"negative inputs", 40, -1, 20, false, false, false, false, 2},
        {"null parameters", 40, 49, 20, true, false, false, false, 5},
        {"null inputs", 40, 49, 20, false, true, false, false, 5},
        {"null outputs", 40, 49, 20, false, false, true, false, 5},
        {"null state buffer", 40, 49, 20, false, false, false, true, 5},
    };
    for (const Case& k : cases) {
        // The handle starts as a non-null dummy, so reading null afterwards proves that a refused
        // Init clears it.
        void* handle = reinterpret_cast<void*>(0x1);
        testsupport::StdoutCapture capture;
        const int32_t rc = lib->init(&handle, k.nParams, k.nInputs, k.nOutputs,
                                     k.nullParams ? nullptr : par.data(), k.nullInputs ? nullptr : in.data(),
                                     k.nullOutputs ? nullptr : out.data(), 0,
                                     k.nullState ? nullptr : state.data(), 0.0, 0.0);
        const std::string text = capture.take();
        EXPECT_EQ(rc, k.code) << k.what;
        EXPECT_EQ(handle, nullptr) << k.what;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << k.what << ": " << text;
        EXPECT_EQ(text.rfind("TarnveilDLL: Init refused: ", 0), 0u) << text;
    }
    // This has to be checked before the successful Init further down, which does open the logs.
    EXPECT_FALSE(std::filesystem::exists(kInputLog)) << "a refused Init opens no log";

    testsupport::StdoutCapture capture;
    // A null handle gives two codes: 5 when Init has nowhere to store the instance, and 1 when
    // Step or Terminate gets no instance.
    EXPECT_EQ(lib->init(nullptr, 40, 49, 20, par.data(), in.data(), out.data(), 0, state.data(), 0, 0), 5);
    EXPECT_EQ(lib->step(nullptr, 0, in.data(), out.data(), 0, state.data(), 0.0), 1);
    EXPECT_EQ(lib->terminate(nullptr), 1);
    void* handle = nullptr;
    ASSERT_EQ(lib->init(&handle, 40, 49, 20, par.data(), in.data(), out.data(), 0, state.data(), 0, 0), 0);
    // The instance is valid here, so the refusal comes from the null buffer or array alone.
    EXPECT_EQ(lib->step(handle, 0, in.data(), out.data(), 0, nullptr, 0.0), 5);
    EXPECT_EQ(lib->step(handle, 0, nullptr, out.data(), 0, state.data(), 0.0), 5);
    const auto lines = splitLines(capture.take());
    // Five refusals give five lines, so the successful Init among them printed nothing.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "TarnveilDLL: Init refused: null handle out-pointer");
    EXPECT_EQ(lines[1], "TarnveilDLL: Step refused: no instance (null handle)");
    EXPECT_EQ(lines[2], "TarnveilDLL: Terminate refused: no instance (null handle)");
    EXPECT_EQ(lines[3], "TarnveilDLL: Step refused: null input or output array or state buffer");
    // A refused step does no harm to the instance: the same handle still steps and terminates
    // normally.
    EXPECT_EQ(lib->step(handle, 0, in.data(), out.data(), 0, state.data(), 0.0), 0);
    EXPECT_EQ(lib->terminate(handle), 0);
}

}  // namespace
