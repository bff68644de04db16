// A study row of a case of several grid events: the worst verdict, the
// earliest event's figures but the case's largest peaks, each cell naming
// the event it is of; a stop inside several windows said once; before-values
// over a span the summary judges not steady marked. The small fixtures are
// reports made by hand; one study runs the DFIG network through two dips.
// POSIX calls (the process helper): Linux only.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/ModelInfo.h>
#include <simhost/report/ReportJson.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/report/StudyTable.h>
#include <simhost/Text.h>
#include <simhost/study/Study.h>
#include "ScenarioVariant.h"
#include "SimhostProcess.h"
#include "TestSupport.h"

namespace {

using simhost::RideThroughEntry;
using simhost::Verdict;

// The index of a column by its head (fails the test where there is none).
size_t columnOf(const simhost::ModelInfo& model, const std::string& head) {
    const std::vector<simhost::FigureColumn> columns = simhost::rideThroughColumns(model);
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c].head == head) return c;
    ADD_FAILURE() << "no column " << head;
    return 0;
}

// A Quellmark entry of an event at t0 with a stator current peak (A).
RideThroughEntry entry(double t0, Verdict v, double statorPeak) {
    RideThroughEntry e;
    e.kind = "dip";
    e.t0 = t0, e.t1 = t0 + 0.1, e.windowTo = t0 + 1.1, e.spanTo = e.windowTo, e.runEnd = 10;
    e.verdict.verdict = v;
    e.vPrePu = 1.0, e.vResidualPu = 0.5 - t0 / 10, e.iqPu = 0.9;
    e.pReferenceFrom = t0 - 1, e.pReferenceTo = t0;
    simhost::RideThroughPeak p;
    p.name = "stator current", p.unit = "A", p.vector = true, p.value = statorPeak;
    e.peaks.push_back(p);
    return e;
}

// Entries of a report, the one at `tripped` with a counted trip-class fault
// raised in its window (the report's only fault).
void tripIn(simhost::RunReport& r, std::vector<RideThroughEntry> entries, size_t tripped) {
    simhost::FaultRecord f;
    f.output = "g_FaultNumber", f.name = "Fault_Stator_OverCurrentBTrip", f.value = 328, f.trip = true;
    f.raised = entries[tripped].t0 + 0.014;
    r.faults = {f};
    entries[tripped].verdict.trips = {0};
    entries[tripped].faults = {0};
    r.rideThrough = std::move(entries);
}

class StudyRow : public ::testing::Test {
protected:
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    simhost::RunReport report;
    void SetUp() override {
        report.model = "quellmark";
        report.endTime = 10;
    }
};

