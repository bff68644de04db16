// Runs resumed from a snapshot: grid events before, at and after the
// snapshot's time (a run measures none that acted before its first step and
// says so; a study refuses only the case of such an event, naming its line),
// and the grid's accumulated phase jump, which the snapshot must agree with.
// POSIX calls (the process helper): Linux only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include <simhost/Snapshot.h>
#include <simhost/report/ReportJson.h>
#include <simhost/Text.h>
#include <simhost/measure/RideThrough.h>
#include <simhost/report/RideThroughText.h>
#include "SimhostProcess.h"
#include "TestSupport.h"

namespace {

using testsupport::readWholeFile;
using testsupport::scratchFile;

std::string file(const std::string& name, const std::string& text) {
    const std::string path = scratchFile(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// simhost with these arguments, under no time limit.
testsupport::SimhostResult simhost(const std::vector<std::string>& args) {
    testsupport::SimhostCall c;
    c.args = args;
    c.timeout = false;
    return testsupport::runSimhost(c);
}

// A short Quellmark scenario without grid events, 1.3 s.
const std::string kBase = "network dfig\nduration 1.3\nspeed = const 1750\nStart = const 1\n";

// A snapshot of `scenario` taken at `at` s.
std::string snapshotOf(const std::string& name, const std::string& scenario, const std::string& at) {
    const std::string snap = scratchFile(name + ".snap");
    std::remove(snap.c_str());
    const testsupport::SimhostResult r = simhost({"run", "quellmark", "--quiet", "--scenario", file(name + ".scn", scenario),
                                                  "--save-state", snap, "--save-at", at});
    EXPECT_EQ(r.status, 0) << r.err;
    return snap;
}

// A run of the scenario file `scn` resumed from `snap`, with its JSON report
// (`j` discarded where the run wrote none that parses).
struct ResumedRun {
    testsupport::SimhostResult r;
    nlohmann::json j;
};
ResumedRun resumedWithJson(const std::string& name, const std::string& scn, const std::string& snap) {
    const std::string json = scratchFile(name + ".json");
    std::remove(json.c_str());
    ResumedRun run{simhost({"run", "quellmark", "--quiet", "--scenario", scn, "--restore-state", snap, "--json", json}),
                   {}};
    run.j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
    return run;
}

// A run resumed at 1.2 s with a grid event before, at or after that time: the
// ones that acted before the first step (and that the snapshot's run had) are
// not reached ("before the restored start"), without figures; the others are
// measured from the first step on.
// An event whose window closed before the snapshot's time was fired at the
// first step before its start, and the run crashed.
TEST(RestoredRun, EventsBeforeAtAndAfterTheSnapshotTime) {
    const std::string snap = snapshotOf("base", kBase, "1.2");
    struct Case {
        const char* event;
        bool before;
    } cases[] = {
        {"grid dip 0.05 0.01 0.5", true},   // its window (to 1.06 s) closed before 1.2 s
        {"grid dip 1.1 0.05 0.5", true},    // its window reaches past 1.2 s
        {"grid dip 1.19995 0.05 0.5", true},  // the step before the snapshot's
        {"grid dip 1.2 0.05 0.5", false},   // at the snapshot's time: measured from the first step
        {"grid dip 1.25 0.02 0.5", false},
    };
    for (const Case& c : cases) {
        const std::string json = scratchFile("restored.json");
        // An event before the snapshot's time is one its run had.
        const std::string from = c.before ? snapshotOf("had", kBase + c.event + "\n", "1.2") : snap;
        const testsupport::SimhostResult r = simhost({"run", "quellmark", "--quiet", "--scenario",
                                                      file("event.scn", kBase + c.event + "\n"), "--restore-state", from,
                                                      "--json", json});
        ASSERT_EQ(r.status, 0) << c.event << "\n" << r.err;
        const nlohmann::json j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
        ASSERT_TRUE(j.is_object()) << c.event;
        ASSERT_EQ(j["ride_through"].size(), 1u) << c.event;
        const nlohmann::json& e = j["ride_through"][0];
        if (c.before) {
            EXPECT_EQ(e["verdict"], "not_reached") << c.event;
            EXPECT_EQ(e["verdict_why"].value("cut", ""), "restored_start") << c.event;
            EXPECT_TRUE(e["v_pre_pu"].is_null() && e["v_residual_pu"].is_null()) << c.event;
            EXPECT_NE(r.out.find(": not reached (the event began before the restored start)\n"), std::string::npos)
                << c.event << "\n" << r.out;
        } else {
            EXPECT_NE(e["verdict"], "not_reached") << c.event;
            EXPECT_TRUE(e["verdict_why"].is_null()) << c.event;
            EXPECT_EQ(r.out.find("before the restored start"), std::string::npos) << c.event;
        }
    }
}

// The default scenario, saved at 12.5 s after its dip and jump, resumed with
// the same scenario: both are before the restored start, and the run goes on
// to its end (its first step fired the window end of the dip, and crashed).
TEST(RestoredRun, TheDefaultScenarioResumesAfterItsEvents) {
    const std::string snap = scratchFile("default.snap");
    std::remove(snap.c_str());
    ASSERT_EQ(simhost({"run", "quellmark", "--quiet", "--save-state", snap, "--save-at", "12.5"}).status, 0);
    const testsupport::SimhostResult r = simhost({"run", "quellmark", "--quiet", "--restore-state", snap});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("quellmark: 50000 steps of 50 us, 15 s (resumed at 12.5 s)\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  dip 9 .. 9.15 s: not reached (the event began before the restored start)\n"
                         "  jump 11 s: not reached (the event began before the restored start)\n"),
              std::string::npos)
        << r.out;
}

// The default scenario, 6 s long, saved at 4.5 s in its running state and
// resumed with one more grid event before, at or after that time: a phase
// jump before it (or at it: it acts in the snapshot's step) is none the
// snapshot holds, so the restore is refused naming the scenario's line; a dip
// before it is not reached; later events are measured, and one less than
// 0.2 s after the restored start has its before-span cut by that start (the
// converter ran through it: no start-up of its own).
TEST(RestoredRun, TheDefaultScenarioWithAnEventBeforeAtOrAfterTheSnapshot) {
    const simhost::ModelInfo* model = simhost::findModel("quellmark");
    ASSERT_NE(model, nullptr);
    std::string text = model->defaultScenario;
    const size_t at = text.find("\nduration 15");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 12, "\nduration 6");
    const std::string snap = snapshotOf("default45", text, "4.5");
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    const std::string line = ".scn: line " + std::to_string(lines + 1);
    struct Case {
        const char* event;
        int status;
        std::string said;  // on stderr (refused) or in the ride-through entry
        const char* before = "";  // in the entry too
    } cases[] = {
        {"grid jump 4.4 90", 2, "the grid source's phase jump 0 deg is not the 90 deg its phase jumps give by step 90000"},
        {"grid jump 4.5 90", 2, "the grid source's phase jump 0 deg is not the 90 deg its phase jumps give by step 90000"},
        // A frequency event's refusal counts the step as a jump's does, with its time.
        {"grid freq 4.4 49.9", 2, "rad its frequency events give by step 90000 (4.5 s)"},
        // A dip before it that the snapshot's run did not have: refused, naming that reason.
        {"grid dip 4.4 0.05 0.5", 2,
         "line " + std::to_string(lines + 1) + ": the scenario's dip (4.4 s for 0.05 s to 0.5 pu) acts before the "
         "time of the restore snapshot (4.5 s), and the run that saved the snapshot had no such dip (its dips by then: "
         "none)"},
        {"grid jump 4.6 90", 0, "  jump 4.6 s: ride-through, trip-class fault raised;",
         "; before not measured (the restored start at the event's start: under 0.2 s undisturbed before it)\n"},
        {"grid dip 4.6 0.05 0.5", 0, "  dip 4.6 .. 4.65 s: ride-through;",
         "; before not measured (the restored start at the event's start: under 0.2 s undisturbed before it)\n"},
    };
    for (const Case& c : cases) {
        const testsupport::SimhostResult r = simhost({"run", "quellmark", "--quiet", "--scenario",
                                                      file("extra.scn", text + c.event + "\n"), "--restore-state", snap});
        EXPECT_EQ(r.status, c.status) << c.event << "\n" << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << c.event << "\n" << r.err;
            if (std::string(c.event).rfind("grid dip", 0) != 0) {
                EXPECT_NE(r.err.find("; the scenario's phase jumps and frequency events by then: "), std::string::npos)
                    << r.err;
                EXPECT_NE(r.err.find("extra" + line + "\n"), std::string::npos) << c.event << "\n" << r.err;
            }
            EXPECT_EQ(r.out, "") << c.event;
            continue;
        }
        EXPECT_NE(r.out.find(c.said), std::string::npos) << c.event << "\n" << r.out;
        EXPECT_NE(r.out.find(c.before), std::string::npos) << c.event << "\n" << r.out;
        EXPECT_EQ(r.out.find("its start-up"), std::string::npos) << c.event << "\n" << r.out;
        // The default's own dip and jump come after 6 s: never reached.
        EXPECT_NE(r.out.find("  dip 9 .. 9.15 s: not reached"), std::string::npos) << r.out;
    }
}

