// Snapshot files: what is written reads back bit for bit, and every damaged or
// mismatched file is refused with one line saying why, before anything is
// allocated from a count the file does not hold.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include "Scratch.h"
#include <simhost/Snapshot.h>

// The largest single allocation while `gTrackAllocations` is set.
namespace {
bool gTrackAllocations = false;
size_t gLargestAllocation = 0;
}  // namespace

// The replacement pair allocates with malloc and releases with free; GCC sees
// only the free when it inlines them into a delete expression.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    if (gTrackAllocations && n > gLargestAllocation) gLargestAllocation = n;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using simhost::Snapshot;

// A snapshot of made-up sizes: 2 parameters, 3 state slots, 5 network bytes.
Snapshot smallSnapshot() {
    Snapshot s;
    s.model = "quellmark";
    s.params = 2;
    s.inputs = 1;
    s.outputs = 1;
    s.stateSlots = 3;
    s.step = 5000;
    s.time = 5000 * 5e-5;  // the host steps every 50 us
    s.paramValues = {0.1, -2.5e-300};
    s.network = "dfig encoder_offset=0.25";
    for (int i = 0; i < 24; ++i) s.state.push_back(static_cast<char>(i * 37 + 1));
    s.networkState = {'n', 'e', '\n', '\n', 't'};
    return s;
}

std::string written(const Snapshot& s, const std::string& name) {
    const std::string path = testsupport::scratchFile(name);
    std::string error;
    EXPECT_TRUE(simhost::writeSnapshot(path, s, error)) << error;
    return testsupport::readWholeFile(path);
}

// The file with its checksum made to fit its (edited) contents again.
std::string resealed(std::string text) {
    const size_t line = text.find("\nchecksum ") + 1;
    const size_t end = text.find("\n\n", line);
    if (line == 0 || end == std::string::npos) return text;
    const uint64_t h = simhost::fnv1a64(text.substr(end + 2), simhost::fnv1a64(text.substr(0, line)));
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
    text.replace(line + 9, 16, hex);
    return text;
}

bool parses(const std::string& bytes, std::string& error) {
    Snapshot s;
    return simhost::parseSnapshot(bytes, "x.snap", s, error);
}

TEST(SnapshotFile, RoundTripKeepsEveryFieldBitForBit) {
    const Snapshot s = smallSnapshot();
    const std::string path = testsupport::scratchFile("s.snap");
    std::string error;
    ASSERT_TRUE(simhost::writeSnapshot(path, s, error)) << error;
    Snapshot r;
    ASSERT_TRUE(simhost::readSnapshot(path, r, error)) << error;
    EXPECT_EQ(r.model, s.model);
    EXPECT_EQ(r.params, 2);
    EXPECT_EQ(r.inputs, 1);
    EXPECT_EQ(r.outputs, 1);
    EXPECT_EQ(r.stateSlots, 3);
    EXPECT_EQ(r.step, 5000);
    EXPECT_EQ(r.time, s.time);
    EXPECT_EQ(r.paramValues, s.paramValues);  // a subnormal too
    EXPECT_EQ(r.network, s.network);
    EXPECT_EQ(r.state, s.state);
    EXPECT_EQ(r.networkState, s.networkState);  // empty lines inside the payload are payload
}

