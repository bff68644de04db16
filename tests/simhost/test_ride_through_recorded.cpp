// The ride-through figures that were right stay right: the shipped
// ride-through study (through `simhost study --json`) and each model's default
// run give the figures recorded before the verdicts and figures were reworked
// (tests/simhost/data/ride_through_recorded.json), wherever their definition
// stayed the same:
//   - voltage, iq, DC-link recovery, blocked time, faults and peaks: the same,
//     except the blocked time of a model without a bridge enable (none now)
//     and the peaks of an event whose window the next one shares (those of
//     its own span now, up to the next one's start);
//   - the verdict: the same, except where the recorded one was untrue (listed);
//   - P recovery: the same where the reference second is still the second
//     before the event (it is now taken outside every earlier event's window);
//   - the rise of iq is now that of its change from before the event: where
//     both have one (and the recorded one was not the 0 s of a current
//     already past its level), within a quarter cycle of the recorded one.
// The recording names its JSON's format version (its tokens' spellings),
// which the study and the runs write now.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include <simhost/measure/RideThrough.h>
#include <simhost/report/ReportJson.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/Runner.h>
#include <simhost/files/FileRead.h>
#include <simhost/Text.h>
#include "Scratch.h"
#include "SimhostProcess.h"
#include "TestSupport.h"

