#include <simhost/study/Study.h>

#include <cstdint>
#include <cstdio>

#include <simhost/CommandLine.h>
#include <simhost/ConsoleText.h>
#include <simhost/Loader.h>
#include <simhost/files/Digest.h>
#include <simhost/files/Interrupt.h>
#include <simhost/files/PathCheck.h>
#include <simhost/files/OutputFile.h>
#include <simhost/files/StandardStreams.h>
#include <simhost/plant/Network.h>
#include <simhost/report/ReportJson.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/report/WireTokens.h>
#include <simhost/Snapshot.h>
#include <simhost/report/Summary.h>
#include <simhost/study/StudyParts.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

// What every case needs before any runs: a base scenario that parses, and a
// restore file that is a snapshot of the model taken on the base's network
// with its settings and parameters (`caveat`: what a run resumed from it
// cannot carry). Empty when they are sound; a case that does not parse, or
// whose grid event starts before the snapshot's time, is left to its row.
std::string checkShared(const StudySet& set, const std::string& restorePath, ResumeCaveat& caveat) {
    const ModelInfo& model = *findModel(set.model);
    Scenario base;
    std::string error;
    if (!parseBase(set, base, error)) return error;
    if (set.restorePath.empty()) return "";
    if (!model.noSnapshotReason.empty())
        return "restore: snapshots are not available for " + model.name + ": " + model.noSnapshotReason;
    Snapshot snap;
    if (!readSnapshotFor(restorePath, model, base, snap, error)) return "restore: " + error;
    caveat = resumeCaveatOf(model, snap);
    return "";
}

// --case K: a case's name, else its number (1-based). SIZE_MAX with `error` when neither.
size_t caseIndex(const StudySet& set, const std::string& k, std::string& error) {
    for (size_t i = 0; i < set.cases.size(); ++i)
        if (set.cases[i].name == k) return i;
    int64_t n = 0;
    if (parseInt64(k, n)) {
        if (n >= 1 && uint64_t(n) <= set.cases.size()) return size_t(n - 1);
        error = "--case " + quoteInput(k) + ": the study has " + std::to_string(set.cases.size()) + " cases";
        return SIZE_MAX;
    }
    error = "--case " + quoteInput(k) + ": no case of that name or number";
    return SIZE_MAX;
}

// How many case processes run at once: one for a model that writes files in
// the working directory.
size_t jobsFor(const ModelInfo& model, int64_t jobs) {
    if (jobs > 1 && !model.workingDirectoryFiles.empty()) {
        std::string files;
        for (const std::string& f : model.workingDirectoryFiles) files += (files.empty() ? "" : " and ") + f;
        sayLine(model.name + " writes " + files + " in the working directory; its cases run one at a time");
        jobs = 1;
    }
    return static_cast<size_t>(jobs);
}

// The study's JSON written and completed; put in place with the other outputs (OpenOutputs::commit).
bool writeJson(const ModelInfo& model, OutputFile* json, const std::vector<std::string>& names,
               const std::vector<CaseOutcome>& outcomes, std::string& error) {
    return !json || (json->write(studyJson(model, names, outcomes), error) && json->close(error));
}

// The refusal of an output that could not be completed (its own status), else `status`.
int withOutputs(int status, const std::string& error) {
    if (error.empty()) return status;
    fail(error);
    return exitstatus::kOutputFailed;
}

// --case K: case K run in this process and shown as a run is: its warnings
// and console text on standard error, its summary with the ride-through
// entries, then its row of the table and the files written.
int runOnlyCase(const RunOptions& options, const StudySet& set, size_t only, StudyTable table, OpenOutputs& files) {
    const ModelInfo& model = *findModel(set.model);
    CaseOutcome o = outcomeOf(model, runCase(set, only, options, files.view));
    fitResult(table, o);
    if (interruptSignal())
        return endInterrupted("the case", o.report.failure.empty() ? "after its last step" : o.report.failure);
    for (const std::string& w : o.report.warnings) sayLine(w);
    printConsoleText(set.model, o.report.console);
    if (standardCut()) return endInterrupted("the case", "as the library's console text was written");
    // The files of a case that ran are put in place, together and only once
    // every one (the JSON too) is complete; of one that did not run only its
    // JSON, which says why. One that could not be completed says why.
    std::string error;
    RunOptions written = options;
    if (caseStatus(o) == exitstatus::kRefused && !files.failed())
        for (const OutputSpec& kind : runOutputs())
            if (kind.path != &RunOptions::jsonPath) files.drop(kind.path), (written.*kind.path).clear();
    if (writeJson(model, files.view.json, {set.cases[only].name}, {o}, error) && files.commit(error))
        noteOutputsWritten(outputsNamed(written));
    writeStandard(files.summary(),
                  formatSummary(model, o.report) + tableHeader(table) + "\n" + tableRow(table, set.cases[only].name, o) +
                      "\n" + (error.empty() ? writtenLines(written) : ""),
                  "the case's summary with its row");
    return withOutputs(caseStatus(o), error);
}

