// Ride-through figures that know the converter's state and their event, run
// from the command line on each model's network: recoveries count only while
// the converter runs (cut by a stop, reached after a restart, kept when the
// run command goes off), an event that the next one interrupts has none, each
// figure belongs to its event's own span, and the before-values come from the
// undisturbed span before the event (no start-up, no other event's window).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/Text.h>
#include "ScenarioVariant.h"
#include "SimhostProcess.h"

namespace {

using json = nlohmann::json;

using testsupport::variant;

// Quellmark's default torque, no reactive set point, its run command `start`.
std::string quellmark(const std::string& add, const std::string& start = "const 1") {
    // The run length is among the replaced names but gets no new value here, so `add` has to bring
    // its own `duration` line, as each caller's does.
    return variant("quellmark", {"duration", "Start", "QPowerCommand"}, "Start = " + start + "\nQPowerCommand = const 0\n" + add);
}

// Both views of one run: the text a user reads and the JSON, so that a case can check that they
// agree.
struct CliRun {
    std::string summary;
    // `entries` is a copy of the report's "ride_through" and stays null when the JSON could not be
    // parsed, which the tests catch with is_array().
    json entries, report;  // its ride-through entries, the whole report they refer to
};

// `simhost run model --scenario S --json J`: its summary and its entries.
CliRun runOf(const std::string& model, const std::string& scenario) {
    const std::string scn = testsupport::scratchFile("events.scn"), out = testsupport::scratchFile("events.json");
    // The temporary stream closes at the end of this statement, so the scenario is on disk before
    // the process below opens it.
    std::ofstream(scn) << scenario;
    const testsupport::SimhostResult r = testsupport::runSimhost({"run", model, "--scenario", scn, "--json", out});
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void; a failed run
    // still comes back, and the caller prints its summary.
    EXPECT_EQ(r.status, 0) << r.err;
    // With exceptions off, a missing or broken report parses to a discarded value instead of
    // throwing.
    CliRun run{r.out, {}, json::parse(testsupport::readWholeFile(out), nullptr, false)};
    // Indexing a discarded value would throw. An absent key gives null here, as `report` is not
    // const.
    if (!run.report.is_discarded()) run.entries = run.report["ride_through"];
    return run;
}

// Null becomes NaN, which fails EXPECT_NEAR and EXPECT_LT, so a figure that was not measured fails
// its check instead of throwing from get<double>().
double at(const json& j) { return j.is_number() ? j.get<double>() : NAN; }

struct Case {
    const char* what;
    const char* model;
    std::string scenario;
    // Substrings, each searched for on its own: their order and the text between them are not
    // checked.
    std::vector<std::string> lines;  // in the summary
    // Called with at least one entry. A const json array does not check its index, so a check that
    // reads e[1] asserts the size first.
    std::function<void(const json& entries, const json& report)> check;
};

// Each case is run through the command line and checked twice, by phrases of its summary and by
// fields of its JSON. A new case needs just a row in the table.
TEST(RideThroughEvents, FiguresKnowTheConvertersStateAndTheirEvent) {
    const Case cases[] = {
        {"a 0 pu dip stops it; it runs again after the window", "quellmark", quellmark("duration 9\ngrid dip 6 0.7 0\n"),
         {"iq back after 2.10985 s (after the restart at 8.80985 s)", "P not back by the end of the run (9 s)",
          "DC link back after 2.10985 s (after the restart at 8.80985 s)"},
         [](const json& e, const json&) {
             EXPECT_EQ(e[0]["verdict"], "restarted");
             // A time of the run, not a duration: the dip ends at 6 + 0.7 = 6.7 s and the current
             // is back 2.10985 s later, at 8.80985 s.
             EXPECT_NEAR(at(e[0]["iq_recovery_after_restart"]), 8.80985, 1e-9);
             EXPECT_EQ(e[0]["iq_recovered"], true);
             EXPECT_EQ(e[0]["p_recovered"], false);
         }},
        {"the same dip, the run ends before it runs again: cut by the stop", "quellmark",
         quellmark("duration 8\ngrid dip 6 0.7 0\n"),
         {"iq not back: stopped at 6.61385 s", "DC link not back: stopped at 6.61385 s"},
         [](const json& e, const json&) {
             EXPECT_EQ(e[0]["verdict"], "stopped");
             // The stop falls inside the dip, before its end at 6.7 s, and the run ends at 8 s,
             // before the 8.80985 s of the case above.
             EXPECT_NEAR(at(e[0]["iq_recovery_stopped_at"]), 6.61385, 1e-9);
             EXPECT_EQ(e[0]["iq_recovered"], false);
             // "none" because the recovery was looked for and did not come; a recovery that could
             // not be looked for names its reason, as "interrupted" does in the next case.
             EXPECT_EQ(e[0]["iq_recovery_missing"], "none");
         }},
        {"a frequency ramp that a dip interrupts", "quellmark",
         quellmark("duration 12\ngrid freq 6.5 51 ramp 2\ngrid dip 7 0.3 0.2\n"),
         {"P back not measured (the dip at 7 s began before this event ended); iq back not measured (the dip at 7 s "
          "began before this event ended)",
          "its modes, faults, peaks and blocked time are of 6.5 .. 7 s: the dip at 7 s shares the rest of its window",
          "k-factor not measured (the event does not change the voltage's level)"},
         [](const json& e, const json&) {
             EXPECT_EQ(e[0]["vdc_recovery_missing"], "interrupted");
             EXPECT_TRUE(e[0]["vdc_recovery_s"].is_null());
             EXPECT_EQ(e[0]["lv_mode_s"], 0.0) << "the dip's low-voltage mode is the dip's";
             ASSERT_EQ(e.size(), 2u);
             for (const json& entry : e) ASSERT_GE(entry.value("peaks", json::array()).size(), 1u) << entry.dump();
             // If the ramp's peaks were taken over its whole window, they would take in the dip's
             // and the two values would be about equal.
             EXPECT_LT(at(e[0]["peaks"][0]["value"]), 0.5 * at(e[1]["peaks"][0]["value"])) << "the dip's peak too";
             EXPECT_EQ(e[1]["disturbed"], "none");
             EXPECT_EQ(e[1]["iq_pre_pu"], e[0]["iq_pre_pu"]) << "the ramp's before-values";
         }},
        {"the run command goes off 0.4 s after a dip's end: what was back stays back", "quellmark",
         quellmark("duration 10\ngrid dip 7 0.2 0.4\n", "step 7.6 1 0"),
         {"P back after 0.1844 s", "DC link back after 0.0571 s", "faults raised 7 .. 8.2 s: TRIP-class "
                                                                  "Fault_SafetyChainOpen (3) @7.60085 s (not counted: run command off)"},
         [](const json& e, const json& report) {
             EXPECT_EQ(e[0]["watch_end"], "run_off");
             // The dip ends at 7.2 s, so P is back at 7.3844 s and the DC link at 7.2571 s, both
             // before the command goes off at 7.6 s.
             EXPECT_NEAR(at(e[0]["measured_to"]), 7.6, 1e-9);
             EXPECT_EQ(e[0]["vdc_recovered"], true);
             ASSERT_GE(e[0].value("faults", json::array()).size(), 1u);
             ASSERT_GE(e[0].value("stops", json::array()).size(), 1u);
             // An entry holds places in the report's own lists of faults and stops, so each place
             // is checked against its list before it is used below.
             ASSERT_LT(e[0]["faults"][0].get<size_t>(), report.value("faults", json::array()).size());
             ASSERT_LT(e[0]["stops"][0].get<size_t>(), report.value("stops", json::array()).size());
             const json& f = report["faults"][e[0]["faults"][0].get<size_t>()];
             // The fault comes at 7.60085 s, after the measuring ended at 7.6 s: it is still
             // listed with the event, but marked as not counted.
             EXPECT_EQ(f["not_counted"], "run_command_off");
             EXPECT_EQ(f["not_counted_words"], "run command off");
             EXPECT_EQ(report["stops"][e[0]["stops"][0].get<size_t>()]["run_command"], false);
         }},
        {"the run command goes off before the recovery", "quellmark",
         quellmark("duration 10\ngrid dip 7 0.2 0.4\n", "step 7.25 1 0"),
         {"P not back: the run command went off at 7.25 s"},
         [](const json& e, const json&) {
             EXPECT_EQ(e[0]["p_recovered"], false);
             // Without a recovery this is the time watched until the cut: 7.25 s less the dip's
             // end at 7.2 s.
             EXPECT_NEAR(at(e[0]["p_recovery_s"]), 0.05, 1e-9);
         }},
        {"a phase jump 0.1 s after a dip", "quellmark", quellmark("duration 8\ngrid dip 6 0.15 0.5\ngrid jump 6.1 20\n"),
         {"before: means over 5.00005 .. 6 s, before the dip at 6 s", "before: means over 5.00005 .. 6 s"},
         [](const json& e, const json&) {
             ASSERT_EQ(e.size(), 2u);
             EXPECT_TRUE(e[1]["k_factor"].is_null());
             // The reason comes as a fixed code and as words; the words are those the summary
             // prints in brackets.
             EXPECT_EQ(e[1]["k_factor_why"]["reason"], "level_unchanged");
             EXPECT_EQ(e[1]["k_factor_why"]["words"], "the event does not change the voltage's level");
             // The dip lasts until 6.15 s, but its span ends where the jump begins.
             EXPECT_EQ(e[0]["span_to"], 6.1);
             EXPECT_EQ(e[0]["next_kind"], "jump");
         }},
        {"a start-up before the reference: Tarnveil's run command at 0.1 s", "tarnveil",
         variant("tarnveil", {"duration", "Start"}, "duration 2\nStart = step 0.1 0 1\ngrid dip 0.9 0.1 0.5\n"),
         {"before: means over 0.30005 .. 0.9 s", "bridges blocked not measured (the model has no bridge enable)"},
         [](const json& e, const json&) {
             // Reaching back about 1 s, as in the case above, would take in the start at 0.1 s;
             // the reference begins 0.2 s after it instead.
             EXPECT_NEAR(at(e[0]["p_reference_from"]), 0.30005, 1e-9);
             // Null, not 0: a zero would say that the bridges were never blocked.
             EXPECT_TRUE(e[0]["blocked_s"].is_null());
         }},
        {"a start-up before the reference: Morrowfen's default dip", "morrowfen", variant("morrowfen", {}, "grid dip 0.6 0.15 0.5\n"),
         {"before: means over 0.30005 .. 0.6 s"}, [](const json& e, const json&) { EXPECT_EQ(e[0]["disturbed"], "none"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = runOf(c.model, c.scenario);
        // A failure here ends the whole test, while an ASSERT inside a case's check leaves just
        // that check and the next case still runs.
        ASSERT_TRUE(r.entries.is_array()) << r.summary;
        ASSERT_GE(r.entries.size(), 1u) << r.summary;
        for (const std::string& line : c.lines) EXPECT_NE(r.summary.find(line), std::string::npos) << line << "\n" << r.summary;
        // The blank after the 0 keeps times such as "back after 0.0571 s" from matching.
        EXPECT_EQ(r.summary.find("back after 0 s"), std::string::npos) << r.summary;
        c.check(r.entries, r.report);
    }
}

// Three events 0.1 s apart on each model: each figure of its own span, the
// later ones with the first one's before-values (the earlier windows cover their start).
TEST(RideThroughEvents, ThreeEventsATenthApartKeepTheirOwnFigures) {
    // T, T1 and T2 stand for the start times, which at3 fills in for each model.
    const std::string events = "grid dip T 0.05 0.5\ngrid jump T1 20\ngrid dip T2 0.1 0.3\n";
    struct Model {
        const char* name;
        std::string scenario;
        // The first event's start; it must equal the time given to at3 in the same row, since the
        // expected spans are counted from it.
        double t0;
    };
    auto at3 = [&](double t) {
        std::string s = events;
        // The first element is spelled as a pair to give the list its type; the others follow it.
        for (auto [key, dt] : {std::pair{"T2", 0.2}, {"T1", 0.1}, {"T", 0.0}}) {
            // The blanks on both sides keep "T" from matching in "T1". The key must be found: npos
            // + 1 wraps to 0, and the replacement would overwrite the start of the text.
            const size_t k = s.find(std::string(" ") + key + " ");
            s.replace(k + 1, std::string(key).size(), simhost::formatG(t + dt, 6));
        }
        // at3(6.0) gives a dip at 6 s, a jump at 6.1 s and a dip at 6.2 s.
        return s;
    };
    const Model models[] = {
        {"quellmark", quellmark("duration 8\n" + at3(6.0)), 6.0},
        {"tarnveil", variant("tarnveil", {"duration"}, "duration 3\n" + at3(1.0)), 1.0},
        {"morrowfen", variant("morrowfen", {"duration"}, "duration 2\n" + at3(0.6)), 0.6},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        const CliRun r = runOf(m.name, m.scenario);
        ASSERT_TRUE(r.entries.is_array() && r.entries.size() == 3u) << r.summary;
        const json& e = r.entries;
        for (int k = 0; k < 2; ++k) {
            // A span ends at the next event's start: for Quellmark at 6.1 s and 6.2 s.
            EXPECT_NEAR(at(e[k]["span_to"]), m.t0 + 0.1 * (k + 1), 1e-9);
            EXPECT_EQ(e[k]["next_kind"], k == 0 ? "jump" : "dip");
        }
        // Nothing follows the last event, so its span is its full window.
        EXPECT_EQ(e[2]["span_to"], e[2]["window_to"]);
        EXPECT_EQ(e[0]["disturbed"], "none");
        for (int k : {1, 2}) {
            // Although they start within earlier windows, the later events count as undisturbed,
            // because their before-values are taken from ahead of the first event.
            EXPECT_EQ(e[k]["disturbed"], "none");
            EXPECT_EQ(e[k]["v_pre_pu"], e[0]["v_pre_pu"]) << "the first event's before-values";
        }
        EXPECT_EQ(e[1]["watch_end"], "next_event");
        // The times are formatted as in the scenario, so one expected sentence serves all three
        // models.
        EXPECT_NE(r.summary.find("its modes, faults, peaks and blocked time are of " + simhost::formatG(m.t0, 6) + " .. " +
                                 simhost::formatG(m.t0 + 0.1, 6) + " s: the jump at " + simhost::formatG(m.t0 + 0.1, 6) +
                                 " s shares the rest of its window"),
                  std::string::npos)
            << r.summary;
    }
}

}  // namespace
