// A study's table and JSON: what a case gives them, its row, and the header.
#pragma once

#include <array>
#include <cstddef>
#include <string>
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

namespace caseResultDetail {
inline constexpr std::size_t kVerdicts = kVerdictTokens.size();
inline constexpr std::size_t kWithTrip = kVerdicts - 1;  // every verdict but not reached
// A verdict's token and words with the trip's after them.
struct TripText {
    char token[64]{};
    char words[96]{};
};
constexpr void append(char* to, std::size_t size, const char* a, const char* b) {
    std::size_t n = 0;
    for (const char* p : {a, b})
        for (; *p && n + 1 < size; ++p) to[n++] = *p;
    to[n] = 0;
}
inline constexpr auto kTripTexts = [] {
    std::array<TripText, kWithTrip> t{};
    for (std::size_t i = 0; i < kWithTrip; ++i) {
        const TokenRow<Verdict>& v = kVerdictTokens.rows[i];
        append(t[i].token, sizeof t[i].token, v.token, kTripRaisedToken);
        append(t[i].words, sizeof t[i].words, v.words, kTripRaisedWords);
    }
    return t;
}();
}  // namespace caseResultDetail

// Its tokens and words: the verdicts' rows, those with a trip raised, then no
// event, non-finite and error. The table shows the words; the JSON writes the
// token and its reader refuses any other.
inline constexpr auto kCaseResultTokens = [] {
    using namespace caseResultDetail;
    TokenSet<TokenRow<CaseResult>, kVerdicts + kWithTrip + 3> s{};
    for (const TokenRow<Verdict>& v : kVerdictTokens)
        s.rows[std::size_t(v.value)] = {CaseResult(std::size_t(v.value)), v.token, v.words};
    for (std::size_t i = 0; i < kWithTrip; ++i)
        s.rows[kVerdicts + i] = {CaseResult(kVerdicts + i), kTripTexts[i].token, kTripTexts[i].words};
    constexpr std::size_t rest = kVerdicts + kWithTrip;
    s.rows[rest] = {CaseResult::NoEvent, "no_event", "no event"};
    s.rows[rest + 1] = {CaseResult::NonFinite, "non_finite", "non-finite"};
    s.rows[rest + 2] = {CaseResult::Error, "error", "error"};
    return s;
}();
static_assert(std::size_t(Verdict::NotReached) + 1 == kVerdictTokens.size(), "not reached, with no trip, is the last");
static_assert(std::size_t(CaseResult::RideThroughTrip) == kVerdictTokens.size() &&
                  std::size_t(CaseResult::NoEvent) == 2 * kVerdictTokens.size() - 1,
              "the verdicts come first, in their order, then each but not reached with a trip");
static_assert(completeTokenSet(kCaseResultTokens));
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
    RunReport report;
};
CaseOutcome outcomeOf(const ModelInfo& model, RunReport report);
// 0 ran, 2 did not run, 4 non-finite: the exit status of --case K.
int caseStatus(const CaseOutcome& o);

struct StudyTable {
    size_t nameWidth = 25;
    size_t resultWidth = 12;  // "ride-through", "not reached"; wider for the results its rows show (fitResult)
    std::vector<std::string> heads;  // figure columns
    std::vector<size_t> widths;
};
// The table of a model's study with cases of these names.
StudyTable tableOf(const ModelInfo& model, const std::vector<std::string>& names);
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
