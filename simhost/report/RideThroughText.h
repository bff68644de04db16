// The ride-through entries in words: the summary's section, a stop, the
// study's figure columns, cells and notes, and the definitions that
// `simhost help study` prints, all from the tables (RideThroughTable.h,
// RideThroughEntry.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/report/RideThroughEntry.h>
#include <simhost/report/RunReport.h>

namespace simhost {

// A stop in words, its times to `digits`: "stopped at 13 s (RunPermission 0; faults
// active: TRIP GridUnderVoltage (bit 5)), running again at 14 s", "...; no fault
// active; run command off), not running again by the end of the run (15 s)"
// (the end left out where runEnd is NaN).
std::string stopText(const ConverterStop& s, const std::vector<FaultRecord>& faults, double runEnd, int digits);

// A fault with its time to `digits`, "(held until reset)" and why a trip
// does not count: "Fault_SafetyChainOpen (3) @13 s (not counted: run command off)".
std::string faultText(const FaultRecord& f, int digits);

// An entry's whole result: its verdict's name (with the time of a commanded
// stop: "stopped by the run command at 13 s"), ", trip-class fault raised"
// after it where a counted trip-class fault was raised in its window
// (VerdictResult::trips): "ride-through, trip-class fault raised".
std::string resultText(const RideThroughEntry& e);

// The summary's ride-through section of a run (empty without grid events).
std::string formatRideThroughText(const RunReport& r);
// The study's figure columns of a model (heads and widths, peaks included) and
// one event's cells, from the table.
struct FigureColumn {
    std::string head;
    size_t width;
    long peak = -1;  // a peak's column: its place in the model's OperationSpec::peaks
};
std::vector<FigureColumn> rideThroughColumns(const ModelInfo& model);
std::vector<std::string> rideThroughCells(const ModelInfo& model, const RideThroughEntry& e);
// What a study row's note says of one event (its stops, blocked bridges,
// faults in its window), each prefixed by `which`.
void rideThroughNotes(const RunReport& r, const RideThroughEntry& e, const std::string& which,
                      std::vector<std::string>& notes);
// The definitions of the verdicts and figures for `simhost help study`, from
// the tables (lines of at most 100 columns).
std::string rideThroughDefinitions();

}  // namespace simhost
