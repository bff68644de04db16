// Snapshot files: what is written reads back bit for bit, and every damaged or
// mismatched file is refused with one line saying why, before anything is
// allocated from a count the file does not hold.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <simhost/ChannelRef.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include "Scratch.h"
#include <simhost/Runner.h>
#include <simhost/files/PathCheck.h>
#include <simhost/Snapshot.h>
#include <simhost/SnapshotTaker.h>
#include <simhost/StepView.h>
#include <simhost/Text.h>
#include "TestSupport.h"
#include <simhost/plant/DfigPlant.h>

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
// The library's nothrow form (std::stable_sort's buffer) too, so that every
// allocation that the replaced delete frees comes from malloc.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    if (gTrackAllocations && n > gLargestAllocation) gLargestAllocation = n;
    return std::malloc(n ? n : 1);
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
    simhost::plant::GridEvent dip;
    dip.t0 = 0.1, dip.duration = 0.05, dip.level[0] = 0.5, dip.level[1] = 0.25, dip.level[2] = 1.0 / 3, dip.ramp = 0.01;
    s.dips = {dip};
    s.faults.active = {{"g_FaultNumber", 47, true, 0.125, simhost::NotCounted::No},
                       {"g_FaultNumber", 226, false, 0.2, simhost::NotCounted::No}};
    s.faults.tripped = true;
    s.faults.firstTrip = {"g_FaultNumber", 47, true, 0.125, simhost::NotCounted::No};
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

