// What the parts of a study share (Study.h): a case's composition and run
// (its outcome for the table, and the table: report/StudyTable.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/RunOptions.h>
#include <simhost/report/RunReport.h>
#include <simhost/report/StudyTable.h>
#include <simhost/Scenario.h>
#include <simhost/study/Study.h>

namespace simhost {

// ---- the cases (StudyCases.cpp) ----

// The base scenario of the study; false with an error naming its file and line.
bool parseBase(const StudySet& set, Scenario& base, std::string& error);
// The scenario of case k: the base with the case's lines; false with an
// error naming the file and line the user wrote.
bool composeCase(const StudySet& set, size_t k, Scenario& scenario, std::string& error);

// Runs case k (0-based) in this process with the options `asked` (the
// library, and for a case looked at alone, --case K, its outputs but the
// JSON, which the study writes) and their open `outputs`; the report says why
// where it did not run (report.failure). The model's console text is in
// report.console; anything else written to standard output goes to standard error.
RunReport runCase(const StudySet& set, size_t k, const RunOptions& asked, const RunOutputs& outputs = {});

// A case's process: the case on standard input, its report (JSON) on
// standard output; returns its exit status.
int caseProcessMain(const std::string& libraryPath);

// Each case in its own process, `jobs` at a time, each ended after `timeout`
// s (0: no limit); the reports in case order (a process that wrote none gives
// a report whose failure says how it ended). `cut`: the signal that ended the
// study's cases (none start after it), else 0.
std::vector<RunReport> runCaseProcesses(const StudySet& set, const std::string& libraryPath, size_t jobs,
                                        double timeout, int& cut);

}  // namespace simhost