namespace {

using json = nlohmann::json;

const json& recorded() {
    static const json r = [] {
        std::string text, error;
        EXPECT_TRUE(simhost::readFile(std::string(EMT_SOURCE_DIR) + "/tests/simhost/data/ride_through_recorded.json", text,
                                      error))
            << error;
        return json::parse(text, nullptr, false);
    }();
    return r;
}

// Verdicts recorded that were not true: (where, event start) -> what it is now.
const std::map<std::pair<std::string, double>, std::string> kVerdictsCorrected = {
    // The swell's window ends 1 s after 1.55 s, past the end of the 2.5 s run.
    {{"morrowfen", 1.4}, "incomplete"},
};

bool close(const json& a, const json& b, double relative = 1e-9) {
    if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
    const double x = a.get<double>(), y = b.get<double>();
    return std::fabs(x - y) <= relative * std::max(1.0, std::fabs(x));
}

// A fault of a run's JSON as the recording names it, its number with it.
std::string labelOf(const json& f) {
    simhost::FaultRecord r;
    std::string error;
    EXPECT_TRUE(simhost::fromJson(simhost::Json::parse(f.dump()), r, error)) << error;
    return simhost::faultLabel(r);
}

// `now`'s faults are places in `faults`, the run's list.
void compare(const std::string& where, const json& old, const json& now, const json& faults) {
    ASSERT_EQ(old.size(), now.size()) << where;
    for (size_t k = 0; k < old.size(); ++k) {
        const json &o = old[k], &n = now[k];
        SCOPED_TRACE(where + " " + o["kind"].get<std::string>() + " " + simhost::formatG(o["t0"].get<double>(), 6));
        EXPECT_EQ(n["kind"], o["kind"]);
        EXPECT_EQ(n["t0"], o["t0"]);
        EXPECT_EQ(n["t1"], o["t1"]);
        const auto corrected = kVerdictsCorrected.find({where, o["t0"].get<double>()});
        EXPECT_EQ(n["verdict"], corrected == kVerdictsCorrected.end() ? o["verdict"].get<std::string>() : corrected->second);
        for (const char* key : {"v_residual_pu", "iq_pu", "vdc_recovery_s"})
            EXPECT_TRUE(close(o[key], n[key])) << key << ": " << o[key] << " then, " << n[key] << " now";
        // A model without a bridge enable has no blocked time (recorded as 0).
        EXPECT_TRUE(n["blocked_why"].is_null() ? close(o["blocked_s"], n["blocked_s"]) : n["blocked_s"].is_null());
        EXPECT_EQ(n["vdc_recovered"], o["vdc_recovered"]);
        if (n["p_reference_to"] == o["t0"] || o["p_recovery_s"].is_null()) {
            EXPECT_TRUE(close(o["p_recovery_s"], n["p_recovery_s"])) << o["p_recovery_s"] << " then, " << n["p_recovery_s"];
            EXPECT_EQ(n["p_recovered"], o["p_recovered"]);
        }
        // A recorded rise of 0 s was that of an iq already past 90 % of its mean
        // before the event began: no rise at all.
        if (!o["iq_rise_s"].is_null() && o["iq_rise_s"] != 0 && !n["iq_rise_s"].is_null()) {
            EXPECT_NEAR(n["iq_rise_s"].get<double>(), o["iq_rise_s"].get<double>(), 0.005);
        }
        ASSERT_EQ(n["faults"].size(), o["faults"].size());
        for (size_t i = 0; i < o["faults"].size(); ++i) {
            const json& f = faults[n["faults"][i].get<size_t>()];
            EXPECT_EQ(labelOf(f), o["faults"][i]["name"]);
            EXPECT_EQ(f["raised"], o["faults"][i]["raised"]);
        }
        ASSERT_EQ(n["peaks"].size(), o["peaks"].size());
        for (size_t i = 0; i < o["peaks"].size(); ++i) {
            EXPECT_EQ(n["peaks"][i]["name"], o["peaks"][i]["name"]);
            // A span the next event shares is cut at its start: its peak is
            // that of a part of the recorded window.
            if (!n["next_t0"].is_null() && n["span_to"] == n["next_t0"]) {
                EXPECT_LE(n["peaks"][i]["value"].get<double>(), o["peaks"][i]["value"].get<double>() * (1 + 1e-12));
            } else {
                EXPECT_TRUE(close(o["peaks"][i]["value"], n["peaks"][i]["value"])) << o["peaks"][i]["name"];
            }
        }
    }
}

TEST(RideThroughRecorded, TheShippedStudyKeepsItsFigures) {
    ASSERT_FALSE(recorded().is_discarded());
    const std::string out = testsupport::scratchFile("study.json");
    const std::string cmd = std::string(EMT_BIN_DIR) + "/simhost study " + EMT_SOURCE_DIR +
                            "/simhost/studies/ride_through.study -j 8 --json " + out + " >/dev/null 2>&1";
    ASSERT_EQ(testsupport::runShellCommand(cmd, true).status, 0) << cmd;
    const json study = json::parse(testsupport::readWholeFile(out), nullptr, false);
    ASSERT_FALSE(study.is_discarded());
    EXPECT_EQ(study["format_version"], recorded()["format_version"]);
    ASSERT_EQ(study["cases"].size(), recorded()["study"].size());
    for (const json& c : study["cases"]) {
        const std::string name = c["case"].get<std::string>();
        ASSERT_TRUE(recorded()["study"].contains(name)) << name;
        EXPECT_EQ(c["report"]["format_version"], recorded()["format_version"]) << name;
        compare(name, recorded()["study"][name], c["report"]["ride_through"], c["report"]["faults"]);
    }
}

TEST(RideThroughRecorded, TheDefaultRunsKeepTheirFigures) {
    ASSERT_FALSE(recorded().is_discarded());
    for (const char* model : {"quellmark", "tarnveil", "morrowfen"}) {
        const simhost::ModelInfo& m = *simhost::findModel(model);
        simhost::Scenario scenario;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(m.defaultScenario, m, scenario, error)) << error;
        simhost::RunOptions options;
        options.libraryPath = testsupport::libraryPath(m.libraryFile);
        simhost::RunReport report;
        bool ok;
        {
            testsupport::StdoutCapture quiet;  // the libraries' console texts
            ok = simhost::runScenario(m, scenario, options, report, error);
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(json(simhost::reportToJson(m, report))["format_version"], recorded()["format_version"]) << model;
        json now = json::array(), faults = json::array();
        for (const simhost::RideThroughEntry& e : report.rideThrough) now.push_back(json(simhost::toJsonValue(e)));
        for (const simhost::FaultRecord& f : report.faults) faults.push_back(json(simhost::toJsonValue(f)));
        compare(model, recorded()["runs"][model], now, faults);
    }
}

}  // namespace