// The file of the current format as an older `format` writes it: without the
// lines that came after that format, under its header, resealed.
std::string inOlderFormat(std::string text, int format) {
    const std::vector<std::pair<int, const char*>> added = {
        {3, "\ndips "}, {4, "\nfaults "}, {4, "\nfirst_trip "}, {5, "\nuncarried_outputs "}};
    for (const auto& [since, line] : added) {
        if (format >= since) continue;
        const size_t from = text.find(line);
        EXPECT_NE(from, std::string::npos) << line;
        if (from != std::string::npos) text.erase(from, text.find('\n', from + 1) - from);
    }
    text.replace(0, std::string("simhost-snapshot 5").size(), "simhost-snapshot " + std::to_string(format));
    return resealed(text);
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
    EXPECT_TRUE(r.dipsKnown);
    ASSERT_EQ(r.dips.size(), 1u);
    EXPECT_EQ(r.dips[0].t0, s.dips[0].t0);
    EXPECT_EQ(r.dips[0].duration, s.dips[0].duration);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(r.dips[0].level[p], s.dips[0].level[p]);
    EXPECT_EQ(r.dips[0].ramp, s.dips[0].ramp);
    EXPECT_EQ(r.state, s.state);
    EXPECT_EQ(r.networkState, s.networkState);  // empty lines inside the payload are payload
    EXPECT_EQ(r.uncarried, Snapshot::Uncarried::Zero);
    Snapshot held = s;
    held.uncarried = Snapshot::Uncarried::NonZero;
    ASSERT_TRUE(simhost::parseSnapshot(written(held, "h.snap"), "h.snap", r, error)) << error;
    EXPECT_EQ(r.uncarried, Snapshot::Uncarried::NonZero);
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
        {"simhost-snapshot 5", "simhost-snapshot 1", false, "was written by an older simhost"},
        {"simhost-snapshot 5", "simhost-snapshot 6", false, "was written by a newer simhost (format 6)"},
        {"simhost-snapshot 5", "simhost snapshot 5", false, "(no snapshot header)"},
        {"\nstep 5000", "\nstep 5001", false, "is damaged (its checksum does not match its contents)"},
        // Format 3 lists its run's dips; format 2 has no such line.
        {"\ndips 1 ", "\ndips 2 ", true, "'dips' holds 6 numbers for 2 dips of 6"},
        {"\ndips 1 ", "\ndips x ", true, "'dips' needs a count"},
        {"\ndips 1 0.10000000000000001", "\ndips 1 abc", true, "dip value 'abc' is not a number"},
        {"\ndips 1 ", "\nnodips 1 ", true, "unknown line 'nodips 1 "},
        {"\ndips 1 0.10000000000000001", "\ndips 1 0.5", true, "'dips': dip 1: it starts at 0.5 s, not before step 5000"},
        {"\ndips 1 0.10000000000000001 0.050000000000000003", "\ndips 1 0.1 -0.05", true,
         "'dips': dip 1: dip duration must be >= 0"},
        {"\ndips 1 0.10000000000000001 0.050000000000000003 0.5", "\ndips 1 0.1 0.05 3", true,
         "'dips': dip 1: grid level 3"},
        {"simhost-snapshot 5", "simhost-snapshot 2", true, "a 'dips' line in format 2"},
        // Format 4 carries the record of its run's faults; format 3 has no such lines.
        {"simhost-snapshot 5", "simhost-snapshot 3", true, "a 'faults' line in format 3"},
        // Format 5 says what the outputs the buffer does not carry held; format 4 has no such line.
        {"simhost-snapshot 5", "simhost-snapshot 4", true, "a 'uncarried_outputs' line in format 4"},
        {"\nuncarried_outputs zero", "\nuncarried_outputs maybe", true,
         "'uncarried_outputs' 'maybe' is neither zero nor nonzero"},
        {"\nuncarried_outputs zero", "\nuncarried_outputs", true,
         "'uncarried_outputs' '' is neither zero nor nonzero"},
        {"\nuncarried_outputs zero", "", true, "no 'uncarried_outputs' line"},
        {"\nfaults 2 ", "\nfaults 3 ", true, "'faults' holds 10 fields for 3 faults of 5"},
        {"\nfaults 2 ", "\nfaults x ", true, "'faults' needs a count"},
        {"g_FaultNumber 47 1 0.125 no", "g_FaultNumber 47 2 0.125 no", true, "'faults': fault 1: trip '2' is not 0 or 1"},
        {"g_FaultNumber 47 1 0.125 no", "g_FaultNumber 47 1 0.3 no", true,
         "'faults': fault 1: raised '0.3' is not a time by the snapshot's"},
        {"g_FaultNumber 47 1 0.125 no", "g_FaultNumber 47 1 0.125 later", true,
         "'faults': fault 1: 'later' is not a reason a fault does not count"},
        {"g_FaultNumber 47 1 0.125 no", "g_FaultNumber abc 1 0.125 no", true, "'faults': fault 1: value 'abc'"},
        {"\nfirst_trip g_FaultNumber 47 0.125", "\nfirst_trip g_FaultNumber 47", true,
         "'first_trip' is neither 'none' nor"},
        {"\nfirst_trip g_FaultNumber 47 0.125", "", true, "no 'first_trip' line"},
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
        {"bytes 24 5", "bytes 24 5\nstep 5000", true, "line 13: a second 'step' line"},
        {"bytes 24 5", "bytes 24 5\ncolour blue", true, "line 13: unknown line 'colour blue'"},
        {"\nchecksum ", "\nchecksum 0", true, "the checksum is not 16 hexadecimal digits"},
        // The header ends at the first empty line: the payload's bytes read as a line.
        {"\n\n", "\n", true, "line 14: unknown line '\\x01&K"},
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

// A Quellmark snapshot of host step `steps` of scenario `sc` at the library's
// real sizes, with the state of the scenario's network at that step (the
// network steps once more, at Init, with the converter idle) and, when asked
// for, where each of its fields lies.
Snapshot quellmarkSnapshotAt(const simhost::Scenario& sc, long steps,
                             std::vector<simhost::plant::StateField>* fields = nullptr) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    Snapshot s;
    s.model = "quellmark";
    s.params = static_cast<int64_t>(model.params.size());
    s.inputs = static_cast<int64_t>(model.inputs.size());
    s.outputs = static_cast<int64_t>(model.outputs.size());
    s.stateSlots = model.stateSlots;
    s.step = steps;
    s.time = static_cast<double>(steps) * 5e-5;
    s.paramValues = model.params;
    s.network = simhost::snapshotNetworkLine(sc);
    s.dips = simhost::gridDipsBefore(sc, steps);
    s.state.assign(static_cast<size_t>(model.stateSlots) * 8, '\x5a');
    simhost::plant::DfigPlant net(sc.plant, 5e-5);
    std::vector<double> in(model.inputs.size(), 0.0), out(model.outputs.size(), 0.0);
    for (long k = 0; k <= steps; ++k) {
        net.measure(in.data());
        net.apply(out.data());
        net.advance();
    }
    EXPECT_TRUE(net.saveState(s.networkState));
    if (fields) *fields = net.stateFields();
    return s;
}

// Against Quellmark and a scenario of it, at the library's real sizes.
class SnapshotForRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(simhost::parseScenario("duration 1\n", model(), scenario, error)) << error;
    }
    static const simhost::ModelInfo& model() { return simhost::quellmarkModel(); }
    Snapshot taken() const { return quellmarkSnapshotAt(scenario, 2000); }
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
        {"network setting", [](Snapshot& s) { s.network = "dfig encoder_offset=0.5"; },
         "was taken on network 'dfig encoder_offset=0.5', this scenario runs on 'dfig'"},
        {"unknown setting", [](Snapshot& s) { s.network = "dfig colour=1"; }, "was taken on network 'dfig colour=1'"},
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