// Every case in its own process: the table, its count line and the JSON file;
// the study's exit status.
int runAllCases(const CommandLine& cl, const StudySet& set, const StudyTable& table, OpenOutputs& files) {
    const ModelInfo& model = *findModel(set.model);
    int cut = 0;
    std::vector<RunReport> reports =
        runCaseProcesses(set, cl.text("--lib"), jobsFor(model, cl.whole("-j", 1)), cl.time("--timeout", 0), cut);
    if (cut) {
        size_t started = 0;
        for (const RunReport& r : reports) started += !r.model.empty();
        return endInterrupted("the study", "with " + std::to_string(started) + " of its " +
                                               std::to_string(reports.size()) + " cases started");
    }
    std::vector<CaseOutcome> outcomes;
    std::vector<std::string> names;
    size_t failed = 0, nonFinite = 0;
    StudyTable fitted = table;
    for (size_t k = 0; k < reports.size(); ++k) {
        outcomes.push_back(outcomeOf(model, std::move(reports[k])));
        fitResult(fitted, outcomes.back());
        names.push_back(set.cases[k].name);
    }
    std::string text = tableHeader(fitted) + "\n";
    for (size_t k = 0; k < outcomes.size(); ++k) {
        const CaseOutcome& o = outcomes[k];
        failed += o.result == CaseResult::Error;
        nonFinite += o.result == CaseResult::NonFinite;
        text += tableRow(fitted, names[k], o) + "\n";
    }
    text += std::to_string(set.cases.size()) + " cases, " + std::to_string(set.cases.size() - failed) + " ran, " +
            std::to_string(failed) + " did not" + (nonFinite ? ", " + std::to_string(nonFinite) + " non-finite" : "") +
            "\n";
    // What the restore snapshot cannot carry, under the table whose marks it
    // explains (marked so), or that it leaves nothing held: the table's last
    // line where a resumed case has such a caveat.
    if (!set.restorePath.empty())
        for (const CaseOutcome& o : outcomes)
            if (const ResumeCaveat c = o.report.resumeCaveat; c != ResumeCaveat::None) {
                const std::string mark = c == ResumeCaveat::HeldState ? std::string(kHeldStateMark) + " " : "";
                text += mark + resumeLine(model, set.restorePath, o.report.startTime, c) + "\n";
                break;
            }
    // The table goes before the JSON is put in place: a signal while it waits for its reader keeps the old JSON.
    writeStandard(files.summary(), text, "the study's table");
    if (standardCut()) return endInterrupted("the study", "as its table was written");
    std::string error;
    if (writeJson(model, files.view.json, names, outcomes, error) && files.commit(error))
        noteOutputsWritten(files.view.json ? "--json" : "");
    return withOutputs(failed + nonFinite == 0 ? exitstatus::kDone : exitstatus::kCaseNotRun, error);
}

// The help's list of the words a row's result shows and of the tokens it is
// written as, which the study's JSON reader takes and no other.
std::string resultTokens() {
    std::string words, s;
    for (const auto& r : kCaseResultTokens) words += (words.empty() ? "\"" : ", \"") + std::string(r.words) + "\"";
    plant::wrapped(s, "", 16, "the words a row shows: " + words + "; in the JSON its token, one of these and no "
                              "other: " + tokenList(kCaseResultTokens));
    return s;
}

// Each model's figure columns, as its table has them, for the help.
std::string modelColumns() {
    std::string s;
    for (const ModelInfo* m : allModels()) {
        std::string heads;
        for (const FigureColumn& c : rideThroughColumns(*m)) heads += (heads.empty() ? "" : ", ") + c.head;
        plant::wrapped(s, std::string(16, ' ') + m->name + ":", 28, heads);
    }
    return s;
}