// The collector alone, started at a later step than the first: an event whose
// window closed before it, one still open, one at the step before and one
// after; no mark of the first two fires (their entries are not reached,
// before the restored start), the others are measured.
TEST(RestoredRun, TheCollectorMeasuresNoEventBeforeItsFirstStep) {
    const simhost::ModelInfo* model = simhost::findModel("quellmark");
    ASSERT_NE(model, nullptr);
    simhost::Scenario scenario;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario("network none\nduration 3\n", *model, scenario, error)) << error;
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    simhost::Instance inst(*lib, *model);
    simhost::plant::GridEvent ev;
    ev.duration = 0.01;
    ev.level[0] = ev.level[1] = ev.level[2] = 0.5;
    for (double t0 : {0.1, 1.95, 1.99995, 2.0, 2.1}) {
        ev.t0 = t0;
        scenario.plant.grid.push_back(ev);
    }
    simhost::RideThroughCollector rt(*model, scenario);
    const std::vector<double> in(model->inputs.size(), 0.0), out(model->outputs.size(), 0.0), probes;
    const long first = 40001;  // resumed from a snapshot of step 40000 (2 s)
    for (long k = first; k < first + 6000; ++k) {
        const simhost::StepView v{k, static_cast<double>(k) * simhost::kHostStep, in, out, probes, inst, nullptr};
        rt.observe(v);
    }
    simhost::RunReport report;
    const std::vector<simhost::RideThroughEntry> entries = rt.finish(report);
    ASSERT_EQ(entries.size(), 5u);
    const bool before[] = {true, true, true, false, false};
    for (size_t i = 0; i < entries.size(); ++i) {
        const bool cut = entries[i].verdict.cut == simhost::RunCut::RestoredStart;
        EXPECT_EQ(cut, before[i]) << "event at " << entries[i].t0;
        if (before[i]) EXPECT_EQ(entries[i].verdict.verdict, simhost::Verdict::NotReached) << entries[i].t0;
        else EXPECT_NE(entries[i].verdict.verdict, simhost::Verdict::NotReached) << entries[i].t0;
    }
}