// The record of faults holds only faults this model can raise, each of the
// class the model gives it: an unknown output, no fault, a value no output of
// its kind takes or a trip flag of the other class is refused (each had been
// read: dropped without a word, shown as "(47.5)", or shown as TRIP against
// the model's table).
TEST_F(SnapshotForRun, ARecordOfFaultsTheModelCannotHaveIsRefused) {
    using simhost::HeldFault;
    const auto held = [](const char* output, double value, bool trip) {
        return HeldFault{output, value, trip, 0.05, simhost::NotCounted::No};
    };
    struct Case {
        const char* what;
        std::vector<HeldFault> active;
        bool tripped;
        HeldFault first;
        const char* reason;  // "": read
    };
    const Case cases[] = {
        {"as the model has them", {held("g_FaultNumber", 47, true), held("g_FaultNumber", 226, false)}, true,
         held("g_FaultNumber", 47, true), ""},
        {"unknown output", {held("g_Bogus", 47, true)}, false, {},
         "carries a record of faults that quellmark cannot have ('faults': fault 1: 'g_Bogus' is not a fault output of "
         "quellmark)"},
        {"unknown output of the first trip", {}, true, held("g_Bogus", 47, true),
         "'first_trip': 'g_Bogus' is not a fault output of quellmark"},
        {"the no-fault value", {held("g_FaultNumber", 47, true), held("g_FaultNumber", 2, false)}, false, {},
         "'faults': fault 2: value 2 is no fault of g_FaultNumber"},
        {"fault number 0", {held("g_FaultNumber", 0, false)}, false, {}, "'faults': fault 1: value 0 is no fault"},
        {"not whole", {held("g_FaultNumber", 47.5, true)}, false, {},
         "'faults': fault 1: value 47.5 of g_FaultNumber is not a whole number"},
        {"an alarm as a trip", {held("g_FaultNumber", 226, true)}, false, {},
         "'faults': fault 1: value 226 of g_FaultNumber is not trip-class in quellmark, the record says it is"},
        {"a trip as an alarm", {held("g_FaultNumber", 47, false)}, false, {},
         "'faults': fault 1: value 47 of g_FaultNumber is trip-class in quellmark, the record says it is not"},
        {"an alarm as the first trip", {}, true, held("g_FaultNumber", 226, true),
         "'first_trip': value 226 of g_FaultNumber is not trip-class in quellmark"},
    };
    for (const Case& c : cases) {
        Snapshot s = taken();
        s.faults.active = c.active;
        s.faults.tripped = c.tripped;
        s.faults.firstTrip = c.first;
        Snapshot r;
        std::string error;
        EXPECT_EQ(read(s, r, error), *c.reason == 0) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        if (*c.reason) {
            EXPECT_NE(error.find("q.snap"), std::string::npos) << c.what << ": " << error;
        }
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

// What a snapshot's contents say, each changed alone with the checksum made
// to fit again: the step, the grid source's angle state, the link voltage
// against its energy, the network's settings (compared as values).
class SnapshotContents : public ::testing::Test {
public:
    static const simhost::ModelInfo& model() { return simhost::quellmarkModel(); }
    // A snapshot of host step `steps` of a scenario with the network state of
    // that step (the network steps once more, at Init).
    Snapshot taken(const simhost::Scenario& sc, long steps) const { return quellmarkSnapshotAt(sc, steps, &fields); }
    static simhost::Scenario scenarioOf(const std::string& text) {
        simhost::Scenario sc;
        std::string error;
        EXPECT_TRUE(simhost::parseScenario(text, model(), sc, error)) << error;
        return sc;
    }
    bool read(const Snapshot& s, const simhost::Scenario& sc, std::string& error) const {
        const std::string path = testsupport::scratchFile("c.snap");
        EXPECT_TRUE(simhost::writeSnapshot(path, s, error)) << error;
        Snapshot r;
        return simhost::readSnapshotFor(path, model(), sc, r, error);
    }
    // The network state's field `i` (in the order the network visits them) as a double.
    double field(const Snapshot& s, size_t i) const {
        double v;
        std::memcpy(&v, s.networkState.data() + fields.at(i).offset, sizeof v);
        return v;
    }
    void setField(Snapshot& s, size_t i, double v) const {
        std::memcpy(s.networkState.data() + fields.at(i).offset, &v, sizeof v);
    }
    mutable std::vector<simhost::plant::StateField> fields;
};

// Fields of the DFIG network state, in its order: the grid source's step,
// angle, phase drift, unit phasor and phase jump come first; the link's
// energy and voltage follow the four currents.
enum {
    kGridStep = 0, kGridAngle = 1, kGridDrift = 2, kGridUnitRe = 3, kGridUnitIm = 4, kGridJump = 5,
    kLinkEnergy = 14, kLinkVoltage = 15
};

TEST_F(SnapshotContents, ContentsThatDoNotFitTheNetworkOrTheHeaderAreRefusedWithTheirReason) {
    const simhost::Scenario sc = scenarioOf("duration 1\ngrid dip 0.05 0.02 0.5\n");
    const Snapshot good = taken(sc, 2000);
    std::string error;
    ASSERT_TRUE(read(good, sc, error)) << error;
    ASSERT_EQ(field(good, kLinkVoltage), std::sqrt(2.0) * 1140);  // the fields are where this test says
    struct Case {
        const char* what;
        std::function<void(const SnapshotContents&, Snapshot&)> edit;
        const char* reason;
    };
    const Case cases[] = {
        {"step 0 at time 0",
         // (without the dip at 0.05 s, which a snapshot of step 0 cannot list)
         [](const SnapshotContents&, Snapshot& s) { s.step = 0, s.time = 0, s.dips.clear(); },
         "says step 0, its network state is that after step 2000"},
        {"a later step",
         [](const SnapshotContents&, Snapshot& s) { s.step = 7000, s.time = 7000 * 5e-5; },
         "says step 7000, its network state is that after step 2000"},
        {"the grid source's step",
         [](const SnapshotContents& t, Snapshot& s) {
             long k = 2002;
             std::memcpy(s.networkState.data() + t.fields.at(kGridStep).offset, &k, sizeof k);
         },
         "holds no sound state of network dfig"},
        {"a unit phasor of 1e6",
         [](const SnapshotContents& t, Snapshot& s) {
             t.setField(s, kGridUnitRe, 1e6 * t.field(s, kGridUnitRe));
             t.setField(s, kGridUnitIm, 1e6 * t.field(s, kGridUnitIm));
         },
         "the grid source's unit phasor"},
        // Each figure of the grid source is named by the snapshot's step with its time.
        {"a phase drift without frequency events",
         [](const SnapshotContents& t, Snapshot& s) { t.setField(s, kGridDrift, 0.5); },
         "the grid source's phase drift 0.5 rad is not the 0 rad its frequency events give by step 2000 (0.1 s)"},
        {"a phase jump without jump events",
         [](const SnapshotContents& t, Snapshot& s) { t.setField(s, kGridJump, 0.5); },
         "the grid source's phase jump 28.6479 deg is not the 0 deg its phase jumps give by step 2000 (0.1 s)"},
        {"an angle a turn on",
         [](const SnapshotContents& t, Snapshot& s) { t.setField(s, kGridAngle, t.field(s, kGridAngle) + 2 * M_PI); },
         " rad it reaches by step 2000 (0.1 s)"},
        {"link voltage 0", [](const SnapshotContents& t, Snapshot& s) { t.setField(s, kLinkVoltage, 0); },
         "DC-link voltage 0 V is not that of its stored energy (1612.2"},
        {"link voltage 1e300", [](const SnapshotContents& t, Snapshot& s) { t.setField(s, kLinkVoltage, 1e300); },
         "DC-link voltage 1e+300 V is not that of its stored energy"},
        {"link energy doubled",
         [](const SnapshotContents& t, Snapshot& s) { t.setField(s, kLinkEnergy, 2 * t.field(s, kLinkEnergy)); },
         "is not that of its stored energy"},
    };
    for (const Case& c : cases) {
        Snapshot s = good;
        c.edit(*this, s);
        error.clear();
        EXPECT_FALSE(read(s, sc, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.rfind("snapshot ", 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// With frequency events the drift is the one they give by the snapshot's
// step, replayed as the run adds it up: a drift off by a nanoradian is refused.
TEST_F(SnapshotContents, TheDriftOfFrequencyEventsIsTheOneTheyGiveByThatStep) {
    const simhost::Scenario sc = scenarioOf("duration 1\ngrid freq 0.02 49 ramp 0.05\ngrid freq 0.08 49.4\n");
    const Snapshot good = taken(sc, 2000);
    std::string error;
    ASSERT_TRUE(read(good, sc, error)) << error;
    ASSERT_NE(field(good, kGridDrift), 0.0);
    for (double off : {1e-9, -1e-9, 1.0}) {
        Snapshot s = good;
        setField(s, kGridDrift, field(s, kGridDrift) + off);
        error.clear();
        EXPECT_FALSE(read(s, sc, error)) << off;
        EXPECT_NE(error.find("the grid source's phase drift"), std::string::npos) << error;
    }
    // Another scenario's frequency events give another drift.
    error.clear();
    EXPECT_FALSE(read(good, scenarioOf("duration 1\ngrid freq 0.02 49 ramp 0.04\ngrid freq 0.08 49.4\n"), error));
    EXPECT_NE(error.find("the grid source's phase drift"), std::string::npos) << error;
}

// Settings are compared as values: the same ones in another order, or one at
// its default given or not, are the same network.
TEST_F(SnapshotContents, TheSameSettingsInAnotherOrderAreTheSameNetwork) {
    const simhost::Scenario sc =
        scenarioOf("duration 1\nplant encoder_offset 0.25\nplant rotor_angle0 1\nplant shaft_H 4\n");
    const Snapshot s = taken(sc, 400);
    std::string error;
    for (const char* text : {"duration 1\nplant rotor_angle0 1\nplant shaft_H 4\nplant encoder_offset 0.25\n",
                             "duration 1\nplant rotor_angle0 1.0\nplant encoder_offset 2.5e-1\n"}) {
        error.clear();
        EXPECT_TRUE(read(s, scenarioOf(text), error)) << text << error;
    }
    error.clear();
    EXPECT_FALSE(read(s, scenarioOf("duration 1\nplant rotor_angle0 1\nplant encoder_offset 0.26\n"), error));
    EXPECT_NE(error.find("was taken on network 'dfig encoder_offset=0.25 rotor_angle0=1 shaft_H=4', this scenario "
                         "runs on 'dfig rotor_angle0=1 encoder_offset=0.26000000000000001'"),
              std::string::npos)
        << error;
}

// A run resumed from its snapshot, taken during a frequency ramp before a
// step, continues the uninterrupted run bit for bit: the checks of the
// contents replay what the run adds up and change nothing.
TEST(SnapshotResume, AResumedRunWithFrequencyEventsContinuesBitForBit) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    simhost::Scenario sc;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario("network dfig\nduration 0.3\nspeed = const 1750\nStart = const 1\n"
                                       "grid freq 0.1 49 ramp 0.1\ngrid freq 0.25 49.3\n",
                                       model, sc, error))
        << error;
    const std::string snap = testsupport::scratchFile("resume.snap");
    auto run = [&](bool resume, std::vector<double>& after) {
        simhost::RunOptions o;
        o.libraryPath = testsupport::libraryPath(model.libraryFile);
        if (resume) {
            o.restorePath = snap;
        } else {
            o.savePath = snap;
            o.saveAt = 0.15;
        }
        o.observers.push_back([&](const simhost::StepView& v) {
            if (v.step <= 3000) return;
            after.insert(after.end(), v.outputs.begin(), v.outputs.end());
            after.insert(after.end(), v.probes.begin(), v.probes.end());
        });
        simhost::RunReport report;
        testsupport::StdoutCapture quiet;  // the library's console text
        const bool ran = simhost::runScenario(model, sc, o, report, error);
        simhost::forgetCheckedFiles();  // (its outputs' identities: a later file may take one's inode)
        return ran;
    };
    std::vector<double> whole, resumed;
    ASSERT_TRUE(run(false, whole)) << error;
    ASSERT_TRUE(run(true, resumed)) << error;
    ASSERT_EQ(resumed.size(), whole.size());
    EXPECT_EQ(std::memcmp(resumed.data(), whole.data(), whole.size() * sizeof(double)), 0);
}

// A run of `sc` with the options `o` (the library's console text captured):
// at each step `watch` sees the step's view. The files it checked are
// forgotten after it, as they are at load: a file a later test writes may
// take the inode of an output it replaced, and read as that output.
bool runWatched(const simhost::Scenario& sc, simhost::RunOptions o, const simhost::StepObserver& watch,
                std::string& error) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    o.libraryPath = testsupport::libraryPath(model.libraryFile);
    o.observers.push_back(watch);
    simhost::RunReport report;
    testsupport::StdoutCapture quiet;
    const bool ran = simhost::runScenario(model, sc, o, report, error);
    simhost::forgetCheckedFiles();
    return ran;
}

// The snapshot of the step `v` shows, as a run's snapshot taker writes it but
// without the record of faults (which this does not need: format 3).
Snapshot snapshotOfStep(const simhost::Scenario& sc, const simhost::StepView& v) {
    Snapshot s;
    std::string error;
    EXPECT_TRUE(simhost::snapshotOfStep(simhost::quellmarkModel(), sc, v, s, error)) << error;
    s.faults = {};
    return s;
}

// The DC-link reference of a run resumed at each of the 15 places a snapshot
// can fall in the common cycle of the two sides' modulation steps (5 and 3
// steps), from 8.5 s in the default run, against the run from the start, as
// the caveat states it: as from the start at 10 places; at the other 5, the
// line side's modulation steps, 41.6 V (4 of them) or 59.3 V above it 10 ms
// later and 29.3 or 46.1 V at 9 s (it had given the 8.5 s case's 41.6 V as
// the offset).
TEST(SnapshotResume, TheDcLinkReferenceRisesAtTheLineSidesModulationSteps) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    std::string text = model.defaultScenario;
    ASSERT_NE(text.find("duration 15 "), std::string::npos);
    text.replace(text.find("duration 15 "), 11, "duration 9.0005");
    simhost::Scenario sc;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario(text, model, sc, error)) << error;
    const int ref = simhost::channelIndex(model.outputs, "lsc_VdcRef");
    ASSERT_GE(ref, 0);
    constexpr long kFirst = 170000, kPlaces = 15, kLater = 200, kAt9 = 180000;  // 8.5 s; 10 ms; 9 s
    std::vector<double> fromStart;  // lsc_VdcRef from step kFirst on
    std::vector<Snapshot> snaps;
    ASSERT_TRUE(runWatched(sc, {}, [&](const simhost::StepView& v) {
        if (v.step < kFirst) return;
        ASSERT_LT(static_cast<size_t>(ref), v.outputs.size());
        fromStart.push_back(v.outputs[static_cast<size_t>(ref)]);
        if (v.step < kFirst + kPlaces) snaps.push_back(snapshotOfStep(sc, v));
    }, error)) << error;
    ASSERT_EQ(snaps.size(), static_cast<size_t>(kPlaces));
    ASSERT_GT(fromStart.size(), static_cast<size_t>(kAt9 - kFirst));
    std::vector<std::string> later, at9;  // the rises, 3 digits, where there are any
    for (const Snapshot& s : snaps) {
        SCOPED_TRACE(s.step);
        const std::string path = testsupport::scratchFile("place.snap");
        ASSERT_TRUE(simhost::writeSnapshot(path, s, error)) << error;
        simhost::RunOptions o;
        o.restorePath = path;
        double rise = NAN, rise9 = NAN;
        ASSERT_TRUE(runWatched(sc, o, [&](const simhost::StepView& v) {
            ASSERT_LT(static_cast<size_t>(ref), v.outputs.size());
            const double d = v.outputs[static_cast<size_t>(ref)] - fromStart[static_cast<size_t>(v.step - kFirst)];
            if (v.step == s.step + kLater) rise = d;
            if (v.step == kAt9) rise9 = d;
        }, error)) << error;
        ASSERT_FALSE(std::isnan(rise) || std::isnan(rise9));
        // One of the line side's modulation steps: step k of a run is one where k - 2 is a multiple of 3.
        const bool lineStep = (s.step - 2) % 3 == 0;
        if (!lineStep) {
            EXPECT_EQ(rise, 0.0);
            EXPECT_EQ(rise9, 0.0);
            continue;
        }
        later.push_back(simhost::formatG(rise, 3));
        at9.push_back(simhost::formatG(rise9, 3));
    }
    EXPECT_EQ(later, (std::vector<std::string>{"41.6", "59.3", "41.6", "41.6", "41.6"}));
    EXPECT_EQ(at9, (std::vector<std::string>{"29.3", "46.1", "29.3", "29.3", "29.3"}));
    for (const char* words : {"(5 of the 15 places in their common cycle)", "41.6 V above the run from the start 10 ms "
                              "later at 4 of those places and 59.3 V at the fifth, 29.3 and 46.1 V above it at 9 s",
                              "as the run from the start at the other 10"})
        EXPECT_NE(model.snapshotCaveat.find(words), std::string::npos) << words;
    // The README gives the same figures (its line breaks and runs of blanks read as one blank).
    std::ifstream in(std::string(EMT_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in) << "README.md";
    std::string readme;
    for (char c; in.get(c);) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || (!readme.empty() && readme.back() != ' ')) readme += blank ? ' ' : c;
    }
    for (const char* words : {"(5 of the 15 places in their common cycle)", "`lsc_VdcRef` reads 41.6 V (at 4 of those "
                              "places) or 59.3 V (at the fifth) above the run from the start 10 ms later, 29.3 or "
                              "46.1 V above it at 9 s", "as from the start at the other 10"})
        EXPECT_NE(readme.find(words), std::string::npos) << words;
    // ... and the period over which a resumed run judges its record of faults, as the model's.
    EXPECT_EQ(model.faultTaskPeriod, 10e-3);
    EXPECT_NE(readme.find("slowest fault task (Quellmark's Task3, 10 ms, which raises again every fault"),
              std::string::npos);
}

// A snapshot whose outputs the buffer does not carry read 0, with no fault
// active, resumes bit for bit on every output and probe: before the bridges
// modulate (0.3 s) and after a stop, started again (4.102 s); one taken while
// a bridge modulates (4.15 s) does not, and its snapshot says so.
TEST(SnapshotResume, ASnapshotWithNothingHeldResumesBitForBit) {
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    simhost::Scenario sc;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario("network dfig\nduration 4.4\nspeed = const 1750\n"
                                       "Start = pwl 0 1 3 1 3 0 4 0 4 1\nTorqueCommand = const 0\n",
                                       model, sc, error))
        << error;
    // Every output and probe of every step from `from` on.
    const auto values = [](long from, std::vector<double>& out) {
        return [from, &out](const simhost::StepView& v) {
            if (v.step < from) return;
            out.insert(out.end(), v.outputs.begin(), v.outputs.end());
            out.insert(out.end(), v.probes.begin(), v.probes.end());
        };
    };
    struct Case {
        double at;
        bool nothingHeld;
    } cases[] = {{0.3, true}, {4.102, true}, {4.15, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const long step = std::lround(c.at / 5e-5);
        const std::string snap = testsupport::scratchFile("held.snap");
        simhost::RunOptions save;
        save.savePath = snap, save.saveAt = c.at;
        std::vector<double> whole, resumed;
        ASSERT_TRUE(runWatched(sc, save, values(step + 1, whole), error)) << error;
        Snapshot s;
        ASSERT_TRUE(simhost::readSnapshot(snap, s, error)) << error;
        EXPECT_EQ(s.uncarried, c.nothingHeld ? Snapshot::Uncarried::Zero : Snapshot::Uncarried::NonZero);
        EXPECT_EQ(simhost::resumeCaveatOf(model, s),
                  c.nothingHeld ? simhost::ResumeCaveat::NothingHeld : simhost::ResumeCaveat::HeldState);
        simhost::RunOptions restore;
        restore.restorePath = snap;
        ASSERT_TRUE(runWatched(sc, restore, values(step + 1, resumed), error)) << error;
        ASSERT_EQ(resumed.size(), whole.size());
        EXPECT_EQ(std::memcmp(resumed.data(), whole.data(), whole.size() * sizeof(double)) == 0, c.nothingHeld);
    }
}

}  // namespace

