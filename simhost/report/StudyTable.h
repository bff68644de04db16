// A study's table and JSON: what a case gives them, its row, and the header.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/report/RunReport.h>

namespace simhost {

// A case's result: the whole verdict of its worst event (Verdict's values, in
// its order, then each but NotReached with a counted trip-class fault raised
// in the event's window), or none of the case's events, a non-finite value, a
// case not run.
enum class CaseResult {
    RideThrough, Incomplete, StoppedByRunCommand, Restarted, Stopped, NotRunning, NotReached,
    RideThroughTrip, IncompleteTrip, StoppedByRunCommandTrip, RestartedTrip, StoppedTrip, NotRunningTrip,
    NoEvent, NonFinite, Error
};

// Its tokens and words: the verdicts' rows, those with a trip raised (the
// verdict's token and words with kTripRaisedToken and kTripRaisedWords after
// them, checked below), then no event, non-finite and error. The table shows
// the words; the JSON writes the token and its reader refuses any other.
inline constexpr auto kCaseResultTokens = [] {
    using C = CaseResult;
    constexpr std::size_t verdicts = kVerdictTokens.size();
    TokenSet<TokenRow<C>, 2 * verdicts + 2> s{};
    for (const TokenRow<Verdict>& v : kVerdictTokens) s.rows[std::size_t(v.value)] = {C(std::size_t(v.value)), v.token, v.words};
    const TokenRow<C> rest[] = {
        {C::RideThroughTrip, "ride_through_trip_raised", "ride-through, trip-class fault raised"},
        {C::IncompleteTrip, "incomplete_trip_raised", "incomplete, trip-class fault raised"},
        {C::StoppedByRunCommandTrip, "stopped_by_run_command_trip_raised",
         "stopped by the run command, trip-class fault raised"},
        {C::RestartedTrip, "restarted_trip_raised", "restarted, trip-class fault raised"},
        {C::StoppedTrip, "stopped_trip_raised", "stopped, trip-class fault raised"},
        {C::NotRunningTrip, "not_running_trip_raised", "not running, trip-class fault raised"},
        {C::NoEvent, "no_event", "no event"},
        {C::NonFinite, "non_finite", "non-finite"},
        {C::Error, "error", "error"},
    };
    for (std::size_t i = 0; i < std::size(rest); ++i) s.rows[verdicts + i] = rest[i];
    return s;
}();
static_assert(std::size_t(Verdict::NotReached) + 1 == kVerdictTokens.size(), "not reached, with no trip, is the last");
static_assert(std::size_t(CaseResult::RideThroughTrip) == kVerdictTokens.size() &&
                  std::size_t(CaseResult::NoEvent) == 2 * kVerdictTokens.size() - 1,
              "the verdicts come first, in their order, then each but not reached with a trip");
static_assert(completeTokenSet(kCaseResultTokens));
// Each row with a trip is its verdict's, with the trip's token and words after them.
static_assert([] {
    for (std::size_t i = 0; i + 1 < kVerdictTokens.size(); ++i) {
        const TokenRow<Verdict>& v = kVerdictTokens.rows[i];
        const TokenRow<CaseResult>& t = kCaseResultTokens.rows[kVerdictTokens.size() + i];
        const std::string_view token = t.token, words = t.words;
        if (token != std::string(v.token) + kTripRaisedToken || words != std::string(v.words) + kTripRaisedWords)
            return false;
    }
    return true;
}());
// The result of a verdict, with a counted trip-class fault raised in its window or not.
CaseResult caseResultOf(Verdict v, bool tripRaised);

// What a case gives the table and the JSON.
struct CaseOutcome {
    CaseResult result = CaseResult::Error;
    std::vector<std::string> figures;  // per figure column of the table
    long figuresFrom = -1;             // the entry of report.rideThrough they are of (-1: none)
    // Per figure column, the entry its cell is of: figuresFrom's, but in a
    // peak's column the entry of the case's largest peak (-1: no figure).
    std::vector<long> cellsFrom;
    std::string note;                  // the table's last column
    // Where the event whose verdict `result` is had no counted trip-class
    // fault in its window, the other reached events whose windows had one:
    // their numbers in start order (1: the first), as the row's "#N".
    std::vector<long> tripsIn;
    RunReport report;
};
// A row's result for people: its words, and where the trips were another
// event's, "; trip-class fault raised in #1" after them.
std::string resultWords(const CaseOutcome& o);
CaseOutcome outcomeOf(const ModelInfo& model, RunReport report);
// 0 ran, 2 did not run, 4 non-finite: the exit status of --case K.
int caseStatus(const CaseOutcome& o);

struct StudyTable {
    size_t nameWidth = 25;
    size_t resultWidth = 12;  // "ride-through", "not reached"; wider for the results its rows show (fitResult)
    std::vector<std::string> heads;  // figure columns
    std::vector<size_t> widths;
};
// The table of a model's study with cases of these names; `resumed`: its
// cases resume from a snapshot that does not carry all of the model's state,
// and each figure cell has room for the mark of one that state can move.
StudyTable tableOf(const ModelInfo& model, const std::vector<std::string>& names, bool resumed = false);
// The mark after a figure of a resumed case that the state its snapshot does not carry can move.
inline constexpr const char* kHeldStateMark = "*";
// The line under a restore study's table: the snapshot and what its resume
// cannot carry, `caveat`: the held state, and the mark that says so; or none
// of it, as the snapshot was taken with none held: its cases resume bit for
// bit and nothing is marked. "" where the model's snapshot carries all.
std::string resumeLine(const ModelInfo& model, const std::string& snapshot, double time, ResumeCaveat caveat);
// The result column made wide enough for o's result.
void fitResult(StudyTable& t, const CaseOutcome& o);
std::string tableHeader(const StudyTable& t);
std::string tableRow(const StudyTable& t, const std::string& name, const CaseOutcome& o);

// `{"cases": [{"case", "result", "note", "figures_from", "cells_from", "report"}, ...]}`.
std::string studyJson(const ModelInfo& model, const std::vector<std::string>& names,
                      const std::vector<CaseOutcome>& outcomes);
// Back from that text: each case's name, result, note and report, its cells
// made again from its report; false (`error` naming the JSON path) for a text
// that is not such a study's, a result that is none of its tokens among it.
bool readStudyJson(const ModelInfo& model, const std::string& text, std::vector<std::string>& names,
                   std::vector<CaseOutcome>& outcomes, std::string& error);

}  // namespace simhost