// Which event each cell is of: the earliest's figures, the largest peak
// wherever it came; the events listed by their numbers; the worst verdict. A
// case of one event has no numbers in its cells. Entries may come in any
// order: the numbers are by start.
TEST_F(StudyRow, EachCellSaysWhichEventItIsOfAndThePeaksAreTheCasesLargest) {
    struct Case {
        const char* what;
        std::vector<RideThroughEntry> entries;
        const char* result;
        long figuresFrom, peakFrom;  // entries' places
        const char* peakCell;
        const char* vCell;
    } cases[] = {
        {"the second event's peak is larger",
         {entry(5, Verdict::RideThrough, 8200), entry(5.4, Verdict::Restarted, 18900)}, "restarted", 0, 1,
         "18900.0 #2", "0.000 #1"},
        {"the first event's peak is larger",
         {entry(5, Verdict::RideThrough, 18900), entry(5.4, Verdict::RideThrough, 8200)}, "ride-through", 0, 0,
         "18900.0 #1", "0.000 #1"},
        {"the entries out of start order",
         {entry(5.4, Verdict::RideThrough, 18900), entry(5, Verdict::Stopped, 8200)}, "stopped", 1, 0,
         "18900.0 #2", "0.000 #1"},
        {"three events, the third's peak",
         {entry(5, Verdict::RideThrough, 1000), entry(5.3, Verdict::RideThrough, 2000),
          entry(5.6, Verdict::RideThrough, 3000)},
         "ride-through", 0, 2, "3000.0 #3", "0.000 #1"},
        {"one event", {entry(5, Verdict::RideThrough, 8200)}, "ride-through", 0, 0, "8200.0", "0.000"},
    };
    const size_t peak = columnOf(model, "stator_peak_A"), v = columnOf(model, "V_res_pu");
    for (Case& c : cases) {
        report.rideThrough = c.entries;
        const simhost::CaseOutcome o = simhost::outcomeOf(model, report);
        EXPECT_STREQ(simhost::kCaseResultTokens.words(o.result), c.result) << c.what;
        EXPECT_EQ(o.figuresFrom, c.figuresFrom) << c.what;
        ASSERT_EQ(o.figures.size(), simhost::rideThroughColumns(model).size()) << c.what;
        ASSERT_EQ(o.cellsFrom.size(), o.figures.size()) << c.what;
        EXPECT_EQ(o.figures[peak], c.peakCell) << c.what;
        EXPECT_EQ(o.cellsFrom[peak], c.peakFrom) << c.what;
        // The voltage cell: "0.000" from 0.5 - t0 / 10 to three decimals is of the earliest.
        const double earliest = c.entries[static_cast<size_t>(c.figuresFrom)].vResidualPu;
        EXPECT_EQ(o.figures[v].substr(0, 5), simhost::formatF(earliest, 3)) << c.what;
        EXPECT_EQ(o.cellsFrom[v], c.figuresFrom) << c.what;
        if (c.entries.size() > 1) {
            EXPECT_NE(o.figures[v].find(" #1"), std::string::npos) << c.what << ": " << o.figures[v];
            EXPECT_NE(o.note.find(std::to_string(c.entries.size()) + " events (a cell's #N: of event N;"),
                      std::string::npos)
                << o.note;
            EXPECT_NE(o.note.find(" #1 dip 5 s "), std::string::npos) << o.note;
        } else {
            EXPECT_EQ(o.figures[v], simhost::formatF(earliest, 3)) << c.what;
            EXPECT_EQ(o.note.find('#'), std::string::npos) << o.note;
        }
        // A cell without a figure is of no event.
        for (size_t k = 0; k < o.figures.size(); ++k)
            if (o.figures[k] == "-") {
                EXPECT_EQ(o.cellsFrom[k], -1) << c.what << " column " << k;
            }
    }
}