namespace {

// A snapshot of format 2, without the dips line, is read: its run's dips are
// unknown, so a run resumed from it is refused no dip of its own.
TEST(SnapshotFile, AFormatTwoSnapshotIsReadWithItsDipsUnknown) {
    const std::string text = inOlderFormat(written(smallSnapshot(), "s.snap"), 2);
    Snapshot s;
    std::string error;
    ASSERT_TRUE(simhost::parseSnapshot(text, "x.snap", s, error)) << error;
    EXPECT_FALSE(s.dipsKnown);
    EXPECT_TRUE(s.dips.empty());
    EXPECT_FALSE(s.faults.known);
    EXPECT_EQ(s.uncarried, Snapshot::Uncarried::Unknown);
    EXPECT_EQ(simhost::formatSnapshot(s).rfind("simhost-snapshot 2\n", 0), 0u) << "written again in its format";
}

// A snapshot of format 3 (before the record of faults) is read, its record
// unknown; one of format 4 reads its record back field by field.
TEST(SnapshotFile, TheRecordOfFaultsReadsBackAndFormatThreeHasNone) {
    const Snapshot small = smallSnapshot();
    Snapshot s;
    std::string error;
    ASSERT_TRUE(simhost::parseSnapshot(written(small, "s.snap"), "x.snap", s, error)) << error;
    EXPECT_TRUE(s.faults.known);
    ASSERT_EQ(s.faults.active.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(s.faults.active[i].output, small.faults.active[i].output);
        EXPECT_EQ(s.faults.active[i].value, small.faults.active[i].value);
        EXPECT_EQ(s.faults.active[i].trip, small.faults.active[i].trip);
        EXPECT_EQ(s.faults.active[i].raised, small.faults.active[i].raised);
        EXPECT_EQ(s.faults.active[i].notCounted, small.faults.active[i].notCounted);
    }
    EXPECT_TRUE(s.faults.tripped);
    EXPECT_EQ(s.faults.firstTrip.value, 47);
    EXPECT_EQ(s.faults.firstTrip.raised, 0.125);
    ASSERT_TRUE(simhost::parseSnapshot(inOlderFormat(written(small, "s.snap"), 3), "x.snap", s, error)) << error;
    EXPECT_FALSE(s.faults.known);
    EXPECT_TRUE(s.faults.active.empty());
    EXPECT_TRUE(s.dipsKnown);
    EXPECT_EQ(s.uncarried, Snapshot::Uncarried::Unknown);
    EXPECT_EQ(simhost::formatSnapshot(s).rfind("simhost-snapshot 3\n", 0), 0u) << "written again in its format";
}

// A snapshot of format 4 (before the word on the outputs its buffer does not
// carry) is read with its record and that word unknown, and written again in
// its format; so its resume cannot say it goes on bit for bit (format 5 can).
TEST(SnapshotFile, AFormatFourSnapshotIsReadWithItsUncarriedOutputsUnknown) {
    Snapshot small = smallSnapshot();
    small.faults = {true, {}, false, {}};
    Snapshot s;
    std::string error;
    ASSERT_TRUE(simhost::parseSnapshot(inOlderFormat(written(small, "s.snap"), 4), "x.snap", s, error)) << error;
    EXPECT_TRUE(s.faults.known);
    EXPECT_TRUE(s.dipsKnown);
    EXPECT_EQ(s.uncarried, Snapshot::Uncarried::Unknown);
    EXPECT_EQ(simhost::formatSnapshot(s).rfind("simhost-snapshot 4\n", 0), 0u) << "written again in its format";
    const simhost::ModelInfo& model = simhost::quellmarkModel();
    EXPECT_EQ(simhost::resumeCaveatOf(model, s), simhost::ResumeCaveat::HeldState);
    s.uncarried = Snapshot::Uncarried::Zero;
    EXPECT_EQ(simhost::resumeCaveatOf(model, s), simhost::ResumeCaveat::NothingHeld);
    s.uncarried = Snapshot::Uncarried::NonZero;
    EXPECT_EQ(simhost::resumeCaveatOf(model, s), simhost::ResumeCaveat::HeldState);
    s.uncarried = Snapshot::Uncarried::Zero, s.faults.active = smallSnapshot().faults.active;
    EXPECT_EQ(simhost::resumeCaveatOf(model, s), simhost::ResumeCaveat::HeldState) << "a fault active";
    s.faults = {};
    EXPECT_EQ(simhost::resumeCaveatOf(model, s), simhost::ResumeCaveat::HeldState) << "its record unknown";
}

// A record of faults that cannot be true as a whole is refused, naming the
// file and the entry: a fault listed twice, a counted trip that first_trip
// does not cover (none, or raised later), an alarm with a reason it did not
// count. Several faults active on one
// output, a not-counted trip without a first trip and a counted trip raised
// with or after the first are read (each had been read alone, the record as
// a whole never: "2 fault(s) active at end" of one, "no trip" with a counted
// trip active).
TEST(SnapshotFile, ARecordOfFaultsThatCannotBeTrueIsRefused) {
    using simhost::HeldFault;
    using simhost::NotCounted;
    const auto fault = [](double value, bool trip, double raised, NotCounted why = NotCounted::No) {
        return HeldFault{"g_FaultNumber", value, trip, raised, why};
    };
    struct Case {
        const char* what;
        std::vector<HeldFault> active;
        bool tripped;
        HeldFault first;
        const char* reason;  // "": read
    };
    const Case cases[] = {
        {"several on one output", {fault(47, true, 0.125), fault(226, false, 0.2), fault(48, false, 0.2)}, true,
         fault(47, true, 0.125), ""},
        {"a not-counted trip without a first trip", {fault(17, true, 0.01, NotCounted::StartUp)}, false, {}, ""},
        {"a counted trip with the first", {fault(8, true, 0.1), fault(288, true, 0.1)}, true, fault(288, true, 0.1),
         ""},
        {"a counted trip after the first", {fault(45, true, 0.2)}, true, fault(8, true, 0.1), ""},
        {"a fault twice", {fault(47, true, 0.125), fault(226, false, 0.2), fault(47, true, 0.125)}, true,
         fault(47, true, 0.125),
         "x.snap carries a record of faults that cannot be true ('faults': fault 3: g_FaultNumber 47 is listed "
         "twice, as fault 1 too)"},
        {"an alarm twice, raised at two times", {fault(226, false, 0.1), fault(226, false, 0.2)}, false, {},
         "('faults': fault 2: g_FaultNumber 226 is listed twice, as fault 1 too)"},
        {"a counted trip and no first trip", {fault(226, false, 0.1), fault(45, true, 0.2)}, false, {},
         "x.snap carries a record of faults that cannot be true ('faults': fault 2: the counted trip g_FaultNumber "
         "45, raised 0.20000000000000001 s, and 'first_trip' none, which says no counted trip was raised)"},
        // (Only a trip-class fault counts or does not: an alarm's reason had read "(..., not counted)".)
        {"an alarm with a reason it did not count", {fault(226, false, 0.2, NotCounted::StartUp)}, false, {},
         "('faults': fault 1: g_FaultNumber 226 is no trip-class fault, which counts or not, and the record says "
         "why it did not count ('start_up'))"},
        {"a first trip raised after a counted trip", {fault(8, true, 0.1), fault(45, true, 0.2)}, true,
         fault(45, true, 0.2),
         "('faults': fault 1: the counted trip g_FaultNumber 8, raised 0.10000000000000001 s, before the first "
         "counted trip 'first_trip' names (g_FaultNumber 45, raised 0.20000000000000001 s))"},
    };
    for (const Case& c : cases) {
        Snapshot s = smallSnapshot();
        s.faults.active = c.active;
        s.faults.tripped = c.tripped;
        s.faults.firstTrip = c.first;
        Snapshot r;
        std::string error;
        EXPECT_EQ(simhost::parseSnapshot(written(s, "r.snap"), "x.snap", r, error), *c.reason == 0)
            << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
