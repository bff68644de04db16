// The faults and non-finite values of a run's record on the wire: a fault's
// name carries no number (the number is its value, its kind says which), why
// a trip is not counted and what a non-finite value was of travel as tokens
// with their words beside them, and the reader refuses a token it does not
// know, naming its path. People read "Fault_GridAcLineTran (48)" as before.
// POSIX calls (the process helper): Linux only.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/report/ReportJson.h>
#include <simhost/report/Summary.h>
#include "SimhostProcess.h"
#include "TestSupport.h"

namespace {

using json = nlohmann::ordered_json;

// Quellmark's default run, its --json: a start-up trip, an alarm and a trip
// at the stop with the run command off.
const std::string& defaultRunJson() {
    static const std::string text = [] {
        const std::string path = testsupport::scratchFile("faults.json");
        testsupport::SimhostCall c;
        c.args = {"run", "quellmark", "--quiet", "--json", path};
        c.timeout = false;
        const testsupport::SimhostResult r = testsupport::runSimhost(c);
        EXPECT_EQ(r.status, 0) << r.err;
        return testsupport::readWholeFile(path);
    }();
    return text;
}

// How a fault is named for people from its record: its name and its number.
TEST(FaultRecord, ItsLabelPutsTheNumberBesideTheName) {
    struct Case {
        simhost::FaultKind kind;
        const char* name;
        double value;
        const char* label;
    } cases[] = {
        {simhost::FaultKind::Number, "Fault_GridAcLineTran", 48, "Fault_GridAcLineTran (48)"},
        {simhost::FaultKind::Number, "unnamed fault", 901, "unnamed fault (901)"},
        {simhost::FaultKind::Value, "OvTrip", 1, "OvTrip = 1"},
        {simhost::FaultKind::Value, "Status", -2.5, "Status = -2.5"},
        {simhost::FaultKind::Bit, "OverFrequencyFlag", 4, "OverFrequencyFlag (bit 2)"},
        {simhost::FaultKind::Bit, "Word", 1, "Word (bit 0)"},
    };
    for (const Case& c : cases) {
        simhost::FaultRecord f;
        f.kind = c.kind, f.name = c.name, f.value = c.value;
        EXPECT_EQ(simhost::faultLabel(f), c.label);
    }
}

// The default run's faults: names without their numbers, the kind and the
// value apart, the reasons a trip does not count as tokens with their words;
// the summary names them with their numbers; the JSON reads back the same.
TEST(FaultRecord, TheWireHoldsNamesWithoutNumbersAndTokensWithTheirWords) {
    const json j = json::parse(defaultRunJson(), nullptr, false);
    ASSERT_TRUE(j.is_object());
    const json& faults = j["faults"];
    ASSERT_GE(faults.size(), 3u) << faults.dump(1);
    struct Case {
        const char* name;
        double value;
        const char* notCounted;  // null: counted or no trip
        const char* words;
    } cases[] = {
        {"Fault_GridSeqNotInited", 17, "start_up", "during start-up"},
        {"Fault_GridAcLineTran", 48, nullptr, nullptr},
        {"Fault_SafetyChainOpen", 3, "run_command_off", "run command off"},
    };
    for (const Case& c : cases) {
        const json* f = nullptr;
        for (const json& x : faults)
            if (x["name"] == c.name) f = &x;
        ASSERT_TRUE(f) << c.name << "\n" << faults.dump(1);
        EXPECT_EQ((*f)["kind"], "number") << c.name;
        EXPECT_EQ((*f)["value"], c.value) << c.name;
        if (c.notCounted) {
            EXPECT_EQ((*f)["not_counted"], c.notCounted) << c.name;
            EXPECT_EQ((*f)["not_counted_words"], c.words) << c.name;
            EXPECT_EQ((*f)["counted"], false) << c.name;
        } else {
            EXPECT_TRUE((*f)["not_counted"].is_null()) << c.name;
            EXPECT_TRUE((*f)["not_counted_words"].is_null()) << c.name;
        }
    }
    for (const json& f : faults) {
        const std::string name = f["name"];
        EXPECT_EQ(name.find(" ("), std::string::npos) << name;
        EXPECT_EQ(name.find(" = "), std::string::npos) << name;
    }
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    simhost::RunReport report;
    std::string error;
    ASSERT_TRUE(simhost::reportFromJson(model, j, report, error)) << error;
    ASSERT_GE(report.faults.size(), 3u);
    EXPECT_EQ(simhost::reportToJson(model, report), j) << "read back, written again the same";
    const std::string summary = simhost::formatSummary(model, report);
    EXPECT_NE(summary.find("Fault_GridAcLineTran (48): "), std::string::npos) << summary;
    EXPECT_NE(summary.find("Fault_SafetyChainOpen (3): 13.0008 s .. active at end  (run command off, not counted)"),
              std::string::npos)
        << summary;
}

// A token the reader does not know, the words where a token belongs, or the
// null's own token written out: refused with the path of the field.
TEST(FaultRecord, AnUnknownTokenIsRefusedWithItsPath) {
    const json good = json::parse(defaultRunJson(), nullptr, false);
    ASSERT_TRUE(good.is_object());
    ASSERT_GE(good["faults"].size(), 1u);
    struct Case {
        const char* what;
        std::function<void(json&)> damage;
        const char* error;
    } cases[] = {
        {"a reason of no token", [](json& x) { x["faults"][0]["not_counted"] = "garbage"; },
         "report.faults[0].not_counted is not one of its tokens: garbage"},
        {"a reason in words", [](json& x) { x["faults"][0]["not_counted"] = "during start-up"; },
         "report.faults[0].not_counted is not one of its tokens: during start-up"},
        {"the counted token written out", [](json& x) { x["faults"][0]["not_counted"] = "no"; },
         "report.faults[0].not_counted is not one of its tokens: no"},
        {"a reason that is no string", [](json& x) { x["faults"][0]["not_counted"] = 1; },
         "report.faults[0].not_counted is not a string"},
        {"a fault of no kind", [](json& x) { x["faults"][0]["kind"] = "garbage"; },
         "report.faults[0].kind is not one of its tokens: garbage"},
        {"a fault's kind missing", [](json& x) { x["faults"][0].erase("kind"); }, "report.faults[0].kind is missing"},
        {"a non-finite kind in words",
         [](json& x) {
             x["stopped_non_finite"] = {{"quantity", "q"}, {"kind", "network quantity"}, {"step", 1}, {"time", 0}};
         },
         "report.stopped_non_finite.kind is not one of its tokens: network quantity"},
        {"a non-finite output's kind unknown",
         [](json& x) {
             x["non_finite_outputs"]["first"] = {{"channel", "c"}, {"kind", "garbage"}, {"step", 1}, {"time", 0}};
         },
         "report.non_finite_outputs.first.kind is not one of its tokens: garbage"},
    };
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    for (const Case& c : cases) {
        json d = good;
        c.damage(d);
        simhost::RunReport read;
        std::string error;
        EXPECT_FALSE(simhost::reportFromJson(model, d, read, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    // Each token of a non-finite kind reads back as that kind.
    for (const auto& row : simhost::kNonFiniteTokens) {
        json d = good;
        d["stopped_non_finite"] = {{"quantity", "q"}, {"kind", row.token}, {"step", 1}, {"time", 0}};
        simhost::RunReport read;
        std::string error;
        ASSERT_TRUE(simhost::reportFromJson(model, d, read, error)) << row.token << ": " << error;
        EXPECT_EQ(read.stoppedNonFinite.kind, row.value);
    }
}

}  // namespace
