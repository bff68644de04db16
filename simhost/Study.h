// Study sets: a list of cases, each a base scenario with a few more lines
// (grid events, settings), run each in its own process (a Quellmark
// instance's parameter block is process-wide, so two runs must not share a
// process), N at a time, with one table of results.
//
// Study file, one statement per line, '#' starts a comment:
//   model quellmark                 the model (first statement)
//   base ride_base.scn              scenario every case extends (default: the model's own);
//                                   relative paths are taken from the study file's folder
//   restore steady.snap             every case starts from this snapshot (optional)
//   vary depth 0.05 0.2 0.5 0.9     values of {depth} in case lines
//   case dip_{depth}: grid dip 5 0.15 {depth}
//                                   one case per combination of the variables the line
//                                   uses; ';' separates scenario lines
// A case's process (`simhost study FILE --case K --row --case-on-stdin`) gets
// its case, composed, on standard input, so that it does not read the study
// again; the base scenario and the restore file are checked before any case
// runs. Per case the table gives: ride-through or trip (with the first trip
// fault), peak stator, rotor and line currents and the DC-link peak from the
// first event of the case on, and the time from the end of the case's events
// until the DC link is back within 5 % and the bus power within 5 % of the
// rated power of their values before the events, and stays there; the network
// names these quantities in the descriptions of its probes and parameters.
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

// `simhost study FILE [-j N] [--case K] [--lib PATH]`; returns the exit status.
int studyMain(const std::vector<std::string>& args);

}  // namespace simhost