TEST(SnapshotFile, EveryFlippedByteIsRefused) {
    const std::string good = written(smallSnapshot(), "s.snap");
    std::string error;
    ASSERT_TRUE(parses(good, error)) << error;
    for (unsigned char mask : {0x01, 0x80, 0xff}) {
        for (size_t i = 0; i < good.size(); ++i) {
            std::string bad = good;
            bad[i] = static_cast<char>(bad[i] ^ mask);
            error.clear();
            EXPECT_FALSE(parses(bad, error)) << "byte " << i << " ^ " << int(mask);
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
}

TEST(SnapshotFile, DamagedHeadersAreRefusedWithTheirReason) {
    const std::string good = written(smallSnapshot(), "s.snap");
    struct Case {
        const char* from;
        const char* to;
        bool reseal;  // the checksum made to fit, so that the header check speaks
        const char* reason;
    };
    const Case cases[] = {
        {"simhost-snapshot 2", "simhost-snapshot 1", false, "was written by an older simhost"},
        {"simhost-snapshot 2", "simhost-snapshot 3", false, "was written by a newer simhost (format 3)"},
        {"simhost-snapshot 2", "simhost snapshot 2", false, "(no snapshot header)"},
        {"\nstep 5000", "\nstep 5001", false, "is damaged (its checksum does not match its contents)"},
        {"time 0.25", "time abc", true, "time 'abc' is not a number"},
        {"time 0.25\n", "", true, "no 'time' line"},
        {"time 0.25", "time 0.3", true, "time 0.29999999999999999 s is not that of step 5000 (0.25 s)"},
        {"step 5000", "step 6000", true, "is not that of step 6000"},
        {"step 5000", "step -1", true, "step '-1' is not a count"},
        {"step 5000", "step 5e3", true, "step '5e3' is not a count"},
        {"step 5000", "step 5000 ", true, "step '5000 ' is not a count"},
        {"model quellmark", "model ", true, "no model name"},
        {"sizes 2 1 1 3", "sizes 2 1 1", true, "'sizes' needs 4 counts"},
        {"sizes 2 1 1 3", "sizes 2 1  3", true, "output count '' is not a count"},
        {"sizes 2 1 1 3", "sizes 2 1 1 4", true, "24 state bytes for 4 state slots of 8 bytes"},
        {"sizes 2 1 1 3", "sizes 3 1 1 3", true, "'params' holds 2 values, the sizes say 3"},
        {"params 0.10000000000000001", "params nan", true, "parameter 'nan' is not a number"},
        {"bytes 24 5", "bytes 24 4", true, "its length does not match its header"},
        {"bytes 24 5", "bytes 24", true, "'bytes' needs 2 counts"},
        {"bytes 24 5", "bytes 24 5\nstep 5000", true, "line 9: a second 'step' line"},
        {"bytes 24 5", "bytes 24 5\ncolour blue", true, "line 9: unknown line 'colour blue'"},
        {"\nchecksum ", "\nchecksum 0", true, "the checksum is not 16 hexadecimal digits"},
        // The header ends at the first empty line: the payload's bytes read as a line.
        {"\n\n", "\n", true, "line 10: unknown line '\\x01&K"},
    };
    for (const Case& c : cases) {
        std::string text = good;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::string(c.from).size(), c.to);
        if (c.reseal) text = resealed(text);
        std::string error;
        EXPECT_FALSE(parses(text, error)) << c.to;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.to << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(SnapshotFile, AFileCutInItsHeaderIsRefused) {
    const std::string good = written(smallSnapshot(), "s.snap");
    std::string error;
    EXPECT_FALSE(parses(good.substr(0, good.find("\nbytes ")), error));
    EXPECT_NE(error.find("(no end of header)"), std::string::npos) << error;
    EXPECT_FALSE(parses("", error));
    EXPECT_NE(error.find("(no snapshot header)"), std::string::npos) << error;
}

TEST(SnapshotFile, TheChecksumMustCloseTheHeader) {
    std::string text = written(smallSnapshot(), "s.snap");
    const size_t line = text.find("checksum ");
    const std::string checksum = text.substr(line, 26);
    text.erase(line, 26);
    text.insert(text.find("bytes "), checksum);
    std::string error;
    EXPECT_FALSE(parses(text, error));
    EXPECT_NE(error.find("the checksum is not the last line of the header"), std::string::npos) << error;
}

// A count the file cannot hold is refused before anything of its size is asked for.
TEST(SnapshotFile, HugeCountsAllocateNothingOfTheirSize) {
    const std::string good = written(smallSnapshot(), "s.snap");
    const std::pair<const char*, const char*> edits[] = {
        {"bytes 24 5", "bytes 24 9223372036854775807"},
        {"bytes 24 5", "bytes 9223372036854775800 5"},
        {"sizes 2 1 1 3", "sizes 2 1 1 1152921504606846976"},
        {"sizes 2 1 1 3", "sizes 4000000000000 1 1 3"},
    };
    for (auto [from, to] : edits) {
        std::string text = good;
        text.replace(text.find(from), std::string(from).size(), to);
        text = resealed(text);
        std::string error;
        gLargestAllocation = 0;
        gTrackAllocations = true;
        const bool ok = parses(text, error);
        gTrackAllocations = false;
        EXPECT_FALSE(ok) << to;
        EXPECT_GT(gLargestAllocation, 0u) << "the reading allocates (its error at least)";
        EXPECT_LT(gLargestAllocation, 4096u) << to;
    }
}

// Against Quellmark and a scenario of it, at the library's real sizes.
class SnapshotForRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(simhost::parseScenario("duration 1\n", model(), scenario, error)) << error;
    }
    static const simhost::ModelInfo& model() { return simhost::quellmarkModel(); }
    Snapshot taken() const {
        Snapshot s;
        s.model = "quellmark";
        s.params = static_cast<int64_t>(model().params.size());
        s.inputs = static_cast<int64_t>(model().inputs.size());
        s.outputs = static_cast<int64_t>(model().outputs.size());
        s.stateSlots = model().stateSlots;
        s.step = 2000;
        s.time = 2000 * 5e-5;
        s.paramValues = model().params;
        s.network = simhost::snapshotNetworkLine(scenario);
        s.state.assign(static_cast<size_t>(model().stateSlots) * 8, '\x5a');
        s.networkState.assign(40, '\x01');
        return s;
    }
    bool read(const Snapshot& s, Snapshot& r, std::string& error) {
        const std::string path = testsupport::scratchFile("q.snap");
        EXPECT_TRUE(simhost::writeSnapshot(path, s, error)) << error;
        return simhost::readSnapshotFor(path, model(), scenario, r, error);
    }
    simhost::Scenario scenario;
};

TEST_F(SnapshotForRun, ASnapshotOfThisRunIsRead) {
    const Snapshot s = taken();
    Snapshot r;
    std::string error;
    ASSERT_TRUE(read(s, r, error)) << error;
    EXPECT_EQ(r.state, s.state);
    EXPECT_EQ(r.networkState, s.networkState);
    EXPECT_EQ(r.time, 0.1);
}

TEST_F(SnapshotForRun, ASnapshotOfAnotherRunIsRefused) {
    struct Case {
        const char* what;
        void (*edit)(Snapshot&);
        const char* reason;
    };
    const Case cases[] = {
        {"model", [](Snapshot& s) { s.model = "morrowfen"; }, "is of model morrowfen, not quellmark"},
        {"state slots",
         [](Snapshot& s) {
             s.stateSlots -= 1;
             s.state.erase(s.state.end() - 8, s.state.end());
         },
         "has other array sizes"},
        {"inputs", [](Snapshot& s) { s.inputs += 1; }, "has other array sizes"},
        {"network", [](Snapshot& s) { s.network = "none"; },
         "was taken on network 'none', this scenario runs on 'dfig"},
        {"end",
         [](Snapshot& s) {
             s.step = 20000;
             s.time = 20000 * 5e-5;
         },
         "was taken at 1.000000 s, not before the scenario's end"},
        {"params", [](Snapshot& s) { s.paramValues[0] += 1; }, "was taken with other parameters than this scenario's"},
    };
    for (const Case& c : cases) {
        Snapshot s = taken();
        c.edit(s);
        Snapshot r;
        std::string error;
        EXPECT_FALSE(read(s, r, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST_F(SnapshotForRun, AHugeStateCountOfTheModelAllocatesNothingOfItsSize) {
    Snapshot s = taken();
    const std::string path = testsupport::scratchFile("q.snap");
    std::string error;
    ASSERT_TRUE(simhost::writeSnapshot(path, s, error)) << error;
    std::string text = testsupport::readWholeFile(path);
    const std::string sizes = "sizes " + std::to_string(s.params) + " " + std::to_string(s.inputs) + " " +
                              std::to_string(s.outputs) + " ";
    text.replace(text.find(sizes) + sizes.size(), std::to_string(s.stateSlots).size(), "100000000000");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string sealed = resealed(text);
    std::fwrite(sealed.data(), 1, sealed.size(), f);
    std::fclose(f);
    Snapshot r;
    gLargestAllocation = 0;
    gTrackAllocations = true;
    const bool ok = simhost::readSnapshotFor(path, model(), scenario, r, error);
    gTrackAllocations = false;
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("has other array sizes"), std::string::npos) << error;
    EXPECT_GE(gLargestAllocation, sealed.size()) << "the file is read whole";
    // The file itself is read whole (some 27 kB); nothing larger is asked for.
    EXPECT_LT(gLargestAllocation, 4 * sealed.size());
}

}  // namespace