// The verdicts at which the converter was running, best first: "ride-through, ..., stopped".
std::string verdictOrder() {
    std::string s;
    for (const TokenRow<Verdict>& v : kVerdictTokens)
        if (v.value != Verdict::NotRunning && v.value != Verdict::NotReached)
            s += (s.empty() ? "" : ", ") + std::string(v.words);
    return s;
}

}  // namespace

const char* studyHelp() {
    static const std::string text = std::string(R"(Study file: one statement per line, '#' starts a comment.

  model quellmark                      the model (first statement)
  base ride_base.scn                   scenario every case extends (default: the model's own);
                                       relative paths are taken from the study file's folder;
                                       a file ('-' and a FIFO are refused: the cases get the
                                       base's text from the study, which reads no pipe)
  restore steady.snap                  every case starts from this snapshot (optional): it must
                                       be a snapshot of the model taken on the base's network,
                                       settings and parameters; a case whose grid event starts
                                       before its time does not run (its row says why), the
                                       others do; a base event before it is not reached, and
                                       keeps its window (sequences, below); a base with a dip
                                       before it that the snapshot's run did not have is
                                       refused, naming its line; the table's last line, marked *,
                                       names the snapshot and what its resume cannot carry, and
                                       every figure of a resumed case, which it can move, ends in *
                                       (of a snapshot taken with none of that state held, the
                                       line says its cases resume bit for bit, and marks nothing)
  vary depth 0.05 0.2 0.5 0.9          values of {depth} in case lines
  vary len 0.15 0.5 1 3
  case dip_{depth}_{len}: grid dip 5 {len} {depth}
                                       one case per combination of the variables the line
                                       uses; ';' separates scenario lines of one case
  case asym: grid dip 5 0.15 0.2 1 1
  case half: TorqueCommand = const 19000; grid jump 5 20

A case's lines are laid over its base: a case line replaces the base line of the same key
(duration; a channel's source, each channel of a sine3 on its own; param <index>; plant
<name>; a drive signal; network), and that base line's checks and warnings go with it; dip,
grid and plot lines add to the base's. Messages name the file and line each was written on
(the study file's case line, or the base file's line). A study has at most
)") + std::to_string(kMaxStudyCases) + R"( cases (its vary lists multiply; more is refused before any case runs).

usage: simhost study FILE [options]   (the options are listed at the end)
`-j N` runs every case in its own process, N at a time, and prints one row per case; `--case K`
runs case K alone in this process (its name, else its number from 1; for a job array) and
shows it as a run does: its warnings and the model's console text on standard error, its
summary with the ride-through entries, then its row of the table under the table's head, then
the lines naming the CSV and plot written; `--json FILE` writes {"format_version": )" +
                                    std::to_string(kReportFormatVersion) + R"(, "cases":
[{"case", "result", "note", "figures_from": the index
in report.ride_through of the entry whose figures the row shows (null: none, as for a case that
did not run or went non-finite), "cells_from": per figure column the index of the entry its cell
is of (null: no figure), "report": the case's run report, as `simhost run --json` writes
it, with its ride_through entries, one per grid event}]}. Every file the study reads (the
study, its base and restore, the library) and the library's own files are checked against its
outputs before any case runs, and the outputs are opened then. Tarnveil writes its logs under
fixed names in the working directory, so its cases run one at a time whatever N is.

The row of a case, one row whatever its number of grid events:
  result        the worst whole verdict (below) of its events at which the converter was
                running, of these, worst last:
                )" + verdictOrder() + R"(;
                the verdict's words with ")" + std::string(kTripRaisedWords) + R"(" after them where a counted
                trip-class fault was raised in the window of the event whose verdict it is (of one
                verdict, one with a trip ranks worse); where one was raised only in other events'
                windows, the words name them instead: "ride-through; trip-class fault raised in
                #1" (JSON trips_in: their numbers, [1]; [] where the trip is the event's own or
                there is none); "not running" only where it ran at none of them; an event not
                reached is no judgement of the converter's, and a case whose every event was not
                reached is "not reached"; or: no event; non-finite: a
                network quantity, a model input or a model output went NaN or infinite (no
                ride-through figures); error: the case did not run (why in the notes);
)" + resultTokens() + R"(  figures       the columns below (JSON key, column head): those of its earliest event that was
                reached, but in a peak's column the case's largest peak, whichever event it came
                in; none where no event was reached; in a case of several events each cell ends in
                the number of the event it is of (" #2": the second by its start, of all its
                events), and the notes begin with the events by number, with their results, and
                which one the figures are of ("figures of #2"; "none reached"); every row has a
                cell per column ("-": no figure), each model's table these columns:
)" + modelColumns() + R"(  notes         each event's stops, whatever its verdict (when, the model's running conditions
                and faults then, when it ran again; a stop inside several events' windows once, at the first, naming
                the others), blocked bridges, faults raised in its window (trip class apart
                from alarms; a trip-class fault the converter ran through is marked so, a held
                indication as held), before-values taken over a span that the summary judges
                not steady or from before a stop, every fault raised outside every window
                (counted or not, alarms too, but for those raised before the converter first
                ran, all of a run where it never ran: its start-up's, which the summary lists),
                the case's warnings, and the model's console text of a case that did not run

)" + rideThroughDefinitions() + R"(
Tokens: every member of the JSON whose value is one of a set of words carries its token, and a
reader refuses any other, naming the member; the sets (members, what they say) and their tokens:
)" + wireTokensHelp() + R"(
The restore snapshot and the library are fixed at the study's start by their contents (SHA-256):
a case that finds either changed does not run and its row says so. `--timeout S` ends a case
that runs longer than S s (its row: "timed out after S s"); without it a case may run for ever.

Exit status: 0 every case ran; 1 a case did not run or went non-finite; 2 the study could not
start, 5 its --json could not be completed or its table could not be written to standard
output (the system's reason on stderr; 5 then in place of 1); 130 / 143 SIGINT / SIGTERM: the
signal is passed to the running cases, no more start, and the study exits once they have
ended, writing no output. With --case K: 0 ran, 2 did not run, 4 non-finite, 5 an output could
not be completed or its summary could not be written (5 then in place of 4).
)";
    return text.c_str();
}

int studyMain(const CommandLine& cl) {
    if (cl.has("--case-on-stdin")) return caseProcessMain(cl.text("--lib"));
    StudySet set;
    std::string error;
    if (!readStudy(cl.operands[0], set, error)) return fail(error);
    RunOptions options;
    if (const int rc = readRunOptions(cl, options); rc >= 0) return rc;
    // The files of the study: what it reads and what the library writes of its own, against what it writes.
    PathPlan plan;
    plan.input("the study file", "the study file", set.path);
    if (!set.basePath.empty()) plan.input("the study's base", "the study's base scenario", set.basePath);
    if (!set.restorePath.empty()) plan.input("the study's restore", "the study's restore snapshot", set.restorePath);
    if (std::string why = checkOutputs(*findModel(set.model), options, plan); !why.empty()) return fail(why);
    size_t only = SIZE_MAX;
    if (cl.has("--case") && (only = caseIndex(set, cl.text("--case"), error)) == SIZE_MAX) return fail(error);
    // The restore snapshot and the library are fixed now, by their contents,
    // for every case (a file replaced while they are checked fails every case).
    // The restore snapshot checked is the one hashed: read through the descriptor its digest comes from.
    HeldFile library, restore;
    library.open(options.libraryFor(*findModel(set.model)));
    if (!library.refusal().empty()) return fail("model library " + library.refusal());
    set.libraryDigest = library.digest();
    if (!set.restorePath.empty()) {
        restore.open(set.restorePath);
        if (!restore.refusal().empty()) return fail("restore: " + restore.refusal());
        set.restoreDigest = restore.digest();
    }
    ResumeCaveat caveat = ResumeCaveat::None;
    if (std::string why = checkShared(set, restore.usePath(), caveat); !why.empty()) return fail(restore.named(why));
    OpenOutputs files;
    if (!openOutputs(options, files, error)) return fail(error);
    std::vector<std::string> names;
    for (const StudyCase& c : set.cases) names.push_back(c.name);
    const ModelInfo& studied = *findModel(set.model);
    const StudyTable table = tableOf(studied, names, caveat == ResumeCaveat::HeldState);
    if (only != SIZE_MAX) return runOnlyCase(options, set, only, table, files);
    return runAllCases(cl, set, table, files);
}

}  // namespace simhost
