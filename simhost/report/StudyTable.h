// A study's table and JSON: what a case gives them, its row, and the header.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/report/RunReport.h>

namespace simhost {

// What a case gives the table and the JSON.
struct CaseOutcome {
    std::string result = "error";      // a verdict, "no event", "non-finite", "error"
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

}  // namespace simhost
