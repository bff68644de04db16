// Study sets: a list of cases, each a base scenario with a few more lines
// (grid events, settings), run each in its own process (a Quellmark
// instance's parameter block is process-wide, so two runs must not share a
// process), N at a time, with one table of results. The study file and the
// table's columns are described once, in `simhost help study` (studyHelp()).
//
// The parts: the study-file reader (StudyFile.cpp), the cases and their
// processes (StudyCases.cpp), the table and the study's JSON (report/StudyTable.cpp)
// and the command (Study.cpp). A case's process gets its case as JSON on
// standard input and writes its run report on standard output as the JSON
// `simhost run --json` writes (ReportJson.h); the study reads it back into
// the same record and renders its row from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace simhost {

struct CommandLine;

// The most cases one study may have (its vary lists multiply).
constexpr size_t kMaxStudyCases = 100000;

struct StudyCase {
    std::string name;
    std::vector<std::string> lines;  // scenario lines the case adds to the base
    int line = 0;                    // the study file's line it comes from
};

struct StudySet {
    std::string path;         // the study file, as given
    std::string model;
    std::string baseText;     // scenario text of the base
    std::string baseOrigin;   // where that text comes from, for messages (a file, or the model's default)
    std::string basePath;     // the base file, or empty for the model's default scenario
    std::string restorePath;  // snapshot every case starts from, or empty
    // SHA-256 of the restore snapshot and of the library when the study
    // started: a case that finds other contents refuses to run ("": unchecked).
    std::string restoreDigest, libraryDigest;
    std::vector<StudyCase> cases;
};

// Reads a study file; false with a one-line error naming the file and the line.
bool readStudy(const std::string& path, StudySet& out, std::string& error);

// The text of `simhost help study` and `simhost study --help`.
const char* studyHelp();

// `simhost study FILE [options]`; returns the exit status.
int studyMain(const CommandLine& cl);

}  // namespace simhost
