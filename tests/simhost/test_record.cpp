// The run's record and its renderings: paths whole in the record and shortened
// for people, the field lists that write, read and compare the report, the
// study's row that points at its report, --case K shown as a run, the one
// list of outputs, and the summary's word on a converter that never ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/CommandLine.h>
#include <simhost/ModelInfo.h>
#include <simhost/RunOptions.h>
#include <simhost/Text.h>
#include <simhost/report/ReportJson.h>

#include "Scratch.h"
#include "SimhostProcess.h"

namespace {

using json = nlohmann::ordered_json;
using testsupport::runSimhost;
using testsupport::SimhostResult;

std::string write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

const char* kShort = "network dfig\nduration 0.01\nspeed = const 1750\nStart = const 1\n";

// A folder of the test whose path is well over 80 characters.
std::string longFolder() {
    const std::string dir = testsupport::scratchFile(std::string(90, 'd'));
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(Record, PathsForPeopleKeepTheirFileName) {
    const std::string dir = "/tmp/" + std::string(120, 'x');
    struct Case {
        std::string path, shown;
    };
    const Case cases[] = {
        {"/tmp/a/run.csv", "/tmp/a/run.csv"},
        {std::string(80, 'p'), std::string(80, 'p')},
        {dir + "/run.csv", dir.substr(0, 69) + ".../run.csv"},
        {dir + "\\win.json", dir.substr(0, 68) + "...\\win.json"},
        {dir + "/a\x1b[31m.csv", dir.substr(0, 66) + ".../a\\x1B[31m.csv"},
        // A file name too long to keep whole: the beginning and the name's end.
        {"/q/" + std::string(200, 'n') + ".snap", "/q/" + std::string(13, 'n') + "..." + std::string(56, 'n') + ".snap"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simhost::quotePath(c.path), c.shown) << c.path;
        EXPECT_LE(simhost::quotePath(c.path).size(), 80u + 5u) << c.path;  // an escape takes 4 characters for 1
    }
}

// The record holds the whole path and the time of the snapshot; the summary
// and the "written to" lines shorten a long path from its middle.
TEST(Record, TheSavedSnapshotIsAPathAndATime) {
    const std::string dir = longFolder();
    const std::string snap = dir + "/steady.snap", js = dir + "/run.json", csv = dir + "/run.csv";
    const std::string scn = write(dir + "/s.scn", kShort);
    const SimhostResult r =
        runSimhost({"run", "quellmark", "--quiet", "--scenario", scn, "--save-state", snap, "--json", js, "--csv", csv});
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(testsupport::readWholeFile(js));
    EXPECT_EQ(j["saved_state"], json({{"path", snap}, {"time", 0.01}})) << j["saved_state"];
    EXPECT_NE(r.out.find("\nstate saved to " + simhost::quotePath(snap) + " (at 0.01 s); note: "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(".../steady.snap (at 0.01 s)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\noutputs written to " + simhost::quotePath(csv) + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".../run.json\n"), std::string::npos) << r.out;
    // A message names the file whose line it is about.
    const std::string bad = write(dir + "/bad.scn", std::string(kShort) + "duration 1\n");
    const SimhostResult refused = runSimhost({"run", "quellmark", "--scenario", bad});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "simhost: " + simhost::quotePath(bad) + ": line 5: duration is already given (line 2)\n");
    EXPECT_NE(refused.err.find(".../bad.scn: line 5"), std::string::npos) << refused.err;
}

// The report's JSON reads back into the same record (the one field list
// writes, reads and compares it), and a damaged key is refused by its path.
TEST(Record, TheReportReadsBackFieldByField) {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    const std::string js = testsupport::scratchFile("r.json");
    const std::string scn = write(testsupport::scratchFile("r.scn"), std::string(kShort) + "grid dip 0.004 0.002 0.5\n");
    const std::string snap = testsupport::scratchFile("r.snap");
    ASSERT_EQ(runSimhost({"run", "quellmark", "--quiet", "--scenario", scn, "--json", js, "--save-state", snap}).status,
              0);
    const std::string text = testsupport::readWholeFile(js);
    simhost::RunReport report;
    std::string error;
    ASSERT_TRUE(simhost::parseReportJson(model, text, report, error)) << error;
    EXPECT_EQ(report.saved.path, snap);
    ASSERT_EQ(report.rideThrough.size(), 1u);
    EXPECT_EQ(simhost::formatJson(model, report), text) << "written again, byte for byte";
    EXPECT_EQ(json::parse(text)["format_version"], simhost::kReportFormatVersion);
    EXPECT_EQ(json::parse(text).begin().key(), "format_version") << "written first";
    simhost::RunReport again = report;
    EXPECT_TRUE(simhost::sameReport(model, report, again));
    again.rideThrough[0].kFactor = 7;
    EXPECT_FALSE(simhost::sameReport(model, report, again)) << "a figure of an entry differs";
    again = report, again.saved.time = 0.02;
    EXPECT_FALSE(simhost::sameReport(model, report, again));
    again = report, again.windowTo = NAN;
    EXPECT_FALSE(simhost::sameReport(model, report, again)) << "NaN is not infinity";

    struct Case {
        const char* what;
        std::function<void(json&)> damage;
        std::string error;
    };
    const Case cases[] = {
        {"a key missing", [](json& x) { x.erase("steps"); }, "report.steps is missing"},
        {"a report of another format version", [](json& x) { x["format_version"] = 1; },
         "report.format_version is 1: this simhost reads version " + std::to_string(simhost::kReportFormatVersion) +
             " only"},
        {"a report without its format version", [](json& x) { x.erase("format_version"); },
         "report.format_version is missing"},
        {"a window of one", [](json& x) { x["window"] = {0}; }, "report.window is not a list of two"},
        {"another model's output", [](json& x) { x["final"][0]["output"] = "x"; },
         "report.final[0] is not the model's final output " + model.summary.finalOutputs[0]},
        {"a probe's unit missing", [](json& x) { x["network"]["probes"][0].erase("unit"); },
         "report.network.probes[0].unit is missing"},
        {"a snapshot's path that is no string", [](json& x) { x["saved_state"]["path"] = 3; },
         "report.saved_state.path is not a string"},
        {"a snapshot as prose", [](json& x) { x["saved_state"] = "steady.snap (at 0.01 s)"; },
         "report.saved_state is not an object"},
        {"a stop's step", [](json& x) { x["stopped_non_finite"] = {{"quantity", "q"}, {"kind", "network_quantity"}, {"step", 0.5}, {"time", 0}}; },
         "report.stopped_non_finite.step is not a whole number"},
        {"a count that is not whole", [](json& x) { x["non_finite_outputs"]["count"] = 1.5; },
         "report.non_finite_outputs.count is not a whole number"},
        {"a ride-through entry damaged", [](json& x) { x["ride_through"][0].erase("k_factor"); },
         "report.ride_through[0].k_factor is missing"},
        {"a stop's place beyond the run's stops", [](json& x) { x["ride_through"][0]["stops"] = {7}; },
         "report.ride_through[0].stops holds 7, not a place in report.stops"},
        {"a fault's place beyond the run's faults", [](json& x) { x["ride_through"][0]["faults"] = {7}; },
         "report.ride_through[0].faults holds 7, not a place in report.faults"},
    };
    for (const Case& c : cases) {
        json d = json::parse(text);
        c.damage(d);
        simhost::RunReport read;
        read.model = "untouched";
        EXPECT_FALSE(simhost::reportFromJson(model, d, read, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(read.model, "") << c.what << ": a refused report is left empty";
    }
}

std::string caseStudy(const std::string& name, const std::string& caseLine) {
    const std::string base = write(testsupport::scratchFile(name + ".scn"),
                                   "network dfig\nduration 0.05\nspeed = const 1750\nStart = const 1\n");
    return write(testsupport::scratchFile(name + ".study"), "model quellmark\nbase " + base + "\ncase " + caseLine + "\n");
}

// study --json holds each entry once, in the case's report; the row points at
// the entry its figures are of; --case K --json holds the same report.
TEST(Record, TheStudyRowRefersToItsReport) {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    const std::string study = caseStudy("row", "two: grid dip 0.03 0.005 0.5; grid dip 0.02 0.005 0.7");
    const std::string all = testsupport::scratchFile("all.json"), one = testsupport::scratchFile("one.json");
    ASSERT_EQ(runSimhost({"study", study, "-j", "1", "--json", all}).status, 0);
    ASSERT_EQ(runSimhost({"study", study, "--case", "two", "--quiet", "--json", one}).status, 0);
    const json studyAll = json::parse(testsupport::readWholeFile(all), nullptr, false);
    const json studyOne = json::parse(testsupport::readWholeFile(one), nullptr, false);
    ASSERT_TRUE(studyAll.is_object() && studyAll.contains("cases") && studyAll["cases"].size() == 1u) << studyAll.dump();
    ASSERT_TRUE(studyOne.is_object() && studyOne.contains("cases") && studyOne["cases"].size() == 1u) << studyOne.dump();
    const json a = studyAll["cases"][0];
    const json b = studyOne["cases"][0];
    EXPECT_FALSE(a.contains("ride_through"));
    ASSERT_EQ(a["report"]["ride_through"].size(), 2u);
    EXPECT_EQ(a["figures_from"], 0) << "the earliest event, the dip at 0.02 s";
    EXPECT_EQ(a["report"]["ride_through"][0]["t0"], 0.02);
    simhost::RunReport ra, rb;
    std::string error;
    ASSERT_TRUE(simhost::reportFromJson(model, a["report"], ra, error)) << error;
    ASSERT_TRUE(simhost::reportFromJson(model, b["report"], rb, error)) << error;
    EXPECT_TRUE(simhost::sameReport(model, ra, rb)) << a["report"].dump() << "\n" << b["report"].dump();
    EXPECT_EQ(a["figures_from"], b["figures_from"]);
    EXPECT_EQ(a["note"], b["note"]);
}

// --case K is a run: the summary with its ride-through text, then the row;
// --quiet is accepted there.
TEST(Record, ACaseAloneIsShownAsARun) {
    const std::string study = caseStudy("alone", "dip: grid dip 0.03 0.005 0.5");
    const SimhostResult all = runSimhost({"study", study});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::string row = all.out.substr(all.out.find("\ndip ") + 1, all.out.find('\n', all.out.find("\ndip ") + 1) -
                                                                            all.out.find("\ndip ") - 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"study", study, "--case", "dip", "--quiet"}, {"study", study, "--case", "1"}}) {
        const SimhostResult r = runSimhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("quellmark: 1000 steps of 50 us, 0.05 s\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\nride-through (per grid event"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  dip 0.03 .. 0.035 s: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - row.size() - 1), row + "\n") << r.out;
    }
}

// Every output of a run is one entry of the list, and an option of the
// command line that writes a file of the run.
TEST(Record, EveryOutputIsOneEntryOfTheList) {
    std::vector<std::string> listed, options;
    for (const simhost::OutputSpec& o : simhost::runOutputs()) listed.push_back(o.option);
    for (const simhost::OptionSpec& o : simhost::optionTable())
        if (o.kind == simhost::OptionSpec::Kind::Output && (o.commands & simhost::kRun)) options.push_back(o.name);
    std::sort(listed.begin(), listed.end()), std::sort(options.begin(), options.end());
    EXPECT_EQ(listed, options);
    // Each is checked against the others from the same list.
    const std::string dir = testsupport::scratchFile("");
    for (const simhost::OutputSpec& o : simhost::runOutputs()) {
        const std::string path = dir + "same.out";
        const SimhostResult r = runSimhost({"run", "quellmark", "--csv", path, o.option, path});
        EXPECT_EQ(r.status, 2) << o.option;
        if (std::string(o.option) != "--csv") {
            EXPECT_NE(r.err.find("name the same file"), std::string::npos) << o.option << ": " << r.err;
        }
    }
}

// The head of the summary says when the converter never ran, in the JSON the
// first step it ran and its run command was on.
TEST(Record, TheSummarySaysWhenTheConverterNeverRan) {
    struct Case {
        const char* model;
        std::string scenario;  // empty: the default
        const char* line;      // nullptr: none
    };
    const Case cases[] = {
        {"morrowfen", "", nullptr},
        {"morrowfen", "network cascaded_svg\nduration 0.3\nRunCommand = const 0\n",
         "the converter never ran (its run command stayed off)\n"},
        {"quellmark", kShort, "the converter never ran (its run command on from 5e-05 s)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", c.model, "--quiet", "--json", testsupport::scratchFile("n.json")};
        if (!c.scenario.empty()) {
            args.push_back("--scenario");
            args.push_back(write(testsupport::scratchFile("n.scn"), c.scenario));
        }
        const SimhostResult r = runSimhost(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string second = r.out.substr(r.out.find('\n') + 1);
        const json j = json::parse(testsupport::readWholeFile(testsupport::scratchFile("n.json")));
        if (c.line) {
            EXPECT_EQ(second.rfind(c.line, 0), 0u) << r.out;
            EXPECT_TRUE(j["first_running"].is_null());
        } else {
            EXPECT_EQ(r.out.find("never ran"), std::string::npos) << r.out;
            EXPECT_TRUE(j["first_running"].is_number());
        }
    }
}

}  // namespace
