// A study's table and JSON: what a case gives them, its row, and the header.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/report/RunReport.h>

namespace simhost {

// A case's result: the worst verdict of its events (Verdict's values, in its
// order), or none of the case's events, a non-finite value, a case not run.
enum class CaseResult { RideThrough, Incomplete, Restarted, Stopped, NotRunning, NotReached, NoEvent, NonFinite, Error };
// Its tokens and words: the verdicts' rows, then no event, non-finite and
// error. The table shows the words; the JSON writes the token and its reader
// refuses any other.
inline constexpr auto kCaseResultTokens = [] {
    constexpr std::size_t verdicts = kVerdictTokens.size();
    TokenSet<TokenRow<CaseResult>, verdicts + 3> s{};
    for (const TokenRow<Verdict>& v : kVerdictTokens)
        s.rows[std::size_t(v.value)] = {CaseResult(std::size_t(v.value)), v.token, v.words};
    s.rows[verdicts] = {CaseResult::NoEvent, "no_event", "no event"};
    s.rows[verdicts + 1] = {CaseResult::NonFinite, "non_finite", "non-finite"};
    s.rows[verdicts + 2] = {CaseResult::Error, "error", "error"};
    return s;
}();
static_assert(std::size_t(CaseResult::NoEvent) == kVerdictTokens.size(), "the verdicts come first, in their order");
static_assert(completeTokenSet(kCaseResultTokens));
CaseResult caseResultOf(Verdict v);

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
    std::vector<std::string> heads;  // figure columns
    std::vector<size_t> widths;
};
// The table of a model's study with cases of these names.
StudyTable tableOf(const ModelInfo& model, const std::vector<std::string>& names);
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
