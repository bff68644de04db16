// Study processes: the children a study starts (their output read while they
// run, their input written as they read it, at most N at a time, their ends
// reported), and the study's refusals before any case runs. POSIX calls
// (sys/wait.h, the shell): Linux only.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/files/ChildProcess.h>
#include "Scratch.h"
#include "SimhostProcess.h"
#include <simhost/study/Study.h>

namespace {

using simhost::ChildJob;
using simhost::ChildOutcome;

std::string scratch(const std::string& name) { return testsupport::scratchFile(name); }

std::string file(const std::string& name, const std::string& text) {
    const std::string path = scratch(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A study of n cases: every case a grid jump.
std::string studyText(size_t n, const std::string& extra = "") {
    std::string text = "model quellmark\n" + extra;
    for (size_t i = 0; i < n; ++i) text += "case c" + std::to_string(i) + ": grid jump 0.01 " + std::to_string(i % 90) + "\n";
    return text;
}

// A study holds at most 100,000 cases, and a repeated name is found at the end
// of that many (how reading grows with the cases is bench_study's figure).
TEST(Study, ALargeStudyIsReadWholeAndItsLimitIsStated) {
    simhost::StudySet set;
    std::string error;
    ASSERT_TRUE(simhost::readStudy(file("large.study", studyText(simhost::kMaxStudyCases)), set, error)) << error;
    EXPECT_EQ(set.cases.size(), simhost::kMaxStudyCases);
    EXPECT_FALSE(simhost::readStudy(file("dup.study", studyText(99'999) + "case c5: grid jump 1 2\n"), set, error));
    EXPECT_NE(error.find(": line 100001: case 'c5' is already given"), std::string::npos) << error;
    EXPECT_FALSE(simhost::readStudy(
        file("over.study", studyText(simhost::kMaxStudyCases) + "case one_more: grid jump 1 2\n"), set, error));
    EXPECT_NE(error.find(": line 100002: the study would have more than 100000 cases"), std::string::npos) << error;
    // Three vary lists of 1,000 values would make 1e9 cases: refused before any is made.
    std::string vary = "model quellmark\n";
    for (const char* v : {"a", "b", "c"}) {
        vary += "vary " + std::string(v);
        for (int i = 0; i < 1000; ++i) vary += " " + std::to_string(i);
        vary += "\n";
    }
    EXPECT_FALSE(simhost::readStudy(file("vary.study", vary + "case x{a}_{b}_{c}: grid jump 1 {a}\n"), set, error));
    EXPECT_NE(error.find(": line 5: the study would have more than 100000 cases"), std::string::npos) << error;
}

struct Result {
    int status;
    std::string out, err;
};

// Runs simhost with `args`; `before` is put before the command (e.g. "cd DIR && ").
Result simhost(const std::string& args, const std::string& before = "") {
    const std::string out = scratch("stdout"), err = scratch("stderr");
    const std::string cmd = before + std::string(EMT_BIN_DIR) + "/simhost " + args + " >" + out + " 2>" + err;
    const testsupport::SimhostResult r = testsupport::runShellCommand(cmd, true);
    return {r.status, testsupport::readWholeFile(out), testsupport::readWholeFile(err)};
}

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(s.substr(at, nl - at));
    return out;
}

// The row of case `name` in a table.
std::string rowOf(const std::string& table, const std::string& name) {
    for (const std::string& l : splitLines(table))
        if (l.rfind(name + " ", 0) == 0) return l;
    return "";
}

// A short DFIG run: the converter is still starting when its events come.
const char* kShortBase = "network dfig\nduration 0.05\nspeed = const 1750\nStart = const 1\n";

// The figures are the ride-through collector's, of the probes the model's
// description names: on the DFIG network every column has a value; Tarnveil's
// network has no DC link or rotor, so those columns stay "-".
TEST(Study, TheFiguresAreThoseOfTheModelsRideThroughDescription) {
    file("base.scn", kShortBase);
    const std::string study = file("dfig.study", "model quellmark\nbase " + scratch("base.scn") +
                                                     "\ncase short: grid jump 0.02 10\n");
    const Result r = simhost("study " + study + " -j 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), 3u);
    const std::vector<std::string> head = splitLines(r.out);
    ASSERT_GE(head.size(), 1u) << r.out;
    for (const char* column : {"result", "V_res_pu", "iq_pu", "P_back_s", "Vdc_back_s", "stator_peak_A",
                               "rotor_peak_A", "line_peak_A", "DC_peak_V", "notes"})
        EXPECT_NE(head[0].find(column), std::string::npos) << column << "\n" << head[0];
    // The converter is still starting at 0.02 s: not "ride-through".
    const std::string row = rowOf(r.out, "short");
    EXPECT_NE(row.find(" not running "), std::string::npos) << row;
    EXPECT_NE(row.find("not running before the event"), std::string::npos) << row;
    EXPECT_EQ(row.find("ride-through"), std::string::npos) << row;

    const std::string svg = file("svg.study", "model tarnveil\ncase j: grid jump 0.02 10\n");
    const std::string dir = scratch("svg");
    ASSERT_TRUE(std::filesystem::create_directories(dir) || std::filesystem::is_directory(dir));
    const Result t = simhost("study " + svg, "cd " + dir + " && ");
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("converter_peak_pu"), std::string::npos) << t.out;
    EXPECT_EQ(t.out.find("stator_peak"), std::string::npos) << t.out;
    EXPECT_NE(rowOf(t.out, "j"), "") << t.out;
}

// Every row, an error row and one of a name longer than the default column
// included, has its cells where the header has its columns: the result starts
// below "result" and each figure ends below the end of its heading.
TEST(Study, RowsKeepTheColumnsWhateverTheNameOrTheError) {
    file("base.scn", kShortBase);
    const std::string longName = "a_case_whose_name_is_far_longer_than_the_column_of_names";
    const std::string study = file("cols.study", "model quellmark\nbase " + scratch("base.scn") +
                                                     "\ncase short: grid jump 0.02 10\ncase " + longName +
                                                     ": grid dip 0.02 0.01 0.5\ncase broken: wobble 1\n");
    const Result r = simhost("study " + study + " -j 3");
    EXPECT_EQ(r.status, 1) << r.err;  // the broken case did not run
    const std::vector<std::string> rows = splitLines(r.out);
    ASSERT_EQ(rows.size(), 5u) << r.out;
    const std::string& head = rows[0];
    const size_t result = head.find("result");
    ASSERT_NE(result, std::string::npos);
    EXPECT_GT(result, longName.size()) << "the names' column is as wide as the longest name";
    const size_t lastFigure = head.find("DC_peak_V") + std::string("DC_peak_V").size();
    for (size_t k = 1; k <= 3; ++k) {
        const std::string& row = rows[k];
        EXPECT_EQ(row[result - 1], ' ') << row;
        EXPECT_NE(row[result], ' ') << row;
        ASSERT_GT(row.size(), lastFigure) << row;
        EXPECT_NE(row[lastFigure - 1], ' ') << row;
        EXPECT_EQ(row.substr(lastFigure, 2), "  ") << row;
    }
    EXPECT_EQ(rows[3].substr(result, 6), "error ") << rows[3];
    EXPECT_NE(rows[3].find("cols.study: line 5: cannot read 'wobble 1'"), std::string::npos) << rows[3];
    EXPECT_NE(rows[3].find("cannot read 'wobble 1'"), std::string::npos) << rows[3];
    EXPECT_EQ(rows[1].substr(0, 6), "short ");
    EXPECT_EQ(rows[2].substr(0, longName.size() + 1), longName + " ");
    EXPECT_EQ(rows[4], "3 cases, 2 ran, 1 did not");
}

// --case K takes the case's number or its name and prints the run's summary,
// then the row the table has; an unknown name is refused.
TEST(Study, ACaseIsChosenByNumberOrName) {
    file("base.scn", kShortBase);
    const std::string study = file("named.study", "model quellmark\nbase " + scratch("base.scn") +
                                                      "\ncase first: grid jump 0.02 10\n"
                                                      "case second: grid jump 0.02 -10\n");
    const Result all = simhost("study " + study + " -j 2");
    ASSERT_EQ(all.status, 0) << all.err;
    for (const char* k : {"2", "second"}) {
        const Result one = simhost("study " + study + " --case " + k);
        ASSERT_EQ(one.status, 0) << k << ": " << one.err;
        EXPECT_EQ(one.out.rfind("quellmark: ", 0), 0u) << one.out;
        EXPECT_EQ(splitLines(one.out).back(), rowOf(all.out, "second")) << k;
    }
    const Result none = simhost("study " + study + " --case third");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "simhost: --case third: no case of that name or number\n");
}

// --json OUT: one entry per case with its name, its result and its report
// holding its grid events' ride-through entries once; the row points at the
// entry its figures are of; a case that did not run has none and a note.
TEST(Study, JsonHasEveryCaseWithItsRideThroughEntries) {
    file("base.scn", kShortBase);
    const std::string study = file("json.study", "model quellmark\nbase " + scratch("base.scn") +
                                                     "\ncase two: grid dip 0.02 0.01 0.5; grid jump 0.04 10\n"
                                                     "case broken: wobble 1\n");
    const std::string out = scratch("study.json");
    std::remove(out.c_str());
    const Result r = simhost("study " + study + " -j 2 --json " + out);
    EXPECT_EQ(r.status, 1) << r.err;
    const auto json = nlohmann::json::parse(testsupport::readWholeFile(out));
    ASSERT_EQ(json["cases"].size(), 2u) << json.dump(1);
    const auto& two = json["cases"][0];
    EXPECT_EQ(two["case"], "two");
    EXPECT_EQ(two["result"], "not_running");
    EXPECT_FALSE(two.contains("ride_through")) << "the entries are the report's, written once";
    EXPECT_EQ(two["figures_from"], 0) << "the row's figures are of the earliest entry";
    const auto& entries = two["report"]["ride_through"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["kind"], "dip");
    EXPECT_EQ(entries[0]["t0"], 0.02);
    EXPECT_EQ(entries[1]["kind"], "jump");
    for (const auto& e : entries) EXPECT_EQ(e["verdict"], "not_running");
    const auto& broken = json["cases"][1];
    EXPECT_EQ(broken["case"], "broken");
    EXPECT_EQ(broken["result"], "error");
    EXPECT_NE(broken["note"].get<std::string>().find("cannot read 'wobble 1'"), std::string::npos) << broken.dump(1);
    EXPECT_TRUE(broken["figures_from"].is_null());

    // A JSON file that cannot be written, or that is the study itself, stops
    // the study before any case runs.
    const std::string text = testsupport::readWholeFile(study);
    for (const std::string& bad : {std::string("/nonexistent/study.json"), study}) {
        const Result refused = simhost("study " + study + " -j 2 --json " + bad);
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_EQ(refused.out, "") << bad;
        EXPECT_EQ(lines(refused.err), 1u) << refused.err;
    }
    EXPECT_EQ(testsupport::readWholeFile(study), text);
}

// `simhost study --help` prints the study's help, the same as `simhost help
// study`, with the table's columns, instead of reading a file named --help.
TEST(Study, HelpPrintsTheStudyFileAndTheTable) {
    const Result help = simhost("help study");
    ASSERT_EQ(help.status, 0) << help.err;
    for (const char* args : {"study --help", "study -h", "study x.study --help"}) {
        const Result r = simhost(args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        EXPECT_EQ(r.err, "") << args;
        EXPECT_EQ(r.out, help.out) << args;
    }
    for (const char* word : {"model quellmark", "--json FILE", "    ride-through    ", "    restarted       ",
                             "    stopped         ", "    not reached     ", "    incomplete      ", "non-finite:",
                             "V_res_pu", "iq_pu", "P_back_s", "Vdc_back_s", "iq_back_s", "_peak_", "not by end T s",
                             "90 %", "5 %", "1 s after", "replaces the base line of the same key", "100000 cases"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

// The model's console text (Quellmark's GBK termination text) stays out of the
// table; a case run alone shows it on standard error as UTF-8 marked with the model.
TEST(Study, TheModelsConsoleTextStaysOutOfTheTable) {
    file("base.scn", kShortBase);
    const std::string study = file("console.study", "model quellmark\nbase " + scratch("base.scn") +
                                                        "\ncase a: grid jump 0.02 10\ncase b: grid jump 0.02 20\n");
    const std::string gbk = "\xD6\xB4\xD0\xD0";  // the first two characters in GBK
    const Result all = simhost("study " + study + " -j 2");
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out.find(gbk), std::string::npos) << all.out;
    EXPECT_EQ(all.err.find(gbk), std::string::npos) << all.err;
    EXPECT_EQ(lines(all.out), 4u) << all.out;
    const Result one = simhost("study " + study + " --case a");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.find(gbk), std::string::npos) << one.out;
    // The same text in UTF-8.
    const std::string utf8 = "\xE6\x89\xA7\xE8\xA1\x8C\xE7\xBB\x88\xE6\xAD\xA2\xE5\x87\xBD\xE6\x95\xB0";
    EXPECT_EQ(one.err, "quellmark: " + utf8 + "\n") << one.err;
}

// A case whose network went NaN or infinite, or whose model outputs did, is
// "non-finite" with where it first was, never ride-through; the study exits 1.
TEST(Study, ANonFiniteCaseIsReportedSoNeverAsRideThrough) {
    struct Case {
        std::string model, base, caseLine, note;
    };
    const Case cases[] = {
        // A current-controller gain far out of range drives Tarnveil's network to infinity.
        {"tarnveil",
         "network svg\nplant converter_VoltageLimit 0\nduration 0.05\nStart = step 0.01 0 1\nControlMode = const 1\n"
         "CurrentRegGain = const 1e300\n",
         "grid jump 0.02 10", "network quantity "},
        // Morrowfen with every input at 0 divides by its zero line voltage.
        {"morrowfen", "network none\nduration 0.01\n", "RunCommand = const 0",
         " non-finite model output value(s), the first "},
    };
    const std::string dir = scratch("nf");
    ASSERT_TRUE(std::filesystem::create_directories(dir) || std::filesystem::is_directory(dir));
    for (const Case& c : cases) {
        file("nf.scn", c.base);
        const std::string study =
            file("nf.study", "model " + c.model + "\nbase " + scratch("nf.scn") + "\ncase nf: " + c.caseLine + "\n");
        const std::string json = scratch("nf.json");
        const Result r = simhost("study " + study + " --json " + json, "cd " + dir + " && ");
        EXPECT_EQ(r.status, 1) << c.model << ": " << r.err;
        const std::string row = rowOf(r.out, "nf");
        EXPECT_NE(row.find(" non-finite "), std::string::npos) << c.model << ": " << r.out;
        EXPECT_NE(row.find(c.note), std::string::npos) << row;
        EXPECT_EQ(row.find("ride-through"), std::string::npos) << row;
        EXPECT_NE(r.out.find("1 cases, 1 ran, 0 did not, 1 non-finite"), std::string::npos) << r.out;
        const auto j = nlohmann::json::parse(testsupport::readWholeFile(json));
        ASSERT_EQ(j["cases"].size(), 1u) << j.dump(1);
        EXPECT_EQ(j["cases"][0]["result"], "non_finite") << j.dump(1);
        EXPECT_NE(j["cases"][0]["note"].get<std::string>().find(c.note), std::string::npos) << j.dump(1);
        EXPECT_TRUE(j["cases"][0]["figures_from"].is_null()) << "no figures to trust";
        const Result one = simhost("study " + study + " --case nf", "cd " + dir + " && ");
        EXPECT_EQ(one.status, 4) << one.err;
    }
}

// A case whose grid event starts before the time of the restore snapshot would
// never see it applied: that case does not run, its row says why with its
// line, and the others run (test_restore.cpp has the cases).
TEST(Study, AnEventBeforeTheRestoreSnapshotRefusesItsCase) {
    file("base.scn", "network dfig\nduration 0.06\nspeed = const 1750\nStart = const 1\n");
    const std::string snap = scratch("at30ms.snap");
    std::remove(snap.c_str());
    ASSERT_EQ(simhost("run quellmark --quiet --scenario " + scratch("base.scn") + " --save-state " + snap +
                      " --save-at 0.03")
                  .status,
              0);
    const std::string head = "model quellmark\nbase " + scratch("base.scn") + "\nrestore " + snap + "\n";
    const std::string bad =
        file("early.study", head + "case late: grid jump 0.04 10\ncase early: grid dip 0.02 0.01 0.5\n");
    const std::string why = "early.study: line 5: the case's grid event at 0.02 s starts before the time of the "
                            "restore snapshot (0.03 s), so it would never be applied";
    struct Case {
        const char* args;
        int status;
        bool lateRuns;
    } cases[] = {{" -j 2", 1, true}, {" --case 2", 2, false}, {" --case early", 2, false}, {" --case late", 0, true}};
    for (const Case& c : cases) {
        const Result r = simhost("study " + bad + c.args);
        EXPECT_EQ(r.status, c.status) << c.args << r.err;
        EXPECT_EQ(rowOf(r.out, "late").empty(), !c.lateRuns) << c.args << r.out;
        if (c.status != 0) {
            EXPECT_NE(rowOf(r.out, "early").find(why), std::string::npos) << c.args << r.out;
        }
    }
}

// Cases of the shipped ride-through set as an engineer reads them: a phase
// jump raises a trip-class fault that the converter runs through (not a trip
// of the converter), and its reactive current is that of the voltage after
// it; a frequency held at 44 Hz raises the under-frequency alarm seconds after
// the ramp; a 0 pu dip of 625 ms stops the converter, which runs again.
TEST(Study, TheShippedSetReadsTrue) {
    const std::string study = file("shipped.study", "model quellmark\nbase " + std::string(EMT_SOURCE_DIR) +
                                                        "/simhost/studies/ride_through_base.scn\n"
                                                        "case jump_20deg: grid jump 5 20\n"
                                                        "case freq_44Hz_ramp1.5s: grid freq 5 44 ramp 1.5\n"
                                                        "case dip_0pu_0.625s: grid dip 5 0.625 0\n");
    const Result r = simhost("study " + study + " -j 3");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string jump = rowOf(r.out, "jump_20deg");
    // The trip-class fault is in the result itself, and in the notes with the converter running on.
    const std::string result = " ride-through, trip-class fault raised ";
    ASSERT_NE(jump.find(result), std::string::npos) << jump;
    EXPECT_NE(jump.find("trip-class fault Fault_Stator_OverCurrentBTrip (328) @5.015 s (the converter kept running)"),
              std::string::npos)
        << jump;
    // After the jump the voltage stands at 1 pu and the bus carries about
    // -0.04 pu of reactive current: the active current is not counted in it.
    std::istringstream cells(jump.substr(jump.find(result) + result.size()));
    double v = NAN, iq = NAN;
    cells >> v >> iq;
    EXPECT_NEAR(v, 1.0, 0.01) << jump;
    EXPECT_LT(std::fabs(iq), 0.1) << jump;
    const std::string freq = rowOf(r.out, "freq_44Hz_ramp1.5s");
    EXPECT_NE(freq.find(" ride-through "), std::string::npos) << freq;
    EXPECT_NE(freq.find("alarm Fault_GridUnderFrequencyAlarm (32) @8.819 s"), std::string::npos) << freq;
    const std::string dip = rowOf(r.out, "dip_0pu_0.625s");
    EXPECT_NE(dip.find(" restarted, trip-class fault raised "), std::string::npos) << dip;
    EXPECT_NE(dip.find("stopped at 5.582 s (seq_Status SEQ_GEN_STOPPING (6)"), std::string::npos) << dip;
    EXPECT_NE(dip.find("running again at 7.761 s"), std::string::npos) << dip;
    EXPECT_EQ(r.out.find("not recovered"), std::string::npos) << r.out;
}

// What every case shares is checked before any case runs: a base scenario that
// does not parse, a restore file that cannot be read or is of another model or
// of a model without snapshots stop the study with exit 2 and one line.
TEST(Study, RefusesABrokenBaseOrRestoreBeforeAnyCase) {
    file("bad.scn", "duration 0.05\nwobble 1\n");
    file("not.snap", "not a snapshot\n");
    struct Case {
        std::string text, expect;
    };
    const Case cases[] = {
        {"model quellmark\nbase " + scratch("bad.scn") + "\ncase a: grid jump 0.01 2\n", "bad.scn: line 2: cannot read 'wobble 1'"},
        {"model quellmark\nrestore /nonexistent.snap\ncase a: grid jump 0.01 2\n", "restore: "},
        {"model quellmark\nrestore " + scratch("not.snap") + "\ncase a: grid jump 0.01 2\n", "restore: "},
        {"model tarnveil\nrestore " + scratch("not.snap") + "\ncase a: grid jump 0.01 2\n",
         "restore: snapshots are not available for tarnveil"},
    };
    for (const Case& c : cases) {
        const std::string path = file("refused.study", c.text);
        for (const char* args : {" -j 2", " --case 1"}) {
            const Result r = simhost("study " + path + args);
            EXPECT_EQ(r.status, 2) << c.text << args;
            EXPECT_EQ(r.out, "") << c.text << args;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
            EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.text << args << ": " << r.err;
        }
    }
}

}  // namespace

namespace {

// A case line replaces the base line of its key (its run length, a drive
// signal), so a variant needs no second base; what a case writes wrong is
// named by the study file's line, an overlap by both events and both lines.
TEST(Study, ACaseLineReplacesTheBaseLineOfItsKeyAndErrorsNameTheirLines) {
    file("base.scn", kShortBase);
    const std::string study = file("layers.study", "model quellmark\nbase " + scratch("base.scn") +
                                                       "\ncase shorter: duration 0.03; speed = const 1600\n"
                                                       "case two: grid dip 0.01 0.02 0.5; grid dip 0.02 0.01 0.5\n");
    const std::string json = scratch("layers.json");
    const Result r = simhost("study " + study + " -j 2 --json " + json);
    EXPECT_EQ(r.status, 1) << r.err;
    const auto j = nlohmann::json::parse(testsupport::readWholeFile(json));
    ASSERT_EQ(j["cases"].size(), 2u);
    EXPECT_EQ(j["cases"][0]["result"], "no_event") << j["cases"][0]["note"];
    EXPECT_EQ(j["cases"][0]["report"]["steps"], 600) << "the case's duration, not the base's";
    EXPECT_EQ(j["cases"][1]["result"], "error");
    const std::string note = j["cases"][1]["note"];
    // (The study's path in the message is cut to 80 characters, as every echo of input is.)
    EXPECT_NE(note.find(": line 4: grid dip 0.02..0.03 s overlaps grid dip 0.01..0.03 s ("), std::string::npos) << note;
    EXPECT_EQ(note.substr(note.size() - 9), ": line 4)") << note;
}

}  // namespace

namespace {

// What a study refuses before its first case, and what a row tells: a restore
// snapshot taken with other plant settings than the base's stops it with exit
// 2 before any case; a case named "2" is chosen by its name; a case's warnings
// are in its row's notes, and with --case K on standard error as well.
TEST(Study, ItsRefusalsComeBeforeAnyCaseAndItsRowsCarryTheWarnings) {
    file("steady.scn", "network dfig\nduration 0.04\nspeed = const 1750\nStart = const 1\nplant encoder_offset 0\n");
    const std::string snap = scratch("steady.snap");
    std::remove(snap.c_str());
    ASSERT_EQ(simhost("run quellmark --quiet --scenario " + scratch("steady.scn") + " --save-state " + snap +
                      " --save-at 0.03")
                  .status,
              0);
    file("other.scn", "network dfig\nduration 0.04\nspeed = const 1750\nStart = const 1\nplant encoder_offset 0.1\n");
    const std::string json = scratch("never.json");
    std::remove(json.c_str());
    const std::string other = file("other.study", "model quellmark\nbase " + scratch("other.scn") + "\nrestore " +
                                                      snap + "\ncase a: grid jump 0.035 10\ncase b: grid jump 0.035 20\n");
    for (const char* args : {" -j 2", " --case a"}) {
        const Result r = simhost("study " + other + args + " --json " + json);
        EXPECT_EQ(r.status, 2) << args << ": " << r.err;
        EXPECT_EQ(r.out, "") << args << ": no case ran";
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("restore: snapshot "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("network"), std::string::npos) << r.err;
        EXPECT_FALSE(std::ifstream(json).good()) << args << ": no output made";
    }

    file("base.scn", kShortBase);
    const std::string named = file("named2.study", "model quellmark\nbase " + scratch("base.scn") +
                                                       "\ncase 2: grid jump 0.02 10\ncase late: grid jump 5 20\n");
    const Result byName = simhost("study " + named + " --case 2");
    EXPECT_EQ(byName.status, 0) << byName.err;
    ASSERT_GT(lines(byName.out), 2u) << byName.out;
    EXPECT_EQ(splitLines(byName.out).back().substr(0, 2), "2 ") << "the case named 2, not the second case";

    const Result all = simhost("study " + named + " -j 2");
    EXPECT_EQ(all.status, 0) << all.err;
    const std::string late = rowOf(all.out, "late");
    EXPECT_NE(late.find(": line 4: warning: the grid event starts at 5 s"), std::string::npos) << late;
    EXPECT_NE(late.find(" not reached "), std::string::npos) << late;
    const Result one = simhost("study " + named + " --case late");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.err.find(": line 4: warning: the grid event starts at 5 s"), std::string::npos) << one.err;
}

}  // namespace