// A case's result on the wire is a token of one table (the table shows its
// words), and the study's JSON reads back to the same rows; a result that is
// none of the tokens (its words too), a damaged report in a row, or a JSON of
// another format version, is refused with its path.
TEST_F(StudyRow, TheResultIsATokenOfOneTableAndReadsBack) {
    using simhost::CaseResult;
    struct Case {
        const char* token;
        const char* words;  // in the table
        CaseResult result;
        int status;  // of --case K
        std::function<void(simhost::RunReport&)> make;
    } cases[] = {
        {"ride_through", "ride-through", CaseResult::RideThrough, 0,
         [](auto& r) { r.rideThrough = {entry(5, Verdict::RideThrough, 8200)}; }},
        {"incomplete", "incomplete", CaseResult::Incomplete, 0,
         [](auto& r) { r.rideThrough = {entry(5, Verdict::Incomplete, 8200)}; }},
        {"restarted", "restarted", CaseResult::Restarted, 0,
         [](auto& r) { r.rideThrough = {entry(5, Verdict::Restarted, 8200)}; }},
        {"stopped", "stopped", CaseResult::Stopped, 0,
         [](auto& r) { r.rideThrough = {entry(5, Verdict::RideThrough, 8200), entry(5.4, Verdict::Stopped, 100)}; }},
        {"not_running", "not running", CaseResult::NotRunning, 0,
         [](auto& r) { r.rideThrough = {entry(5, Verdict::NotRunning, 8200)}; }},
        {"not_reached", "not reached", CaseResult::NotReached, 0,
         [](auto& r) { r.rideThrough = {entry(5, Verdict::NotReached, 8200)}; }},
        {"no_event", "no event", CaseResult::NoEvent, 0, [](auto&) {}},
        {"non_finite", "non-finite", CaseResult::NonFinite, 4,
         [](auto& r) {
             r.nonFiniteOutputs = 3;
             r.firstNonFiniteOutput.quantity = "Ia", r.firstNonFiniteOutput.step = 7, r.firstNonFiniteOutput.time = 3.5e-4;
         }},
        {"error", "error", CaseResult::Error, 2, [](auto& r) { r.failure = "the library cannot be loaded"; }},
        {"stopped_by_run_command", "stopped by the run command", CaseResult::StoppedByRunCommand, 0,
         [](auto& r) { r.rideThrough = {entry(5, Verdict::StoppedByRunCommand, 8200)}; }},
        // A counted trip-class fault in the window of the worst event is in the result.
        {"ride_through_trip_raised", "ride-through, trip-class fault raised", CaseResult::RideThroughTrip, 0,
         [](auto& r) { tripIn(r, {entry(5, Verdict::RideThrough, 8200)}, 0); }},
        {"incomplete_trip_raised", "incomplete, trip-class fault raised", CaseResult::IncompleteTrip, 0,
         [](auto& r) { tripIn(r, {entry(5, Verdict::Incomplete, 8200)}, 0); }},
        {"stopped_by_run_command_trip_raised", "stopped by the run command, trip-class fault raised",
         CaseResult::StoppedByRunCommandTrip, 0,
         [](auto& r) { tripIn(r, {entry(5, Verdict::StoppedByRunCommand, 8200)}, 0); }},
        {"restarted_trip_raised", "restarted, trip-class fault raised", CaseResult::RestartedTrip, 0,
         [](auto& r) { tripIn(r, {entry(5, Verdict::Restarted, 8200)}, 0); }},
        {"stopped_trip_raised", "stopped, trip-class fault raised", CaseResult::StoppedTrip, 0,
         [](auto& r) { tripIn(r, {entry(5, Verdict::RideThrough, 8200), entry(5.4, Verdict::Stopped, 100)}, 1); }},
        {"not_running_trip_raised", "not running, trip-class fault raised", CaseResult::NotRunningTrip, 0,
         [](auto& r) { tripIn(r, {entry(5, Verdict::NotRunning, 8200)}, 0); }},
    };
    ASSERT_EQ(simhost::kCaseResultTokens.size(), std::size(cases));
    std::vector<std::string> names;
    std::vector<simhost::CaseOutcome> outcomes;
    for (const Case& c : cases) {
        EXPECT_STREQ(simhost::kCaseResultTokens.token(c.result), c.token);
        EXPECT_STREQ(simhost::kCaseResultTokens.words(c.result), c.words);
        simhost::RunReport r = report;
        r.rideThroughMeasured = true;
        c.make(r);
        outcomes.push_back(simhost::outcomeOf(model, r));
        names.push_back(std::string("case ") + c.token);
        EXPECT_EQ(outcomes.back().result, c.result) << c.token;
        EXPECT_EQ(simhost::caseStatus(outcomes.back()), c.status) << c.token;
    }
    const std::string text = simhost::studyJson(model, names, outcomes);
    nlohmann::json j = nlohmann::json::parse(text);
    ASSERT_EQ(j["cases"].size(), std::size(cases));
    EXPECT_EQ(j["format_version"], simhost::kReportFormatVersion);
    const simhost::StudyTable table = simhost::tableOf(model, names);
    std::vector<std::string> namesBack;
    std::vector<simhost::CaseOutcome> back;
    std::string error;
    ASSERT_TRUE(simhost::readStudyJson(model, text, namesBack, back, error)) << error;
    ASSERT_EQ(back.size(), std::size(cases));
    ASSERT_EQ(namesBack.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(j["cases"][k]["result"], cases[k].token);
        EXPECT_EQ(namesBack[k], names[k]);
        EXPECT_EQ(back[k].result, cases[k].result) << cases[k].token;
        EXPECT_EQ(back[k].note, outcomes[k].note) << cases[k].token;
        // The printed row is the one of the outcome, its result in words.
        const std::string row = simhost::tableRow(table, names[k], back[k]);
        EXPECT_EQ(row, simhost::tableRow(table, names[k], outcomes[k]));
        EXPECT_NE(row.find(std::string(" ") + cases[k].words + " "), std::string::npos) << row;
    }
    struct Damage {
        const char* what;
        std::function<void(nlohmann::json&)> damage;
        std::string path;
    } damages[] = {
        {"a result that is no token", [](auto& d) { d["cases"][1]["result"] = "ride through"; },
         "cases[1].result is not one of its tokens: ride through"},
        {"a verdict's name in another case", [](auto& d) { d["cases"][6]["result"] = "Stopped"; },
         "cases[6].result is not one of its tokens: Stopped"},
        {"a result in its words", [](auto& d) { d["cases"][6]["result"] = "no event"; },
         "cases[6].result is not one of its tokens: no event"},
        {"a result not a string", [](auto& d) { d["cases"][0]["result"] = 0; }, "cases[0].result is not a string"},
        {"a damaged verdict in a row's report",
         [](auto& d) { d["cases"][2]["report"]["ride_through"][0]["verdict"] = "restart"; },
         "cases[2].report.ride_through[0].verdict is not one of its tokens: restart"},
        {"a study of another format version", [](auto& d) { d["format_version"] = 1; },
         "format_version is 1: this simhost reads version " + std::to_string(simhost::kReportFormatVersion) + " only"},
        {"a study without its format version", [](auto& d) { d.erase("format_version"); },
         "format_version is missing"},
        {"a row's report of another format version",
         [](auto& d) { d["cases"][3]["report"]["format_version"] = simhost::kReportFormatVersion + 1; },
         "cases[3].report.format_version is " + std::to_string(simhost::kReportFormatVersion + 1) +
             ": this simhost reads version " + std::to_string(simhost::kReportFormatVersion) + " only"},
    };
    for (const Damage& d : damages) {
        nlohmann::json damaged = j;
        d.damage(damaged);
        std::vector<std::string> n = {"kept"};
        std::vector<simhost::CaseOutcome> o(1);
        EXPECT_FALSE(simhost::readStudyJson(model, damaged.dump(), n, o, error)) << d.what;
        EXPECT_NE(error.find(d.path), std::string::npos) << d.what << ": " << error;
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0], "kept") << d.what;  // nothing read where a row is refused
    }
}

