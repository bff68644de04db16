#include <simhost/study/StudyParts.h>

#include <cstdio>

#include <simhost/files/ChildProcess.h>
#include <simhost/files/Digest.h>
#include <simhost/files/Interrupt.h>
#include <simhost/report/ReportJson.h>
#include <simhost/Runner.h>
#include <simhost/Snapshot.h>
#include <simhost/Text.h>

namespace simhost {

bool parseBase(const StudySet& set, Scenario& base, std::string& error) {
    return parseScenarioLines(scenarioLines(set.baseText, set.baseOrigin), *findModel(set.model), base, error);
}

bool composeCase(const StudySet& set, size_t k, Scenario& scenario, std::string& error) {
    // The case's lines laid over the base: each replaces the base line of its
    // key; messages name the file and line each was written on.
    std::vector<ScenarioLine> lines = scenarioLines(set.baseText, set.baseOrigin);
    const size_t overlay = lines.size();
    const StudyCase& c = set.cases[k];
    for (const std::string& l : c.lines) lines.push_back({l, set.path, c.line});
    return parseScenarioLines(lines, *findModel(set.model), scenario, error, overlay);
}

namespace {

// The report of a case that did not run: the model, why, and what the scenario warned of.
RunReport notRun(const StudySet& set, const std::string& why, const Scenario* scenario = nullptr) {
    RunReport r;
    r.model = set.model;
    r.failure = why;
    if (scenario) r.warnings = scenario->warnings;
    return r;
}

// "" when the restore snapshot and the library, as held, hold what they held
// when the study started; else why the case must not run.
std::string changedShared(const StudySet& set, const std::string& libraryPath, const HeldFile& restore,
                          const HeldFile& library) {
    const auto changed = [](const std::string& digest, const HeldFile& held, const std::string& path,
                            const char* what) {
        return digest.empty() || held.digest() == digest
                   ? std::string()
                   : std::string(what) + " '" + quotePath(path) +
                         "' is not the file the study started with (its contents changed); the case was not run";
    };
    const std::string why = changed(set.restoreDigest, restore, set.restorePath, "the restore snapshot");
    return why.empty() ? changed(set.libraryDigest, library, libraryPath, "the model library") : why;
}

// Why case k must not start from the restore snapshot: one of its own grid
// events (those of its lines, after the base's) starts before the snapshot's
// time and would never be applied; "" where none does (or the snapshot cannot
// be read: the run says why).
std::string earlyEvent(const StudySet& set, const Scenario& scenario, const std::string& restorePath) {
    if (set.restorePath.empty()) return "";
    Snapshot snap;
    std::string error;
    if (!readSnapshot(restorePath, snap, error)) return "";
    const auto baseLines = static_cast<int>(scenarioLines(set.baseText, set.baseOrigin).size());
    return earlyGridEvent(scenario, snap, "the case's", [&](const plant::GridEvent& e) { return e.line <= baseLines; });
}

}  // namespace

RunReport runCase(const StudySet& set, size_t k, const RunOptions& asked, const RunOutputs& outputs) {
    const ModelInfo& model = *findModel(set.model);
    Scenario scenario;
    std::string error;
    if (!composeCase(set, k, scenario, error)) return notRun(set, error);
    RunOptions options = asked;
    options.jsonPath.clear();
    // The restore snapshot and the library are opened once: their digests are
    // taken from what is then read and loaded (one that cannot be opened is
    // left to the run to refuse, by its path).
    const std::string libraryPath = asked.libraryFor(model);
    HeldFile restore, library;
    if (!set.restorePath.empty() && !restore.open(set.restorePath) && !restore.refusal().empty())
        return notRun(set, "restore: " + restore.refusal(), &scenario);
    if (!library.open(libraryPath) && !library.refusal().empty())
        return notRun(set, "model library " + library.refusal(), &scenario);
    options.restorePath = set.restorePath.empty() ? "" : restore.usePath();
    options.libraryPath = library.usePath();
    const std::string early = earlyEvent(set, scenario, options.restorePath);
    PreparedRun run;
    // Compared once the files are read and loaded: what was used is what was checked.
    const bool prepared = prepareRun(model, scenario, options, run, error);
    if (std::string why = changedShared(set, libraryPath, restore, library); !why.empty())
        return notRun(set, why, &scenario);
    if (!early.empty()) return notRun(set, early, &scenario);
    if (!prepared) return notRun(set, library.named(restore.named(error)), &scenario);
    RunReport report;
    {
        // The run captures what the library prints (report.console); anything
        // else written to standard output goes to standard error, out of the row.
        StdoutToStderr toStderr;
        RunOutputs files = outputs;
        files.json = nullptr;
        runPrepared(run, files, report, error);
    }
    report.failure = library.named(restore.named(report.failure));
    return report;
}

namespace {

// The case handed to its process, so that the process need not read the
// study again: what every case of the study shares, and the case.
template <class S, class C>
struct CaseInput {
    S& set;
    C& c;
    template <class R, class F>
    static void fields(R& r, F&& f) {
        f("path", r.set.path), f("model", r.set.model), f("base", r.set.baseText);
        f("base_origin", r.set.baseOrigin), f("base_path", r.set.basePath), f("restore", r.set.restorePath);
        f("name", r.c.name), f("line", r.c.line), f("lines", r.c.lines);
        f("restore_digest", r.set.restoreDigest), f("library_digest", r.set.libraryDigest);
    }
};

std::string caseJson(const StudySet& set, size_t k) {
    return toJsonValue(CaseInput<const StudySet, const StudyCase>{set, set.cases[k]})
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool readCaseJson(const std::string& text, StudySet& set) {
    const Json j = Json::parse(text, nullptr, false);
    set.cases.resize(1);
    CaseInput<StudySet, StudyCase> in{set, set.cases[0]};
    std::string error;
    return !j.is_discarded() && fromJson(j, in, error) && findModel(set.model) != nullptr;
}

std::string readStdin() {
    std::string s;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) s.append(buf, n);
    return s;
}

}  // namespace

int caseProcessMain(const std::string& libraryPath) {
    binaryStdio();
    StudySet set;
    if (!readCaseJson(readStdin(), set)) return fail("the case on standard input is damaged");
    RunOptions options;
    options.libraryPath = libraryPath;
    const RunReport report = runCase(set, 0, options);
    const std::string out = formatJson(*findModel(set.model), report);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? exitstatus::kDone : exitstatus::kRefused;
}

std::vector<RunReport> runCaseProcesses(const StudySet& set, const std::string& libraryPath, size_t jobs,
                                        double timeout, int& cut) {
    const ModelInfo& model = *findModel(set.model);
    const std::string exe = executablePath();
    std::vector<RunReport> reports(set.cases.size());
    cut = runChildren(
        set.cases.size(), jobs,
        [&](size_t k) {
            ChildJob job;
            job.argv = {exe, "study", set.path, "--case", std::to_string(k + 1), "--case-on-stdin"};
            if (!libraryPath.empty()) job.argv.insert(job.argv.end(), {"--lib", libraryPath});
            job.input = caseJson(set, k);
            return job;
        },
        [&](size_t k, ChildOutcome& child) {
            std::string why;
            if (!child.started) {
                reports[k] = notRun(set, "cannot start a process: " + child.error);
            } else if (child.timedOut) {
                reports[k] = notRun(set, "timed out after " + formatG(timeout, 6) + " s");
            } else if (!parseReportJson(model, child.output, reports[k], why)) {
                // A report the reader refuses is described by its reason; one
                // never written by how the process ended.
                const std::string status = "exit status " + std::to_string(child.exitCode);
                reports[k] = notRun(set, !child.exited ? "the case process was stopped by " + child.stoppedBy
                                         : child.exitCode == exitstatus::kModelEnded
                                             ? "the model library ended the case process from inside a call (" +
                                                   status + ")"
                                         : child.exitCode == exitstatus::kModelThreadEndedCase
                                             ? "a thread of the model library ended the case process while its run "
                                               "was in progress (" + status + ")"
                                         : child.output.empty() ? "the case process wrote no report (" + status + ")"
                                                                : "the case's report cannot be read (" + status +
                                                                      "): " + why);
            }
        },
        timeout);
    return reports;
}

}  // namespace simhost
