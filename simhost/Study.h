// Study sets: a list of cases, each a base scenario with a few more lines
// (grid events, settings), run each in its own process (a Quellmark
// instance's parameter block is process-wide, so two runs must not share a
// process), N at a time, with one table of results. The study file and the
// table's columns are described once, in `simhost help study` (studyHelp()).
//
// A case's process (`simhost study FILE --case K --row --case-on-stdin`) gets
// its case, composed, on standard input, so that it does not read the study
// again, and writes its outcome (the row's cells, the ride-through entries in
// JSON, the model's console text) on standard output; the base scenario, the
// restore file and the cases' grid events against the snapshot's time are
// checked before any case runs.
#pragma once

#include <string>
#include <vector>

namespace simhost {

struct StudyCase {
    std::string name;
    std::vector<std::string> lines;  // scenario lines the case adds to the base
};

struct StudySet {
    std::string model;
    std::string baseText;     // scenario text of the base
    std::string restorePath;  // snapshot every case starts from, or empty
    std::vector<StudyCase> cases;
};

// Reads a study file; false with a one-line error naming the line.
bool readStudy(const std::string& path, StudySet& out, std::string& error);

// The text of `simhost help study` and `simhost study --help`.
const char* studyHelp();

// `simhost study FILE [-j N] [--case K] [--json OUT] [--lib PATH]`; returns the exit status.
int studyMain(const std::vector<std::string>& args);

}  // namespace simhost