// Rows of trips: the row's result is the whole verdict of its worst event, a
// counted trip-class fault raised in that event's window included (of one
// verdict, the event with a trip is the worse), in the table, in the list of
// events of the notes and in the JSON; the result column is as wide as the
// result it shows, the figures under their heads.
TEST_F(StudyRow, TheResultIsTheWorstEventsWholeVerdictTripsIncluded) {
    struct Case {
        const char* what;
        std::vector<RideThroughEntry> entries;
        long tripped;  // the entry with a trip raised in its window (-1: none)
        const char* result;
        const char* token;
        const char* listed;  // in the notes' list of events ("" for one event)
        std::vector<long> tripsIn = {};  // the other events named for the trips
    } cases[] = {
        {"one event that ran through a trip", {entry(5, Verdict::RideThrough, 1)}, 0,
         "ride-through, trip-class fault raised", "ride_through_trip_raised", ""},
        {"the first of two with a trip", {entry(5, Verdict::RideThrough, 1), entry(5.4, Verdict::RideThrough, 1)}, 0,
         "ride-through, trip-class fault raised", "ride_through_trip_raised",
         " #1 dip 5 s ride-through, trip-class fault raised; #2 dip 5.4 s ride-through"},
        {"the second of two with a trip", {entry(5, Verdict::RideThrough, 1), entry(5.4, Verdict::RideThrough, 1)}, 1,
         "ride-through, trip-class fault raised", "ride_through_trip_raised",
         " #1 dip 5 s ride-through; #2 dip 5.4 s ride-through, trip-class fault raised"},
        // The trip is another event's, and named so (it had read "stopped, trip-class fault raised").
        {"a worse verdict, a trip in another event", {entry(5, Verdict::Stopped, 1), entry(5.4, Verdict::RideThrough, 1)},
         1, "stopped; trip-class fault raised in #2", "stopped",
         " #1 dip 5 s stopped; #2 dip 5.4 s ride-through, trip-class fault raised", {2}},
        // The first event stopped the converter, the second found it not running.
        {"a restart, then not running",
         {entry(8, Verdict::Restarted, 1), entry(9, Verdict::NotRunning, 1), entry(9.5, Verdict::RideThrough, 1)}, -1,
         "restarted", "restarted", " #1 dip 8 s restarted; #2 dip 9 s not running; #3 dip 9.5 s ride-through"},
        {"a restart with a trip, then not running",
         {entry(8, Verdict::Restarted, 1), entry(9, Verdict::NotRunning, 1), entry(9.5, Verdict::RideThrough, 1)}, 0,
         "restarted, trip-class fault raised", "restarted_trip_raised",
         " #1 dip 8 s restarted, trip-class fault raised; #2 dip 9 s not running; #3 dip 9.5 s ride-through"},
        {"not running at any", {entry(5, Verdict::NotRunning, 1), entry(5.4, Verdict::NotRunning, 1)}, -1,
         "not running", "not_running", " #1 dip 5 s not running; #2 dip 5.4 s not running"},
        {"two restarts, the second with one", {entry(5, Verdict::Restarted, 1), entry(5.4, Verdict::Restarted, 1)}, 1,
         "restarted, trip-class fault raised", "restarted_trip_raised",
         " #1 dip 5 s restarted; #2 dip 5.4 s restarted, trip-class fault raised"},
        {"no trip", {entry(5, Verdict::RideThrough, 1)}, -1, "ride-through", "ride_through", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tripped >= 0) tripIn(report, c.entries, static_cast<size_t>(c.tripped));
        else report.rideThrough = c.entries, report.faults.clear();
        const simhost::CaseOutcome o = simhost::outcomeOf(model, report);
        EXPECT_EQ(simhost::resultWords(o), c.result);
        EXPECT_EQ(o.tripsIn, c.tripsIn);
        EXPECT_NE(o.note.find(c.listed), std::string::npos) << o.note;
        const nlohmann::json j = nlohmann::json::parse(simhost::studyJson(model, {"c"}, {o}));
        ASSERT_EQ(j["cases"].size(), 1u);
        EXPECT_EQ(j["cases"][0]["result"], c.token);
        EXPECT_EQ(j["cases"][0]["trips_in"], nlohmann::json(c.tripsIn));
        std::vector<std::string> names;
        std::vector<simhost::CaseOutcome> back;
        std::string error;
        ASSERT_TRUE(simhost::readStudyJson(model, simhost::studyJson(model, {"c"}, {o}), names, back, error)) << error;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].tripsIn, c.tripsIn);
        simhost::StudyTable table = simhost::tableOf(model, {"c"});
        simhost::fitResult(table, o);
        const std::string head = simhost::tableHeader(table), row = simhost::tableRow(table, "c", o);
        EXPECT_NE(row.find(std::string(" ") + c.result + "  "), std::string::npos) << row;
        // The first figure ends where its head does.
        const size_t headEnd = head.find("V_res_pu") + std::string("V_res_pu").size();
        ASSERT_FALSE(o.figures.empty());
        const std::string& first = o.figures[0];
        ASSERT_LT(headEnd, row.size()) << row;
        ASSERT_GE(headEnd, first.size());
        EXPECT_EQ(row.substr(headEnd - first.size(), first.size() + 1), first + " ") << head << "\n" << row;
    }
}