// The snapshot check compares the grid's phase jumps taken by the snapshot's
// step, as it compares the frequency's: a jump before the snapshot's time, or
// at it (it acts in the snapshot's own step), must be the snapshot's; one
// after it is the run's.
TEST(RestoredRun, TheSnapshotMustHoldTheGridsPhaseJump) {
    const std::string plain = snapshotOf("plain", kBase, "1.2");
    const std::string jumped = snapshotOf("jumped", kBase + "grid jump 1.1 90\n", "1.2");
    const std::string refused = "holds no sound state of network dfig (network state: the grid source's phase jump ";
    struct Case {
        const std::string* snap;
        const char* lines;
        const char* refusal;  // "" where it runs
    } cases[] = {
        {&plain, "grid jump 1.1 90\n", "0 deg is not the 90 deg its phase jumps give by step 24000 (1.2 s))"},
        {&plain, "grid jump 1.2 90\n", "0 deg is not the 90 deg its phase jumps give by step 24000 (1.2 s))"},
        {&plain, "grid jump 1.25 90\n", ""},
        {&plain, "", ""},
        {&jumped, "grid jump 1.1 90\n", ""},
        {&jumped, "grid jump 1.1 90\ngrid jump 1.25 -30\n", ""},
        {&jumped, "", "90 deg is not the 0 deg its phase jumps give by step 24000 (1.2 s))"},
        {&jumped, "grid jump 1.1 -90\n", "90 deg is not the -90 deg its phase jumps give by step 24000 (1.2 s))"},
        {&jumped, "grid jump 1.1 60\ngrid jump 1.15 30\n", ""},  // the same jump by then
    };
    for (const Case& c : cases) {
        const testsupport::SimhostResult r = simhost(
            {"run", "quellmark", "--quiet", "--scenario", file("restore.scn", kBase + c.lines), "--restore-state", *c.snap});
        if (*c.refusal == 0) {
            EXPECT_EQ(r.status, 0) << c.lines << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << c.lines;
        EXPECT_NE(r.err.find(refused + c.refusal), std::string::npos) << c.lines << r.err;
        // The scenario's jump is named by its line, where it has one by then.
        const std::string named = "; the scenario's phase jumps and frequency events by then: ";
        if (*c.lines) {
            EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("restore.scn: line 5\n"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find(named), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out, "") << c.lines;
    }
}

// A study that restores a snapshot and has one case whose own grid event
// starts before the snapshot's time: that case does not run, and its row says
// why with the study file's line; the others run. A base event before the
// snapshot's time is not reached in every case (no crash).
TEST(RestoredStudy, OnlyTheCaseOfAnEarlyEventIsRefused) {
    // Taken from the base's run, with its early dip.
    const std::string snap = snapshotOf("study", kBase + "grid dip 0.05 0.01 0.5\n", "1.2");
    const std::string base = file("early_base.scn", kBase + "grid dip 0.05 0.01 0.5\n");
    const std::string study = file("early.study", "model quellmark\nbase " + base + "\nrestore " + snap +
                                                      "\ncase late: grid dip 1.25 0.02 0.5\n"
                                                      "case early: grid dip 1.1 0.01 0.5\n"
                                                      "case at: grid dip 1.2 0.02 0.5\n");
    const std::string why = "early.study: line 5: the case's grid event at 1.1 s starts before the time of the "
                            "restore snapshot (1.2 s), so it would never be applied: start it at 1.2 s or later, or "
                            "restore a snapshot taken before it";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> rows;  // the cases whose rows are shown, "early" refused
    } cases[] = {
        {{"-j", "2"}, 1, {"late", "early", "at"}},
        {{"--case", "early"}, 2, {"early"}},
        {{"--case", "2"}, 2, {"early"}},
        {{"--case", "late"}, 0, {"late"}},
        {{"--case", "at"}, 0, {"at"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"study", study};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string json = scratchFile("study.json");
        args.insert(args.end(), {"--json", json});
        const testsupport::SimhostResult r = simhost(args);
        EXPECT_EQ(r.status, c.status) << c.args[1] << "\n" << r.err << r.out;
        const nlohmann::json j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
        ASSERT_TRUE(j.is_object()) << c.args[1] << r.err;
        ASSERT_EQ(j["cases"].size(), c.rows.size()) << c.args[1];
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const nlohmann::json& row = j["cases"][i];
            EXPECT_EQ(row["case"], c.rows[i]);
            const std::string note = row["note"];
            if (c.rows[i] == "early") {
                EXPECT_EQ(row["result"], "error");
                EXPECT_NE(note.find(why), std::string::npos) << note;
                continue;
            }
            EXPECT_NE(row["result"], "error") << c.rows[i] << ": " << note;
            const nlohmann::json& rt = row["report"]["ride_through"];
            ASSERT_EQ(rt.size(), 2u) << c.rows[i];
            EXPECT_EQ(rt[0]["verdict_why"].value("cut", ""), "restored_start") << c.rows[i];
            EXPECT_TRUE(rt[1]["verdict_why"].is_null()) << c.rows[i];
        }
    }
}

// The ride-through entries of a run's JSON, the run given its arguments.
nlohmann::json entriesOf(std::vector<std::string> args, const std::string& name) {
    const std::string json = scratchFile(name + ".json");
    args.insert(args.end(), {"--quiet", "--json", json});
    const testsupport::SimhostResult r = simhost(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
    return j.is_object() ? j["ride_through"] : nlohmann::json::array();
}

// Restored runs with events before, across and after the restored start: the
// default scenario with a dip in its jump's window, or one in its dip's
// window, run from its start (saving its state at 9.05 s, inside the dip)
// and resumed from there. The dip at 9 s is not reached; the jump's span
// stays out of its window, 10.15 .. 11 s as from the start (it was 9.25 ..
// 11 s, 1.75 s long); the dip at 11.5 s, in the jump's window, takes the
// jump's before-values and has its rise of iq (its 90 % was never found: the
// history was kept only while the dip at 9 s, never opened, was); the dip at
// 9.6 s, in the first dip's window, is chained to it and has no before-values
// (the run from the start takes the first dip's 8 .. 9 s).
TEST(RestoredRun, EachEventIsMeasuredAsTheRunFromItsStartMeasuresIt) {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    struct Case {
        const char* extra;
        size_t jump;     // the jump's entry
        double jumpFrom;  // its span's start
    } cases[] = {
        {"grid dip 11.5 0.1 0.5\n", 1, 10.15005},
        {"grid dip 9.6 0.1 0.7\n", 2, 10.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        const std::string scenario = file("default_more.scn", model.defaultScenario + c.extra);
        const std::string snap = scratchFile("default905.snap");
        std::remove(snap.c_str());
        const nlohmann::json whole =
            entriesOf({"run", "quellmark", "--scenario", scenario, "--save-state", snap, "--save-at", "9.05"}, "whole");
        const nlohmann::json resumed =
            entriesOf({"run", "quellmark", "--scenario", scenario, "--restore-state", snap}, "resumed");
        ASSERT_EQ(whole.size(), 3u);
        ASSERT_EQ(resumed.size(), 3u);
        EXPECT_EQ(resumed[0]["verdict"], "not_reached");
        const nlohmann::json &jump = resumed[c.jump], &jumpWhole = whole[c.jump];
        ASSERT_EQ(jump["kind"], "jump");
        EXPECT_EQ(jump["disturbed"], "none");
        EXPECT_NEAR(jump["p_reference_from"].get<double>(), c.jumpFrom, 1e-9);
        EXPECT_EQ(jump["p_reference_from"], jumpWhole["p_reference_from"]);
        EXPECT_EQ(jump["p_reference_to"], jumpWhole["p_reference_to"]);
        EXPECT_NEAR(jump["v_pre_pu"].get<double>(), jumpWhole["v_pre_pu"].get<double>(), 1e-6);
        EXPECT_NEAR(jump["iq_pre_pu"].get<double>(), jumpWhole["iq_pre_pu"].get<double>(), 1e-4);
        const nlohmann::json &other = resumed[3 - c.jump], &otherWhole = whole[3 - c.jump];
        if (c.jump == 1) {
            // In the jump's window: its before-values, and its rise.
            EXPECT_EQ(other["reference_of_t0"], 11);
            EXPECT_EQ(other["disturbed"], "none");
            ASSERT_TRUE(otherWhole["iq_rise_s"].is_number());
            ASSERT_TRUE(other["iq_rise_s"].is_number()) << other["iq_rise_why"];
            EXPECT_NEAR(other["iq_rise_s"].get<double>(), otherWhole["iq_rise_s"].get<double>(), 1e-3);
        } else {
            // In the first dip's window: chained to it, without before-values.
            EXPECT_EQ(otherWhole["reference_of_t0"], 9);
            EXPECT_TRUE(otherWhole["v_pre_pu"].is_number());
            EXPECT_EQ(other["reference_of_t0"], 9);
            EXPECT_EQ(other["disturbed"], "before_restored_start");
            EXPECT_TRUE(other["v_pre_pu"].is_null() && other["iq_rise_s"].is_null());
            EXPECT_EQ(other["iq_rise_why"].value("reason", ""), "no_reference_chain_before_start");
            EXPECT_NEAR(other["v_residual_pu"].get<double>(), otherWhole["v_residual_pu"].get<double>(), 1e-6);
        }
    }
}

// Rows of restore studies: the default run's snapshot at 9.5 s (inside its
// dip's window) restored with a dip at 12 s; the dip at 9 s began before the
// restored start and is not reached, which is no judgement: the row's result
// is the worst of the jump at 11 s and the dip at 12 s (the run command goes
// off at 13 s, inside the dip's window), its figures those of the jump, the
// first event reached, and the notes name the one not reached.
TEST(RestoredStudy, ARowShowsWhatTheRestoredRunMeasured) {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    const std::string snap = snapshotOf("default95", model.defaultScenario, "9.5");
    const std::string study = file("restored_row.study", "model quellmark\nrestore " + snap +
                                                             "\ncase a: grid dip 12 0.1 0.5\n");
    const std::string json = scratchFile("restored_row.json");
    const testsupport::SimhostResult r = simhost({"study", study, "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j["cases"].size(), 1u);
    const nlohmann::json& row = j["cases"][0];
    const nlohmann::json& rt = row["report"]["ride_through"];
    ASSERT_EQ(rt.size(), 3u);
    EXPECT_EQ(rt[0]["verdict"], "not_reached");
    EXPECT_EQ(rt[1]["verdict"], "ride_through");
    EXPECT_EQ(rt[2]["verdict"], "stopped_by_run_command");
    EXPECT_EQ(row["result"], "stopped_by_run_command");
    EXPECT_EQ(row["figures_from"], 1);
    ASSERT_EQ(row["cells_from"].size(), simhost::rideThroughColumns(model).size());
    EXPECT_EQ(row["cells_from"][0], 1) << "V_res_pu, of the jump";
    const std::string note = row["note"];
    EXPECT_EQ(note.rfind("3 events (a cell's #N: of event N; figures of #2, peaks the case's largest): #1 dip 9 s "
                         "not reached; #2 jump 11 s ride-through; #3 dip 12 s stopped by the run command at "
                         "13.0008 s; #1 dip 9 s: not reached: the event began before the restored start; ",
                         0),
              0u)
        << note;
    const size_t line = r.out.find("\na ");
    ASSERT_NE(line, std::string::npos) << r.out;
    const std::string printed = r.out.substr(line + 1, r.out.find('\n', line + 1) - line - 1);
    // Each figure marked as one the state the snapshot does not carry can move (it had no mark).
    EXPECT_EQ(printed.rfind("a                         stopped by the run command     1.000 #2*    ", 0), 0u) << printed;
}

// The caveat of a resumed run travels with every rendering: the default
// resumed at 8.5 s, whose dip's DC-link recovery reads 0.060 s against
// 0.062 s from the start, from the bridges' held voltages. A restore study
// names the snapshot and what it cannot carry on the line under its table
// and marks each figure (it had shown the row alone, unmarked); the run's
// JSON carries the caveat's token and words (it had none); the summary its
// "resumed:" line.
TEST(RestoredStudy, TheCaveatTravelsWithEveryRendering) {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    const std::string snap = snapshotOf("default85", model.defaultScenario, "8.5");
    const std::string study = file("caveat.study", "model quellmark\nrestore " + snap + "\ncase d: duration 15\n");
    const testsupport::SimhostResult s = simhost({"study", study});
    ASSERT_EQ(s.status, 0) << s.err;
    // The table's last line, under the closing count.
    const size_t legend = s.out.find("\n1 cases, 1 ran, 0 did not\n* resumed from ");
    ASSERT_NE(legend, std::string::npos) << s.out;
    EXPECT_NE(s.out.find("default85.snap (at 8.5 s), which cannot carry all of quellmark's state: the state buffer "
                         "does not carry the instance's held bridge voltages", legend),
              std::string::npos) << s.out;
    const std::string end = "; a figure marked * is one of a resumed case, every one of which that state can move\n";
    ASSERT_GE(s.out.size(), end.size()) << s.out;
    EXPECT_EQ(s.out.substr(s.out.size() - end.size()), end) << s.out;
    const size_t row = s.out.find("\nd ");
    ASSERT_NE(row, std::string::npos) << s.out;
    const std::string printed = s.out.substr(row + 1, s.out.find('\n', row + 1) - row - 1);
    for (const char* cell : {" 0.500 #1* ", " 0.060 #1* ", " 2018.0 #1* "})
        EXPECT_NE(printed.find(cell), std::string::npos) << cell << "\n" << printed;
    EXPECT_EQ(printed.find(" - *"), std::string::npos) << "no mark without a figure: " << printed;
    const std::string json = scratchFile("caveat.json");
    const testsupport::SimhostResult r = simhost({"run", "quellmark", "--quiet", "--restore-state", snap, "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nresumed: " + model.snapshotCaveat + "\n"), std::string::npos) << r.out;
    const nlohmann::json j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["resume_caveat"], "held_state_not_carried");
    EXPECT_EQ(j["resume_caveat_words"], std::string(simhost::kResumeCaveatTokens.words(simhost::ResumeCaveat::HeldState)) +
                                            ": " + model.snapshotCaveat);
    // From the start: none.
    const std::string fromStart = scratchFile("start.json");
    ASSERT_EQ(simhost({"run", "quellmark", "--quiet", "--json", fromStart}).status, 0);
    const nlohmann::json k = nlohmann::json::parse(readWholeFile(fromStart), nullptr, false);
    EXPECT_TRUE(k["resume_caveat"].is_null());
    EXPECT_TRUE(k["resume_caveat_words"].is_null());
}

// The bridges' voltages read 0 after a resume until each side's next
// modulation step: measured at the 15 places a snapshot can fall in the two
// sides' common cycle (750 us: 5 steps on the rotor side, 3 on the line
// side), 0-4 steps on the rotor side and 0-2 on the line side, as the
// caveat says (it had said "one step on the rotor side, two on the line
// side", of the 8.5 s case alone). Three of those places, the rotor side's
// longest among them.
TEST(RestoredRun, TheBridgesReadZeroForAsManyStepsAsTheCaveatSays) {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    std::string text = model.defaultScenario;
    ASSERT_NE(text.find("duration 15 "), std::string::npos);
    text.replace(text.find("duration 15 "), 11, "duration 8.502");
    const std::string scn = file("bridges.scn", text);
    const std::string full = scratchFile("bridges-full.csv");
    ASSERT_EQ(simhost({"run", "quellmark", "--quiet", "--scenario", scn, "--csv", full, "--outputs", "rotorUa,lineUa"})
                  .status, 0);
    const auto rows = [](const std::string& path) {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(readWholeFile(path));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            std::istringstream l(line);
            for (std::string c; std::getline(l, c, ',');) cells.push_back(c);
            out.push_back(cells);
        }
        return out;
    };
    const auto fromStart = rows(full);
    struct Case {
        const char* at;
        int rotor, line;  // the resumed run's first steps whose bridge voltage reads 0 where the run from the start's does not
    } cases[] = {{"8.5", 1, 2}, {"8.50005", 0, 1}, {"8.5001", 4, 0}};
    EXPECT_NE(model.snapshotCaveat.find("(up to 4 steps on the rotor side and 2 on the line side"), std::string::npos);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const std::string snap = snapshotOf("bridges", text, c.at);
        const std::string csv = scratchFile("bridges.csv");
        ASSERT_EQ(simhost({"run", "quellmark", "--quiet", "--scenario", scn, "--restore-state", snap, "--csv", csv,
                           "--outputs", "rotorUa,lineUa"})
                      .status, 0);
        const auto resumed = rows(csv);
        ASSERT_GE(resumed.size(), 10u);
        int rotor = 0, line = 0;
        for (size_t i = 0; i < 10; ++i) {
            ASSERT_EQ(resumed[i].size(), 3u);
            const auto same = std::find_if(fromStart.begin(), fromStart.end(),
                                           [&](const auto& r) { return !r.empty() && r[0] == resumed[i][0]; });
            ASSERT_NE(same, fromStart.end()) << resumed[i][0];
            ASSERT_EQ(same->size(), 3u);
            if (std::stod(resumed[i][1]) == 0 && std::stod((*same)[1]) != 0) rotor = static_cast<int>(i) + 1;
            if (std::stod(resumed[i][2]) == 0 && std::stod((*same)[2]) != 0) line = static_cast<int>(i) + 1;
        }
        EXPECT_EQ(rotor, c.rotor);
        EXPECT_EQ(line, c.line);
    }
}

}  // namespace

namespace {

// At 1800 rpm the stator's closing raises the trip-class Fault_StatorCTError
// (47) at 2.25485 s, which stays active. Resumed at 3.8 s with a dip there,
// the fault is the snapshot's run's: active at the restored start, counted in
// no window (it had read as raised at 3.80005 s, and the dip as "ride-through,
// trip-class fault raised").
TEST(RestoredRun, AFaultActiveAtTheSnapshotIsNotRaisedAgain) {
    const std::string base = "network dfig\nduration 4.2\nspeed = const 1800\nStart = const 1\n";
    const std::string snap = snapshotOf("ct", base, "3.8");
    const std::string json = scratchFile("ct.json");
    const testsupport::SimhostResult r = simhost({"run", "quellmark", "--scenario",
                                                  file("ct-dip.scn", base + "grid dip 3.8 0.1 0.5\n"),
                                                  "--restore-state", snap, "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    // What the state buffer does not carry, said by the resumed run itself.
    EXPECT_NE(r.out.find(" (resumed at 3.8 s)\nresumed: the state buffer does not carry the instance's held bridge "
                         "voltages"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  TRIP  Fault_StatorCTError (47): active at the snapshot (raised 2.25485 s, before it); "
                         "shown by the resumed model's fault output within the run's first 10 ms, 3.8 s .. active at "
                         "end\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  tripped before the restored start: TRIP-class fault Fault_StatorCTError (47) @2.25485 s "
                         "(before the snapshot); since the restored start: no trip; TRIP-class "
                         "Fault_StatorCTError (47) active at the restored start (3.8 s)"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  dip 3.8 .. 3.9 s: incomplete (the run ended at 4.2 s"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("trip-class fault raised"), std::string::npos) << r.out;
    const nlohmann::json j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
    ASSERT_TRUE(j.is_object());
    ASSERT_GE(j["faults"].size(), 1u);
    EXPECT_EQ(j["faults"][0]["active_at_restored_start"], true);
    EXPECT_NEAR(j["faults"][0]["raised"].get<double>(), 2.25485, 1e-9);
    EXPECT_EQ(j["faults"][0]["shown_on_resume"], true);
    EXPECT_EQ(j["faults"][0]["active_at_snapshot"], true);
    EXPECT_EQ(j["faults"][0]["counted"], false);
    EXPECT_EQ(j["tripped"], false);
    ASSERT_EQ(j["ride_through"].size(), 1u);
    EXPECT_TRUE(j["ride_through"][0]["faults"].empty());
    // From the start, the trip line says what followed the trip raised while
    // the converter was not running (it had stopped at "was not running").
    const testsupport::SimhostResult full = simhost({"run", "quellmark", "--scenario", file("ct.scn", base)});
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_NE(full.out.find("  tripped: TRIP-class fault Fault_StatorCTError (47) @2.25485 s (the converter was not "
                            "running; it ran from 2.40685 s with the fault active); "),
              std::string::npos) << full.out;
}

}  // namespace

namespace {

// A snapshot file with its record of faults changed by `edit` (and its checksum made again).
std::string editedSnapshot(const std::string& from, const std::string& name,
                           const std::function<void(simhost::Snapshot&)>& edit) {
    simhost::Snapshot s;
    std::string error;
    EXPECT_TRUE(simhost::readSnapshot(from, s, error)) << error;
    edit(s);
    const std::string path = scratchFile(name + ".snap");
    EXPECT_TRUE(simhost::writeSnapshot(path, s, error)) << error;
    return path;
}

// The host's record of the faults active at a snapshot travels with it: a
// resumed run lists each with the time it was raised before the snapshot,
// says whether the resumed model's fault output shows it, and where the first
// trip was; a fault the first step shows that the record does not hold is
// raised by the resumed run, one cleared after the restored start and raised
// again is a new fault, and a snapshot without the record (format 3) says its
// run's faults and trips are unknown beside the resumed run's own (it had
// read a bare "no trip; 1 fault(s) active at end", as a clean run). The 1800
// rpm run holds the trip-class 47 from 2.25485 s and the alarm 226 from
// 4.67985 s: resumed at 5.5 s it had read "no trip; 1 fault(s) active at
// end", listing only 226, at 5.5 s.
TEST(RestoredRun, TheSnapshotCarriesItsRunsRecordOfFaults) {
    const std::string ct = "network dfig\nduration 8\nspeed = const 1800\nStart = const 1\n"
                           "TorqueCommand = pwl 3.2 0 3.8 46000\nQPowerCommand = const 0\n";
    const std::string at55 = snapshotOf("ct55", ct, "5.5");
    // The default run to 11.6 s with a second phase jump, which raises 48 again.
    std::string jumps = simhost::findModel("quellmark")->defaultScenario + "grid jump 11.3 20\n";
    ASSERT_NE(jumps.find("duration 15 "), std::string::npos);
    jumps.replace(jumps.find("duration 15 "), 11, "duration 11.6");
    const std::string jumpsScn = file("jumps.scn", jumps);
    struct Case {
        const char* what;
        std::string scenario, snap;
        std::vector<std::string> lines;  // in the summary, in this order
        std::vector<std::string> absent;
        // JSON: fault_record, and per fault: name, raised, active_at_restored_start, shown_on_resume
        const char* record;
        // (null: it means nothing where the snapshot carries no record, nor for a fault the resumed run raised)
        std::vector<std::tuple<std::string, double, bool, nlohmann::json>> faults;
        double trippedBefore;  // NaN: none
    };
    const std::string unknown = editedSnapshot(at55, "unknown", [](simhost::Snapshot& s) { s.faults = {}; });
    // A run resumed from it saves at 6 s a snapshot that does not know its
    // run's record either (it had read "raised 5.5 s in the run that saved
    // it" for 226 and "no trip", 47 forgotten).
    const std::string resaved = scratchFile("resaved.snap");
    std::remove(resaved.c_str());
    ASSERT_EQ(simhost({"run", "quellmark", "--quiet", "--scenario", file("ct.scn", ct), "--restore-state", unknown,
                       "--save-state", resaved, "--save-at", "6"})
                  .status, 0);
    const std::vector<Case> cases = {
        {"held at the snapshot, one no longer held", file("ct.scn", ct), at55,
         {"  TRIP  Fault_StatorCTError (47): active at the snapshot (raised 2.25485 s, before it); not shown by the "
          "resumed model's fault output within the run's first 10 ms (its fault table starts empty on resume, the "
          "output shows the last fault raised): taken as no longer active\n",
          "        Fault_StatorCurrentRegulatorSatAlarm (226): active at the snapshot (raised 4.67985 s, before it); "
          "shown by the resumed model's fault output within the run's first 10 ms, 5.5 s .. active at end\n",
          "  tripped before the restored start: TRIP-class fault Fault_StatorCTError (47) @2.25485 s (before the "
          "snapshot); since the restored start: no trip; 1 fault(s) active at end\n"},
         {"active at the restored start, 5.5 s"}, "carried",
         {{"Fault_StatorCTError", 2.25485, true, false}, {"Fault_StatorCurrentRegulatorSatAlarm", 4.67985, true, true}},
         2.25485},
        {"at the first step, not in the record", file("ct.scn", ct),
         editedSnapshot(at55, "without226", [](simhost::Snapshot& s) { s.faults.active.resize(1); }),
         {"  TRIP  Fault_StatorCTError (47): active at the snapshot (raised 2.25485 s, before it); not shown by the "
          "resumed model's fault output within the run's first 10 ms",
          "        Fault_StatorCurrentRegulatorSatAlarm (226): 5.50005 s .. active at end\n"},
         {}, "carried",
         {{"Fault_StatorCTError", 2.25485, true, false}, {"Fault_StatorCurrentRegulatorSatAlarm", 5.50005, false, nullptr}},
         2.25485},
        {"cleared after the restored start and raised again", jumpsScn,
         snapshotOf("jumps", jumps, "11.025"),
         {"        Fault_GridAcLineTran (48): active at the snapshot (raised 11.0189 s, before it); shown by the "
          "resumed model's fault output within the run's first 10 ms, 11.025 s .. 11.0339 s\n",
          "        Fault_GridAcLineTran (48): 11.3189 s .. 11.3338 s\n", "  no trip; 0 fault(s) active at end"},
         {"tripped before", "as well"}, "carried",
         {{"Fault_GridAcLineTran", 11.01885, true, true}, {"Fault_GridAcLineTran", 11.31885, false, nullptr}}, NAN},
        {"a snapshot without the record", file("ct.scn", ct), unknown,
         {"  the snapshot, of an older format, carries no record of its run's faults: only those the first step's "
          "fault outputs show are known\n",
          "        Fault_StatorCurrentRegulatorSatAlarm (226): active at the restored start, 5.5 s .. active at end\n",
          "  the faults and trips before the snapshot unknown; since the restored start: no trip; 1 fault(s) active at "
          "end\n"},
         {"tripped before", "Fault_StatorCTError"}, "unknown",
         {{"Fault_StatorCurrentRegulatorSatAlarm", 5.5, true, nullptr}}, NAN},
        {"saved by a run resumed without the record", file("ct.scn", ct), resaved,
         {"  the snapshot, of an older format, carries no record of its run's faults: only those the first step's "
          "fault outputs show are known\n",
          "        Fault_StatorCurrentRegulatorSatAlarm (226): active at the restored start, 6 s .. active at end\n",
          "  the faults and trips before the snapshot unknown; since the restored start: no trip; "},
         {"before it)", "tripped before", "Fault_StatorCTError"}, "unknown",
         {{"Fault_StatorCurrentRegulatorSatAlarm", 6.0, true, nullptr}}, NAN},
    };
    for (const Case& c : cases) {
        const std::string json = scratchFile("record.json");
        const testsupport::SimhostResult r =
            simhost({"run", "quellmark", "--quiet", "--scenario", c.scenario, "--restore-state", c.snap, "--json", json});
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = r.out.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.what << ": " << line << "\n" << r.out;
            if (found != std::string::npos) at = found;
        }
        for (const std::string& words : c.absent)
            EXPECT_EQ(r.out.find(words), std::string::npos) << c.what << ": " << words << "\n" << r.out;
        const nlohmann::json j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
        ASSERT_TRUE(j.is_object()) << c.what;
        EXPECT_EQ(j["fault_record"], c.record) << c.what;
        ASSERT_EQ(j["faults"].size(), c.faults.size()) << c.what;
        for (size_t i = 0; i < c.faults.size(); ++i) {
            const auto& [name, raised, atStart, held] = c.faults[i];
            EXPECT_EQ(j["faults"][i]["name"], name) << c.what << " " << i;
            EXPECT_NEAR(j["faults"][i]["raised"].get<double>(), raised, 1e-9) << c.what << " " << i;
            EXPECT_EQ(j["faults"][i]["active_at_restored_start"], atStart) << c.what << " " << i;
            EXPECT_EQ(j["faults"][i]["shown_on_resume"], held) << c.what << " " << i;
            EXPECT_EQ(j["faults"][i]["counted"], false) << c.what << " " << i;
        }
        if (std::isnan(c.trippedBefore)) {
            EXPECT_TRUE(j["tripped_before_restored_start"].is_null()) << c.what;
        } else {
            EXPECT_NEAR(j["tripped_before_restored_start"]["raised"].get<double>(), c.trippedBefore, 1e-9) << c.what;
            EXPECT_EQ(j["tripped_before_restored_start"]["name"], "Fault_StatorCTError") << c.what;
            // It reads as the same fault of faults[] does (active at the
            // restored start, not shown; it had read false, not held).
            ASSERT_GE(j["faults"].size(), 1u) << c.what;
            for (const char* key : {"raised", "active_at_restored_start", "shown_on_resume", "active_at_snapshot"})
                EXPECT_EQ(j["tripped_before_restored_start"][key], j["faults"][0][key]) << c.what << " " << key;
        }
    }
    // A stop after the restored start (the run command off at 7 s) lists as
    // active only the faults the resumed model's output showed: 226, not 47.
    std::string stopping = ct;
    stopping.replace(stopping.find("Start = const 1"), 15, "Start = step 7 1 0");
    const std::string json = scratchFile("stop.json");
    ASSERT_EQ(simhost({"run", "quellmark", "--quiet", "--scenario", file("stop.scn", stopping), "--restore-state", at55,
                       "--json", json})
                  .status, 0);
    const nlohmann::json j = nlohmann::json::parse(readWholeFile(json), nullptr, false);
    ASSERT_TRUE(j.is_object());
    ASSERT_GE(j["stops"].size(), 1u);
    ASSERT_GE(j["faults"].size(), 2u);
    EXPECT_EQ(j["faults"][0]["name"], "Fault_StatorCTError");
    ASSERT_GE(j["stops"][0]["faults_active"].size(), 1u) << j["stops"][0].dump();
    for (const auto& a : j["stops"][0]["faults_active"]) EXPECT_NE(a["fault"], 0) << j["stops"][0].dump();
    EXPECT_EQ(j["stops"][0]["faults_active"][0]["fault"], 1) << j["stops"][0].dump();
}

}  // namespace

namespace {

// `run --restore-state` refuses a dip before the snapshot's time that the
// snapshot's run did not have, by the study's rule and in its words with the
// scenario's line (it had run it as "not reached" and measured a later event
// without before-values because of that window); a dip the snapshot's run had
// is not reached, as before; one of another depth is not the one it had.
TEST(RestoredRun, ADipBeforeTheSnapshotThatItsRunDidNotHaveIsRefused) {
    const std::string had = snapshotOf("had-dip", kBase + "grid dip 1.1 0.05 0.5\n", "1.2");
    const std::string none = snapshotOf("no-dip", kBase, "1.2");
    struct Case {
        const char* what;
        std::string snap;
        const char* dip;
        int status;
        const char* refusal;  // what follows "dip.scn: line 5: "
    } cases[] = {
        {"had", had, "grid dip 1.1 0.05 0.5", 0, ""},
        // It had said the dip "would never be applied: start it at 1.2 s or later".
        {"not had", none, "grid dip 1.1 0.05 0.5", 2,
         "the scenario's dip (1.1 s for 0.05 s to 0.5 pu) acts before the time of the restore snapshot (1.2 s), and "
         "the run that saved the snapshot had no such dip (its dips by then: none): give the scenario the dips that "
         "run had, or restore a snapshot taken with this dip or before it\n"},
        {"another depth", had, "grid dip 1.1 0.05 0.4", 2,
         "the scenario's dip (1.1 s for 0.05 s to 0.4 pu) acts before the time of the restore snapshot (1.2 s), and "
         "the run that saved the snapshot had no such dip (its dips by then: 1.1 s for 0.05 s to 0.5 pu): give the "
         "scenario the dips that run had, or restore a snapshot taken with this dip or before it\n"},
        {"at its time", none, "grid dip 1.2 0.05 0.5", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::SimhostResult r = simhost(
            {"run", "quellmark", "--quiet", "--scenario", file("dip.scn", kBase + c.dip + "\n"), "--restore-state", c.snap});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find(std::string("dip.scn: line 5: ") + c.refusal), std::string::npos) << r.err;
        }
    }
}

}  // namespace

namespace {

// The default scenario resumed at 9 s, its dip's very first step: the dip's
// span lies wholly before the resumed run ("restored_start"; it read
// "no_measurement"), its reasons say the restored start cut it (they read
// "no reference span before the event"), and a study's row says why its cells
// that need before-values read "-".
TEST(RestoredRun, AnEventAtTheFirstStepHasItsSpanBeforeTheResumedRun) {
    const simhost::ModelInfo* model = simhost::findModel("quellmark");
    ASSERT_NE(model, nullptr);
    std::string text = model->defaultScenario;
    const size_t at = text.find("\nduration 15");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 12, "\nduration 9.5");
    const std::string scn = file("at9.scn", text);
    const std::string snap = snapshotOf("at9", text, "9");
    const auto [r, j] = resumedWithJson("at9", scn, snap);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(j.is_object());
    ASSERT_GE(j["ride_through"].size(), 1u);
    const nlohmann::json& e = j["ride_through"][0];
    EXPECT_EQ(e["t0"], 9);
    EXPECT_EQ(e["disturbed"], "restored_start") << e.dump();
    EXPECT_TRUE(e["v_pre_pu"].is_null());
    EXPECT_EQ(e["k_factor_why"].value("reason", ""), "no_reference_restored_cut") << e.dump();
    EXPECT_EQ(e["iq_rise_why"].value("reason", ""), "no_reference_restored_cut") << e.dump();
    const std::string study = file("at9.study", "model quellmark\nbase " + scn + "\nrestore " + snap +
                                                    "\ncase same: duration 9.5\n");
    const testsupport::SimhostResult s = simhost({"study", study, "--case", "1"});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("no before-values (their cells \"-\"): no reference span before the event: the restored "
                         "start cut it"),
              std::string::npos)
        << s.out;
}

}  // namespace

namespace {

// The default scenario with each line that begins with one of `edits`' keys
// replaced by its line (deleted where that is empty).
std::string defaultWith(const std::vector<std::pair<std::string, std::string>>& edits) {
    std::string text = simhost::findModel("quellmark")->defaultScenario;
    for (const auto& [key, line] : edits) {
        const size_t at = text.find("\n" + key);
        EXPECT_NE(at, std::string::npos) << key;
        if (at == std::string::npos) continue;
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
    }
    return text;
}

// A swell of 1.9 pu at 4.2 s for 0.35 s, the converter at 1740 rpm and 28 kN m:
// from the start the trips 8, 288, 45 and 104 are active from 4.20625 ..
// 4.26055 s to the end, the alarm 36 from 4.57885 to 5.48985 s.
// (`start`: the run command's line, where it is not the default's.)
std::string swellScenario(const std::string& grid = "grid swell 4.2 0.35 1.9", const std::string& start = "") {
    std::vector<std::pair<std::string, std::string>> edits = {{"duration ", "duration 6"},
                                                              {"speed = ", "speed = const 1740"},
                                                              {"TorqueCommand = ", "TorqueCommand = pwl 3.1 0 3.6 28000"},
                                                              {"QPowerCommand = ", "QPowerCommand = const 0"},
                                                              {"grid dip ", grid},
                                                              {"grid jump ", ""}};
    if (!start.empty()) edits.push_back({"Start = ", start});
    return defaultWith(edits);
}

// A snapshot of `from`'s file with its record of faults changed by `edit`.
std::string recordEdited(const std::string& from, const std::string& name,
                         const std::function<void(simhost::SnapshotFaults&)>& edit) {
    simhost::Snapshot s;
    std::string error;
    EXPECT_TRUE(simhost::readSnapshot(from, s, error)) << error;
    edit(s.faults);
    const std::string path = scratchFile(name + ".snap");
    EXPECT_TRUE(simhost::writeSnapshot(path, s, error)) << error;
    return path;
}

// A resumed run judges the faults of its snapshot's record over the first
// period of the model's slowest fault task (Quellmark's Task3, 10 ms), not
// from its first step: a recorded fault its fault output shows in that period
// is still shown, the recorded one shown first (36, from the first step) and
// another shown later (104, from the third step); one it does not show is
// taken as no longer active; a fault the record does not hold is raised by
// the resumed run, and so is a recorded one shown only after the period,
// whose line says it was active at the snapshot as well. Decided at the
// first step, 104 had read "no longer holds it" and then "TRIP ... 4.90015 s
// .. active at end" with "since the restored start: tripped", --fail-on-trip
// exiting 3, where the run from the start raised nothing new; the alarm 52
// of a long asymmetric dip, which Task3's grid monitor raises again 9.85 ms
// into the resumed run, had read no longer held and raised again.
TEST(RestoredRun, TheRecordedFaultsAreJudgedOverTheFirstPeriodOfTheSlowestFaultTask) {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    ASSERT_EQ(model.faultTaskPeriod, 10e-3);
    ASSERT_NE(model.snapshotCaveat.find("within the resumed run's first 10 ms (Task3's period, the slowest task that "
                                        "raises faults"),
              std::string::npos);
    const std::string swell = swellScenario(), asym = swellScenario("grid dip 4.2 1.5 0 1 1");
    const std::string at49 = snapshotOf("swell49", swell, "4.9");
    const std::string notShown = "not shown by the resumed model's fault output within the run's first 10 ms (its "
                                 "fault table starts empty on resume, the output shows the last fault raised): taken "
                                 "as no longer active\n";
    const std::string shown = "shown by the resumed model's fault output within the run's first 10 ms, ";
    const std::string stopRun = swellScenario("grid swell 4.2 0.35 1.9", "Start = pwl 0 1 4.902 1 4.902 0");
    std::string shortRun = swell;  // resumed at 4.9 s, 5 ms
    ASSERT_NE(shortRun.find("duration 6\n"), std::string::npos);
    shortRun.replace(shortRun.find("duration 6\n"), 10, "duration 4.905");
    struct Case {
        const char* what;
        std::string scenario, snap;
        int status;                      // with --fail-on-trip
        std::vector<std::string> lines;  // in the summary, in this order
        std::vector<std::string> absent;
        std::vector<std::pair<std::string, nlohmann::json>> shownOnResume, atSnapshot;  // JSON, per fault by label
    };
    const std::vector<Case> cases = {
        {"the recorded fault at the first step, another recorded one later", swell, at49, 0,
         {"  TRIP  Fault_DCLinkOverVoltage (8): active at the snapshot (raised 4.20625 s, before it); " + notShown,
          "  TRIP  Fault_VdcDownOverVoltageTrip (288): active at the snapshot (raised 4.2064 s, before it); " + notShown,
          "  TRIP  Fault_StatorVacOverVoltageTrip (45): active at the snapshot (raised 4.24085 s, before it); " + notShown,
          "  TRIP  Fault_ChopperResistorOverTemperatureTrip (104): active at the snapshot (raised 4.26055 s, before it); " +
              shown + "4.9 s .. active at end\n",
          "        Fault_GridOverVoltageAlarm (36): active at the snapshot (raised 4.57885 s, before it); " + shown +
              "4.9 s .. 5.48985 s\n",
          "  tripped before the restored start: TRIP-class fault Fault_DCLinkOverVoltage (8) @4.20625 s (before the "
          "snapshot); since the restored start: no trip; TRIP-class Fault_ChopperResistorOverTemperatureTrip (104) "
          "active at the restored start (4.9 s); 1 fault(s) active at end\n"},
         {"4.90015 s", "tripped: "},
         {{"8", false}, {"104", true}, {"36", true}},
         {{"8", true}, {"104", true}}},
        {"a fault not in the record", swell,
         recordEdited(at49, "without104", [](simhost::SnapshotFaults& f) { f.active.erase(f.active.begin() + 3); }), 3,
         {"        Fault_GridOverVoltageAlarm (36): active at the snapshot (raised 4.57885 s, before it); " + shown,
          "  TRIP  Fault_ChopperResistorOverTemperatureTrip (104): 4.90015 s .. active at end\n",
          "since the restored start: tripped: TRIP-class fault Fault_ChopperResistorOverTemperatureTrip (104) @4.90015 s, "
          "the converter kept running; 1 fault(s) active at end\n"},
         {"as well"},
         {{"104", nullptr}, {"36", true}},
         {{"104", false}}},
        {"a recorded fault shown after the first millisecond, by Task3", asym, snapshotOf("asym55", asym, "5.5"), 0,
         {"        Fault_GridPhaseLossAlarm (52): active at the snapshot (raised 4.27985 s, before it); " + shown +
              "5.5 s .. 5.76985 s\n",
          "        Fault_GridPhaseImbalanceAlarm (50): active at the snapshot (raised 5.21985 s, before it); " + shown +
              "5.5 s .. active at end\n"},
         {"(52): 5.50985 s", notShown},
         {{"52", true}, {"50", true}},
         {}},
        {"a recorded trip not shown, raised after the period", swell,
         recordEdited(snapshotOf("swell419", swell, "4.19"), "with8",
                      [](simhost::SnapshotFaults& f) {
                          f.active = {{"g_FaultNumber", 8, true, 4.1, simhost::NotCounted::No}};
                          f.tripped = true, f.firstTrip = f.active[0];
                      }),
         3,
         {"  TRIP  Fault_DCLinkOverVoltage (8): active at the snapshot (raised 4.1 s, before it); " + notShown,
          "  TRIP  Fault_DCLinkOverVoltage (8): 4.20625 s .. active at end  (active at the snapshot as well)\n",
          "  TRIP  Fault_VdcDownOverVoltageTrip (288): 4.2064 s .. active at end\n",
          "  tripped before the restored start: TRIP-class fault Fault_DCLinkOverVoltage (8) @4.1 s (before the "
          "snapshot); since the restored start: tripped: TRIP-class fault Fault_DCLinkOverVoltage (8) @4.20625 s"},
         {"(288): 4.2064 s .. active at end  (active"},
         {},
         {{"288", false}}},
        // A stop inside the period lists as active only the recorded faults the output showed in it.
        {"a stop inside the period", stopRun, at49, 0,
         {"stopped at 4.90285 s (seq_Status SEQ_GEN_STOPPING (6), gsc_SeqStatus GSC_SEQ_TORQUE_DISABLING (5); faults "
          "active: TRIP Fault_ChopperResistorOverTemperatureTrip (104), alarm Fault_GridOverVoltageAlarm (36), TRIP "
          "Fault_SafetyChainOpen (3); run command off)"},
         {"faults active: TRIP Fault_DCLinkOverVoltage"},
         {{"8", false}, {"104", true}},
         {}},
        // A recorded fault the output did not show in a run of 5 ms is not judged: Task3 may not have run
        // again (it had said "within the run's first 10 ms" of that run, then "taken as no longer active").
        {"a run that ends inside the period", shortRun, at49, 0,
         {"  TRIP  Fault_DCLinkOverVoltage (8): active at the snapshot (raised 4.20625 s, before it); not judged: the "
          "run ended 5 ms after the restored start, inside the first 10 ms in which the resumed model's fault output "
          "would show it (its fault table starts empty on resume, the output shows the last fault raised)\n",
          "        Fault_GridOverVoltageAlarm (36): active at the snapshot (raised 4.57885 s, before it); shown by the "
          "resumed model's fault output within the run's 5 ms, which ended inside its first 10 ms, 4.9 s .. active "
          "at end\n",
          "; 2 fault(s) active at end, 3 of the snapshot's record not judged (the run ended too soon)\n"},
         {"within the run's first 10 ms", "taken as no longer active"},
         {{"8", nullptr}, {"104", true}, {"36", true}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string json = scratchFile("period.json");
        const testsupport::SimhostResult r = simhost({"run", "quellmark", "--quiet", "--scenario",
                                                      file("period.scn", c.scenario), "--restore-state", c.snap,
                                                      "--json", json, "--fail-on-trip"});
        EXPECT_EQ(r.status, c.status) << r.err;
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = r.out.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << r.out;
            if (found != std::string::npos) at = found;
        }
        for (const std::string& words : c.absent) EXPECT_EQ(r.out.find(words), std::string::npos) << words << "\n" << r.out;
        const std::string text = readWholeFile(json);
        const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(j.is_object());
        simhost::RunReport back;
        std::string error;
        ASSERT_TRUE(simhost::parseReportJson(model, text, back, error)) << error;
        EXPECT_EQ(simhost::formatJson(model, back), text) << "read back, written again the same";
        // Each fault of that number the run lists, the last raised of them (where it was raised again).
        const auto last = [&](const std::string& number) {
            nlohmann::json found;
            for (const auto& f : j["faults"])
                if (f["value"] == std::stod(number)) found = f;
            return found;
        };
        for (const auto& [number, value] : c.shownOnResume) {
            EXPECT_EQ(last(number)["shown_on_resume"], value) << number << "\n" << j["faults"].dump();
            // A recorded fault not judged is neither active at the end nor not.
            if (value.is_null() && last(number)["active_at_restored_start"] == true) {
                EXPECT_TRUE(last(number)["active_at_end"].is_null()) << number << "\n" << j["faults"].dump();
            }
        }
        for (const auto& [number, value] : c.atSnapshot)
            EXPECT_EQ(last(number)["active_at_snapshot"], value) << number << "\n" << j["faults"].dump();
    }
}

// A snapshot whose record of faults cannot be true is refused before Init,
// naming the file and the entry, whatever the run would have read of it: a
// fault listed twice (it had read "2 fault(s) active at end" of one the
// model shows), a counted trip with first_trip none (it had read "no
// trip"), a first trip raised after a counted trip the record holds.
TEST(RestoredRun, ASnapshotWhoseRecordCannotBeTrueIsRefusedBeforeInit) {
    const std::string swell = swellScenario();
    const std::string at49 = snapshotOf("swell49", swell, "4.9");
    struct Case {
        const char* what;
        std::function<void(simhost::SnapshotFaults&)> edit;
        std::string refusal;
    } cases[] = {
        {"the alarm 36 twice", [](simhost::SnapshotFaults& f) { f.active.push_back(f.active.back()); },
         "('faults': fault 6: g_FaultNumber 36 is listed twice, as fault 5 too)"},
        {"a counted trip, first_trip none", [](simhost::SnapshotFaults& f) { f.tripped = false; },
         "('faults': fault 1: the counted trip g_FaultNumber 8, raised 4.2062499999999998 s, and 'first_trip' none, "
         "which says no counted trip was raised)"},
        {"first_trip raised after a counted trip", [](simhost::SnapshotFaults& f) { f.firstTrip = f.active[2]; },
         "('faults': fault 1: the counted trip g_FaultNumber 8, raised 4.2062499999999998 s, before the first counted "
         "trip 'first_trip' names (g_FaultNumber 45, raised 4.24085 s))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string snap = recordEdited(at49, "untrue", c.edit);
        const testsupport::SimhostResult r =
            simhost({"run", "quellmark", "--quiet", "--scenario", file("untrue.scn", swell), "--restore-state", snap});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("simhost: snapshot " + simhost::quotePath(snap) +
                             " carries a record of faults that cannot be true " + c.refusal + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("quellmark: "), std::string::npos) << "no Init: the library said nothing\n" << r.err;
    }
}

// An event that began before the restored start keeps its window, and the
// stops in it are listed as for every other verdict: the default scenario's
// dip at 9 s, the run command off at 9.6 s, resumed at 9.1 s (its entry, the
// study's notes and the summary named no stop; from the start the dip reads
// "stopped by the run command at 9.60085 s").
TEST(RestoredRun, TheStopsInTheWindowOfAnEventBeforeTheRestoredStartAreListed) {
    const std::string text = defaultWith({{"duration ", "duration 10.5"},
                                          {"Start = ", "Start = pwl 0 1 9.6 1 9.6 0"},
                                          {"grid jump ", ""}});
    const std::string scn = file("stop91.scn", text), snap = snapshotOf("stop91", text, "9.1");
    const auto [r, j] = resumedWithJson("stop91", scn, snap);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string stop = "stopped at 9.60085 s (seq_Status SEQ_GEN_STOPPING (6), gsc_SeqStatus "
                             "GSC_SEQ_TORQUE_DISABLING (5); faults active: TRIP Fault_SafetyChainOpen (3); run command "
                             "off), not running again by the end of the run (10.5 s)";
    EXPECT_NE(r.out.find("  dip 9 .. 9.15 s: not reached (the event began before the restored start)\n    " + stop + "\n"),
              std::string::npos)
        << r.out;
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j["ride_through"].size(), 1u);
    const nlohmann::json& e = j["ride_through"][0];
    EXPECT_EQ(e["verdict"], "not_reached");
    EXPECT_EQ(e["verdict_why"]["cut"], "restored_start");
    EXPECT_EQ(e["stops"], nlohmann::json::array({0})) << e.dump();
    ASSERT_TRUE(e["stopped_at"].is_number()) << e.dump();
    EXPECT_NEAR(e["stopped_at"].get<double>(), 9.60085, 1e-9);
    EXPECT_TRUE(e["restarted_at"].is_null());
    // The study's row: not reached, with the stop in its notes.
    const std::string study =
        file("stop91.study", "model quellmark\nbase " + scn + "\nrestore " + snap + "\ncase same: duration 10.5\n");
    const testsupport::SimhostResult s = simhost({"study", study});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_NE(s.out.find("not reached: the event began before the restored start; stopped at 9.601 s (seq_Status "
                         "SEQ_GEN_STOPPING (6), gsc_SeqStatus GSC_SEQ_TORQUE_DISABLING (5); faults active: TRIP "
                         "Fault_SafetyChainOpen (3); run command off), not running again by the end of the run (10.5 s)"),
              std::string::npos)
        << s.out;
}

// Along a chain of snapshots the raise times and the first trip are those of
// the first run, said as "before the snapshot": resumed at 4.5 s and saved
// again at 4.9 s, the second resume lists the trips the first run raised at
// 4.2 s (it had said "raised 4.20625 s in the run that saved it" of a fault
// the run that saved it had not raised, and "(in the run that saved the snapshot)").
TEST(RestoredRun, AlongAChainOfSnapshotsTheRaiseTimesAreSaidBeforeTheSnapshot) {
    const std::string swell = swellScenario();
    const std::string scn = file("chain.scn", swell);
    const std::string first = snapshotOf("chain45", swell, "4.5"), second = scratchFile("chain49.snap");
    std::remove(second.c_str());
    ASSERT_EQ(simhost({"run", "quellmark", "--quiet", "--scenario", scn, "--restore-state", first, "--save-state",
                       second, "--save-at", "4.9"})
                  .status,
              0);
    simhost::Snapshot s;
    std::string error;
    ASSERT_TRUE(simhost::readSnapshot(second, s, error)) << error;
    ASSERT_TRUE(s.faults.known);
    ASSERT_TRUE(s.faults.tripped);
    EXPECT_EQ(s.faults.firstTrip.value, 8);
    EXPECT_EQ(s.faults.firstTrip.raised, 4.20625) << "the first run's";
    const testsupport::SimhostResult r = simhost({"run", "quellmark", "--quiet", "--scenario", scn, "--restore-state", second});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  TRIP  Fault_ChopperResistorOverTemperatureTrip (104): active at the snapshot (raised "
                         "4.26055 s, before it); shown by the resumed model's fault output"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  tripped before the restored start: TRIP-class fault Fault_DCLinkOverVoltage (8) @4.20625 s "
                         "(before the snapshot); since the restored start: no trip;"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("in the run that saved"), std::string::npos) << r.out;
}

// A run resumed from a snapshot of an older format writes its own snapshot in
// the format of what it knows: from format 2 or 3, whose record of faults is
// unknown, format 3; from format 4, whose record it carries, format 5 (it
// reads the outputs of its own step). `help run` says so (it had said a run
// resumed from an older format writes that format again).
TEST(RestoredRun, ARunResumedFromAnOlderFormatWritesTheFormatOfWhatItKnows) {
    const std::string scn = file("older.scn", kBase), snap = snapshotOf("older", kBase, "1.2");
    using simhost::Snapshot;
    const struct Case {
        int from;
        std::function<void(Snapshot&)> edit;
        int written;
    } cases[] = {
        {2, [](Snapshot& s) { s.dipsKnown = false, s.dips.clear(), s.faults = {}, s.uncarried = Snapshot::Uncarried::Unknown; }, 3},
        {3, [](Snapshot& s) { s.faults = {}, s.uncarried = Snapshot::Uncarried::Unknown; }, 3},
        {4, [](Snapshot& s) { s.uncarried = Snapshot::Uncarried::Unknown; }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const std::string older = editedSnapshot(snap, "format" + std::to_string(c.from), c.edit);
        ASSERT_EQ(readWholeFile(older).rfind("simhost-snapshot " + std::to_string(c.from) + "\n", 0), 0u);
        const std::string resaved = scratchFile("resaved-older.snap");
        std::remove(resaved.c_str());
        const testsupport::SimhostResult r = simhost({"run", "quellmark", "--quiet", "--scenario", scn,
                                                      "--restore-state", older, "--save-state", resaved, "--save-at",
                                                      "1.25"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readWholeFile(resaved).rfind("simhost-snapshot " + std::to_string(c.written) + "\n", 0), 0u)
            << readWholeFile(resaved).substr(0, 20);
    }
    const testsupport::SimhostResult help = simhost({"help", "run"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::string words = help.out;
    std::replace(words.begin(), words.end(), '\n', ' ');
    EXPECT_NE(words.find("(a run resumed from format 2 or 3 writes its snapshot in format 3, the record of faults "
                         "before it unknown still, and one resumed from format 4 in format 5)"),
              std::string::npos)
        << help.out;
}

// A snapshot taken while the outputs its buffer does not carry read 0 (the
// bridges' held voltages), with no fault active, resumes bit for bit (a
// snapshot of the default run at 0.3 s, before the bridges modulate): the run
// says so ("nothing_held", its words on the "resumed:" line), and a restore
// study says so on its last line and marks no figure (it had marked every
// figure, as it must for the 8.5 s snapshot, and said the state can move them).
TEST(RestoredStudy, ASnapshotWithNothingHeldResumesBitForBitAndMarksNothing) {
    const std::string base = "network dfig\nduration 7.7\nspeed = const 1750\nStart = pwl 0 1 3 1 3 0 4 0 4 1\n"
                             "TorqueCommand = const 0\n";
    const std::string scn = file("nothing.scn", base);
    // Stopped at 3 s, started again at 4 s: at 4.102 s the bridges do not modulate yet, and no fault is active.
    const std::string snap = snapshotOf("nothing", base, "4.102");
    const auto [r, j] = resumedWithJson("nothing", scn, snap);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string words = simhost::kResumeCaveatTokens.words(simhost::ResumeCaveat::NothingHeld);
    EXPECT_NE(r.out.find(" (resumed at 4.102 s)\nresumed: " + words + "\n"), std::string::npos) << r.out;
    ASSERT_TRUE(j.is_object());
    EXPECT_EQ(j["resume_caveat"], "nothing_held");
    EXPECT_EQ(j["resume_caveat_words"], words);
    const std::string study = file("nothing.study", "model quellmark\nbase " + scn + "\nrestore " + snap +
                                                        "\ncase dip: grid dip 6.5 0.1 0.5\n");
    const testsupport::SimhostResult s = simhost({"study", study});
    ASSERT_EQ(s.status, 0) << s.err;
    // In the run's words (it had said the same in words of its own).
    const std::string line = "resumed from " + simhost::quotePath(snap) + " (at 4.102 s): " + words +
                             "; no figure is marked\n";
    ASSERT_GE(s.out.size(), line.size()) << s.out;
    EXPECT_EQ(s.out.substr(s.out.size() - line.size()), line) << s.out;
    const size_t row = s.out.find("\ndip ");
    ASSERT_NE(row, std::string::npos) << s.out;
    const std::string printed = s.out.substr(row + 1, s.out.find('\n', row + 1) - row - 1);
    EXPECT_NE(printed.find("ride-through"), std::string::npos) << printed;
    EXPECT_NE(printed.find(" 0.500 "), std::string::npos) << "a figure, unmarked: " << printed;
    EXPECT_EQ(printed.find('*'), std::string::npos) << printed;
}

}  // namespace