// An entry of an event not reached (before the restored start, or after the
// run's end): no figure, no peak.
RideThroughEntry notReached(double t0) {
    RideThroughEntry e = entry(t0, Verdict::NotReached, NAN);
    e.verdict.cut = simhost::RunCut::RestoredStart;
    e.vPrePu = e.vResidualPu = e.iqPu = NAN;
    e.pReferenceFrom = e.pReferenceTo = NAN;
    e.peaks.clear();
    return e;
}

// Rows of not-reached cases: "not reached" is no judgement of the converter's,
// so the row's result is the worst of the events reached and its cells come
// from the earliest reached (its number in the list of events); the events
// not reached are named in the notes; a case whose every event was not reached
// says so, with no figure in any cell.
TEST_F(StudyRow, EventsNotReachedCarryNoJudgement) {
    struct Case {
        const char* what;
        std::vector<RideThroughEntry> entries;
        const char* result;
        long figuresFrom;  // the entry the figures are of (-1: none)
        const char* listed;
    } cases[] = {
        {"the first not reached", {notReached(5), entry(6, Verdict::RideThrough, 900)}, "ride-through", 1,
         "2 events (a cell's #N: of event N; figures of #2, peaks the case's largest): #1 dip 5 s not reached; "
         "#2 dip 6 s ride-through"},
        {"the last not reached", {entry(5, Verdict::Restarted, 900), notReached(8)}, "restarted", 0,
         "2 events (a cell's #N: of event N; figures of #1, peaks the case's largest): #1 dip 5 s restarted; "
         "#2 dip 8 s not reached"},
        {"out of start order, a stop among them",
         {entry(7, Verdict::RideThrough, 700), notReached(5), entry(6, Verdict::Stopped, 800)}, "stopped", 2,
         "3 events (a cell's #N: of event N; figures of #2, peaks the case's largest): #1 dip 5 s not reached; "
         "#2 dip 6 s stopped; #3 dip 7 s ride-through"},
        {"none reached", {notReached(5), notReached(6)}, "not reached", -1,
         "2 events (none reached): #1 dip 5 s not reached; #2 dip 6 s not reached"},
        {"the only one not reached", {notReached(5)}, "not reached", -1,
         "not reached: the event began before the restored start"},
    };
    const size_t v = columnOf(model, "V_res_pu"), peak = columnOf(model, "stator_peak_A");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report.rideThrough = c.entries;
        const simhost::CaseOutcome o = simhost::outcomeOf(model, report);
        EXPECT_STREQ(simhost::kCaseResultTokens.words(o.result), c.result);
        EXPECT_EQ(o.figuresFrom, c.figuresFrom);
        ASSERT_EQ(o.figures.size(), simhost::rideThroughColumns(model).size());
        ASSERT_EQ(o.cellsFrom.size(), o.figures.size());
        EXPECT_EQ(o.note.rfind(c.listed, 0), 0u) << o.note;
        if (c.figuresFrom < 0) {
            for (size_t k = 0; k < o.figures.size(); ++k) {
                EXPECT_EQ(o.figures[k], "-") << k;
                EXPECT_EQ(o.cellsFrom[k], -1) << k;
            }
            continue;
        }
        const RideThroughEntry& shown = c.entries[static_cast<size_t>(c.figuresFrom)];
        EXPECT_EQ(o.cellsFrom[v], c.figuresFrom);
        EXPECT_EQ(o.figures[v].rfind(simhost::formatF(shown.vResidualPu, 3) + " #", 0), 0u) << o.figures[v];
        EXPECT_EQ(o.cellsFrom[peak], c.figuresFrom) << "the largest peak of those reached";
        // Each event not reached is named in the notes.
        for (const RideThroughEntry& e : c.entries)
            if (e.verdict.verdict == Verdict::NotReached) {
                EXPECT_NE(o.note.find("dip " + simhost::formatG(e.t0, 4) +
                                      " s: not reached: the event began before the restored start"),
                          std::string::npos)
                    << o.note;
            }
    }
}

// The notes name every fault raised outside every event's window, counted or
// not, alarms too, before the first event and after its window (a run-off's
// safety-chain fault at 7 s was left out), but none raised before the
// converter first ran (its start-up's, which the summary lists) and none of a
// window (the event's own notes say those).
TEST_F(StudyRow, TheNotesNameEveryFaultOutsideEveryWindow) {
    auto fault = [](const char* name, double value, bool trip, simhost::NotCounted notCounted, double raised) {
        simhost::FaultRecord f;
        f.output = "g_FaultNumber", f.name = name, f.value = value, f.trip = trip, f.notCounted = notCounted;
        f.raised = raised;
        return f;
    };
    using N = simhost::NotCounted;
    report.firstRunning = 2.6;
    report.faults = {
        fault("Fault_GridSeqNotInited", 17, true, N::StartUp, 0.00085),          // its start-up's
        fault("Fault_GridAcLineTran", 48, false, N::No, 3.2),                    // an alarm before the event
        fault("Fault_Stator_OverCurrentBTrip", 328, true, N::No, 5.014),         // in the window
        fault("Fault_SafetyChainOpen", 3, true, N::RunCommandOff, 7.0008),       // after it, not counted
        fault("Fault_StatorCurrentRegulatorSatAlarm", 226, false, N::No, 9.76),  // an alarm after it
    };
    report.faults[1].latched = true;  // an indication held until reset, said as in a window's notes
    RideThroughEntry e = entry(5, Verdict::RideThrough, 1);
    e.faults = {2};
    e.verdict.trips = {2};
    report.rideThrough = {e};
    const simhost::CaseOutcome o = simhost::outcomeOf(model, report);
    EXPECT_NE(o.note.find("raised before the event: alarm Fault_GridAcLineTran (48) @3.2 s (held until reset)"),
              std::string::npos)
        << o.note;
    EXPECT_NE(o.note.find("raised later than 1 s after the event: trip-class Fault_SafetyChainOpen (3) @7.001 s (not "
                          "counted: run command off), alarm Fault_StatorCurrentRegulatorSatAlarm (226) @9.76 s"),
              std::string::npos)
        << o.note;
    EXPECT_EQ(o.note.find("Fault_GridSeqNotInited"), std::string::npos) << o.note;
    size_t count = 0;
    for (size_t at = o.note.find("Fault_Stator_OverCurrentBTrip"); at != std::string::npos;
         at = o.note.find("Fault_Stator_OverCurrentBTrip", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << "said once, of its window: " << o.note;
}

// Every row has one cell per figure column and, in the JSON, one cells_from
// entry per column, whatever the case gave: no event, an error, a non-finite
// value. The help lists each model's columns, as its table has them.
TEST_F(StudyRow, EveryRowHasACellPerColumnAndTheHelpListsThem) {
    struct Case {
        const char* what;
        std::function<void(simhost::RunReport&)> make;
    } cases[] = {
        {"no event", [](auto&) {}},
        {"an error", [](auto& r) { r.failure = "the library cannot be loaded"; }},
        {"a non-finite value", [](auto& r) { r.nonFiniteOutputs = 1, r.firstNonFiniteOutput.quantity = "Ia"; }},
        {"an event", [](auto& r) { r.rideThrough = {entry(5, Verdict::RideThrough, 1)}; }},
    };
    const size_t columns = simhost::rideThroughColumns(model).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        simhost::RunReport r = report;
        c.make(r);
        const simhost::CaseOutcome o = simhost::outcomeOf(model, r);
        EXPECT_EQ(o.figures.size(), columns);
        const nlohmann::json j = nlohmann::json::parse(simhost::studyJson(model, {"c"}, {o}));
        ASSERT_EQ(j["cases"].size(), 1u);
        EXPECT_EQ(j["cases"][0]["cells_from"].size(), columns);
    }
    // The help with its line breaks and runs of blanks read as one blank.
    std::string help;
    for (char ch : std::string(simhost::studyHelp())) {
        if (ch == '\n') ch = ' ';
        if (ch != ' ' || help.empty() || help.back() != ' ') help += ch;
    }
    for (const simhost::ModelInfo* m : simhost::allModels()) {
        std::string heads;
        for (const simhost::FigureColumn& c : simhost::rideThroughColumns(*m)) heads += (heads.empty() ? "" : ", ") + c.head;
        EXPECT_NE(help.find(" " + m->name + ": " + heads + " "), std::string::npos) << m->name << ": " << heads;
    }
}

// A stop inside the windows of two events (of three) is said once, at the
// first, naming the other; a stop of one window is said with it alone.
TEST_F(StudyRow, AStopSharedByWindowsIsSaidOnce) {
    simhost::ConverterStop shared, own;
    shared.at = 5.58, shared.state = "seq_Status SEQ_GEN_STOPPING (6)", shared.runningAgain = 7.76;
    own.at = 8.5, own.state = "seq_Status SEQ_FAULT (9)";
    report.stops = {shared, own};
    std::vector<RideThroughEntry> entries = {entry(5, Verdict::Restarted, 1), entry(5.4, Verdict::Restarted, 1),
                                             entry(8, Verdict::Stopped, 1)};
    entries[0].verdict.stops = {0};
    entries[1].verdict.stops = {0};
    entries[2].verdict.stops = {1};
    report.rideThrough = entries;
    const simhost::CaseOutcome o = simhost::outcomeOf(model, report);
    const std::string sharedText = simhost::stopText(shared, report.faults, 10, 4), ownText = simhost::stopText(own, report.faults, 10, 4);
    size_t count = 0;
    for (size_t at = o.note.find(sharedText); at != std::string::npos; at = o.note.find(sharedText, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << o.note;
    EXPECT_NE(o.note.find("#1 dip 5 s: " + sharedText + " (also inside the window of #2)"), std::string::npos) << o.note;
    EXPECT_NE(o.note.find("#3 dip 8 s: " + ownText), std::string::npos) << o.note;
    EXPECT_EQ(o.note.find(ownText + " (also"), std::string::npos) << o.note;
}

// Before-values that the entry marks as over a stretch the summary judges
// not steady are marked in the row, with the stretch; unmarked ones are not.
TEST_F(StudyRow, BeforeValuesOfASpanTheSummaryJudgesNotSteadyAreMarked) {
    for (const bool notSteady : {true, false}) {
        RideThroughEntry e = entry(5, Verdict::RideThrough, 1);
        e.beforeNotSteady = notSteady;
        if (notSteady) e.notSteadyFrom = 4.2, e.notSteadyTo = 4.5;
        report.rideThrough = {e};
        const simhost::CaseOutcome o = simhost::outcomeOf(model, report);
        const bool marked =
            o.note.find("before-values over 4 s .. 5 s, which the summary judges not steady (4.2 s .. 4.5 s)") !=
            std::string::npos;
        EXPECT_EQ(marked, notSteady) << o.note;
    }
}

std::string file(const std::string& name, const std::string& text) {
    const std::string path = testsupport::scratchFile(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// `study` run whole with --json: its result, and its JSON (discarded where
// it is none).
nlohmann::json studyJsonOf(const std::string& study, const std::string& name, testsupport::SimhostResult& r) {
    const std::string json = testsupport::scratchFile(name + ".json");
    testsupport::SimhostCall call;
    call.args = {"study", study, "--json", json};
    call.timeout = false;
    r = testsupport::runSimhost(call);
    return nlohmann::json::parse(testsupport::readWholeFile(json), nullptr, false);
}

// The DFIG network through a 0.6 pu dip and, 0.4 s later, a 0 pu dip: the
// row's stator peak is the second dip's, larger than the first's, and says
// so; its voltage is the first's; the JSON names the entry of each cell.
TEST(StudyRowOfARun, TwoDipsShowTheLargerPeakOfTheSecond) {
    const std::string study =
        file("two_dips.study", "model quellmark\nbase " + std::string(EMT_SOURCE_DIR) +
                                   "/simhost/studies/ride_through_base.scn\n"
                                   "case two: duration 6.8; grid dip 5 0.2 0.6; grid dip 5.4 0.15 0\n");
    testsupport::SimhostResult r;
    const nlohmann::json j = studyJsonOf(study, "two_dips", r);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j["cases"].size(), 1u);
    const nlohmann::json& row = j["cases"][0];
    const nlohmann::json& rt = row["report"]["ride_through"];
    ASSERT_EQ(rt.size(), 2u);
    ASSERT_GE(rt[0]["peaks"].size(), 1u);
    ASSERT_GE(rt[1]["peaks"].size(), 1u);
    ASSERT_EQ(rt[0]["peaks"][0]["name"], "stator current");
    const double first = rt[0]["peaks"][0]["value"], second = rt[1]["peaks"][0]["value"];
    ASSERT_GT(second, first) << "the fixture: the 0 pu dip drives the larger stator current";
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    const size_t peak = columnOf(model, "stator_peak_A"), v = columnOf(model, "V_res_pu");
    ASSERT_EQ(row["cells_from"].size(), simhost::rideThroughColumns(model).size());
    EXPECT_EQ(row["cells_from"][peak], 1);
    EXPECT_EQ(row["cells_from"][v], 0);
    EXPECT_EQ(row["figures_from"], 0);
    std::string line;
    for (size_t at = r.out.find("\ntwo "); at != std::string::npos;) {
        line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
        break;
    }
    EXPECT_NE(line.find(simhost::formatF(second, 1) + " #2"), std::string::npos) << line;
    EXPECT_EQ(line.find(simhost::formatF(first, 1)), std::string::npos) << line;
    EXPECT_NE(line.find(" #1 dip 5 s "), std::string::npos) << line;
    EXPECT_NE(line.find(" #2 dip 5.4 s "), std::string::npos) << line;
}

// The default Quellmark network without its grid events, through a 25 degree
// jump at 5 s: stator over-current trips at 5.014 and 5.022 s, the converter
// running on. The row and the JSON result say so, as the summary does.
TEST(StudyRowOfARun, AJumpThatRaisedATripSaysSoInItsRow) {
    const std::string base = file("no_events.scn", testsupport::variant("quellmark", {}, ""));
    const std::string study = file("jump25.study", "model quellmark\nbase " + base + "\ncase jump_25: grid jump 5 25\n");
    testsupport::SimhostResult r;
    const nlohmann::json j = studyJsonOf(study, "jump25", r);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j["cases"].size(), 1u);
    const nlohmann::json& row = j["cases"][0];
    EXPECT_EQ(row["result"], "ride_through_trip_raised");
    const nlohmann::json& rt = row["report"]["ride_through"];
    ASSERT_EQ(rt.size(), 1u);
    EXPECT_EQ(rt[0]["verdict"], "ride_through");
    ASSERT_EQ(rt[0]["trips_in_window"].size(), 2u);
    const size_t line = r.out.find("\njump_25 ");
    ASSERT_NE(line, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(line + 1).find("jump_25                   ride-through, trip-class fault raised   "), 0u)
        << r.out;
}

}  // namespace
