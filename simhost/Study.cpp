#include <simhost/Study.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <simhost/ChildProcess.h>
#include <simhost/ConsoleText.h>
#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/RideThrough.h>
#include <simhost/Runner.h>
#include <simhost/Snapshot.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Names of the {variables} a text uses, in order of first use.
std::vector<std::string> variablesIn(const std::string& text) {
    std::vector<std::string> vars;
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        const size_t end = text.find('}', at);
        if (end == std::string::npos) break;
        const std::string v = text.substr(at + 1, end - at - 1);
        if (std::find(vars.begin(), vars.end(), v) == vars.end()) vars.push_back(v);
    }
    return vars;
}

std::string substitute(std::string text, const std::string& var, const std::string& value) {
    const std::string key = "{" + var + "}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// Fields of a message between the study and a case's process, each written as
// <length>:<bytes>.
void putField(std::string& out, const std::string& f) { out += std::to_string(f.size()) + ":" + f; }

class FieldReader {
public:
    explicit FieldReader(const std::string& text) : text_(text) {}
    bool next(std::string& f) {
        const size_t colon = text_.find(':', at_);
        if (colon == std::string::npos || colon == at_ || colon - at_ > 18) return false;
        for (size_t i = at_; i < colon; ++i)
            if (text_[i] < '0' || text_[i] > '9') return false;
        const unsigned long long n = std::strtoull(text_.c_str() + at_, nullptr, 10);
        if (n > text_.size() - colon - 1) return false;
        f = text_.substr(colon + 1, n);
        at_ = colon + 1 + n;
        return true;
    }
    // A count written as a field.
    bool count(long long& n) {
        std::string f;
        char* end = nullptr;
        if (!next(f) || f.empty()) return false;
        n = std::strtoll(f.c_str(), &end, 10);
        return *end == '\0' && n >= 0;
    }
    bool done() const { return at_ == text_.size(); }

private:
    const std::string& text_;
    size_t at_ = 0;
};

// What a case gives the table and the JSON.
struct CaseOutcome {
    std::string result = "error";      // ride-through, restarted, stopped, not running, no event, non-finite, error
    std::vector<std::string> figures;  // per figure column of the table
    std::string note;                  // the table's last column
    std::string rideThrough = "[]";    // the JSON list of the case's grid events
    std::string console;               // bytes the model wrote on its standard output
};

std::string encodeOutcome(const CaseOutcome& o) {
    std::string out;
    putField(out, o.result), putField(out, o.note), putField(out, o.rideThrough), putField(out, o.console);
    putField(out, std::to_string(o.figures.size()));
    for (const std::string& f : o.figures) putField(out, f);
    return out;
}

bool decodeOutcome(const std::string& text, CaseOutcome& o) {
    FieldReader r(text);
    long long n = 0;
    if (!r.next(o.result) || !r.next(o.note) || !r.next(o.rideThrough) || !r.next(o.console) || !r.count(n))
        return false;
    for (long long i = 0; i < n; ++i)  // each read before it is kept: the count allocates nothing
        if (!r.next(o.figures.emplace_back())) return false;
    return r.done();
}

// The table: the case name (as wide as the longest), the result, the figures
// of the case's first grid event and a note.
struct Table {
    size_t nameWidth = 25;
    std::vector<std::string> heads;  // figure columns
    std::vector<size_t> widths;
};

constexpr size_t kResultWidth = 12;  // "ride-through"
constexpr size_t kRecoveryWidth = 20;  // "not by stop 10.62 s"

// A peak's column: the first word of its name, "_peak_" and its unit (its
// first channel's in the base scenario).
std::string peakHead(const OperationSpec::Peak& p, const ModelInfo& model, const Scenario& base) {
    std::string head = p.name.substr(0, p.name.find(' ')) + "_peak";
    std::vector<ChannelRef> refs;
    std::string bad;
    if (!p.channels.empty() && resolveChannels(model, base, {p.channels.front()}, refs, bad) &&
        refs.front().unit != "-")
        head += "_" + refs.front().unit;
    return head;
}

// Every case has the model's peaks as columns ("-" where its network lacks one).
Table tableOf(const StudySet& set) {
    Table t;
    for (const StudyCase& c : set.cases) t.nameWidth = std::max(t.nameWidth, c.name.size());
    t.heads = {"V_res_pu", "iq_pu", "P_back_s", "Vdc_back_s"};
    t.widths = {8, 6, kRecoveryWidth, kRecoveryWidth};
    const ModelInfo& model = *findModel(set.model);
    Scenario base;
    std::string error;
    parseScenario(set.baseText, model, base, error);  // checked before any case runs
    for (const OperationSpec::Peak& p : model.operation.peaks) {
        t.heads.push_back(peakHead(p, model, base));
        t.widths.push_back(std::max<size_t>(10, t.heads.back().size()));
    }
    return t;
}

std::string padRight(const std::string& s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }
std::string padLeft(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

std::string tableLine(const Table& t, const std::string& name, const std::string& result,
                      const std::vector<std::string>& figures, const std::string& note) {
    std::string s = padRight(name, t.nameWidth) + " " + padRight(result, kResultWidth);
    for (size_t i = 0; i < t.heads.size(); ++i)
        s += "  " + padLeft(i < figures.size() && !figures[i].empty() ? figures[i] : "-", t.widths[i]);
    if (!note.empty()) s += "  " + note;
    return s;
}

std::string header(const Table& t) { return tableLine(t, "case", "result", t.heads, "notes"); }

std::string row(const Table& t, const std::string& name, const CaseOutcome& o) {
    return tableLine(t, name, o.result, o.figures, o.note);
}

CaseOutcome errorOutcome(const std::string& why) {
    CaseOutcome o;
    o.note = why;
    return o;
}

std::string seconds(double v) { return formatG(v, 4) + " s"; }

// A recovery's cell: its time, or until when it was not back.
std::string recoveryCell(const Recovery& r, const RideThroughEntry& e) {
    if (std::isnan(r.seconds)) return "-";
    if (r.recovered) return formatF(r.seconds, 3);
    return e.measuredTo < e.runEnd ? "not by stop " + seconds(e.measuredTo) : "not by end " + seconds(e.runEnd);
}

// Worse verdicts first: the row's result when a case has several events.
int severity(Verdict v) { return verdictSeverity(v); }

std::string eventName(const RideThroughEntry& e) { return e.kind + " " + seconds(e.t0); }

// The figure cells of an event: residual voltage, reactive current, the two
// recoveries and the model's peaks in its order ("-" where this run has none).
std::vector<std::string> figuresOf(const ModelInfo& model, const RideThroughEntry& e) {
    auto pu = [](double v) { return std::isfinite(v) ? formatF(v, 3) : "-"; };
    std::vector<std::string> cells = {pu(e.vResidualPu), pu(e.iqPu), recoveryCell(e.pRecovery, e),
                                      recoveryCell(e.vdcRecovery, e)};
    for (const OperationSpec::Peak& column : model.operation.peaks) {
        cells.push_back("-");
        for (const RideThroughPeak& p : e.peaks)
            if (p.name == column.name && std::isfinite(p.value)) cells.back() = formatF(p.value, 1);
    }
    return cells;
}

// What the note says of one event: its stop and restart, blocked bridges, and
// the faults raised in its window, trip class apart from alarms.
void addEventNotes(const RideThroughEntry& e, const std::string& which, std::vector<std::string>& notes) {
    const VerdictResult& v = e.verdict;
    if (v.verdict == Verdict::NotRunning) notes.push_back(which + "not running before the event");
    if (std::isfinite(v.stoppedAt))
        notes.push_back(which + "stopped at " + seconds(v.stoppedAt) + " (" + e.stopState + "), " +
                        (std::isfinite(v.restartedAt)
                             ? "running again at " + seconds(v.restartedAt)
                             : "not running again by the end of the run (" + seconds(e.runEnd) + ")"));
    if (e.blockedS > 0) notes.push_back(which + "bridges blocked " + seconds(e.blockedS));
    std::string trips, alarms;
    for (const RideThroughFault& f : e.faults) {
        std::string& list = f.trip ? trips : alarms;
        list += (list.empty() ? "" : ", ") + f.name + " @" + seconds(f.raised);
    }
    const bool ranThrough = std::isnan(v.stoppedAt) && v.verdict != Verdict::NotRunning;
    if (!trips.empty())
        notes.push_back(which + "trip-class fault " + trips + (ranThrough ? " (the converter kept running)" : ""));
    if (!alarms.empty()) notes.push_back(which + "alarm " + alarms);
}

// Faults outside every event's window (to 1 s after its end): counted trips
// before the first event, and every fault after it (a held frequency, say).
void addFaultsOutside(const std::vector<RideThroughEntry>& entries, const RunReport& report,
                      std::vector<std::string>& notes) {
    std::string before, later;
    double first = INFINITY;
    for (const RideThroughEntry& e : entries) first = std::min(first, e.t0);
    for (const FaultRecord& f : report.faults) {
        if (!f.expected.empty() || (f.raised < first && !f.trip)) continue;
        bool inWindow = false;
        for (const RideThroughEntry& e : entries)
            for (const RideThroughFault& g : e.faults)
                inWindow = inWindow || (g.name == f.name && g.raised == f.raised);
        if (inWindow) continue;
        std::string& list = f.raised < first ? before : later;
        list += std::string(list.empty() ? "" : ", ") + (f.trip ? "trip-class " : "alarm ") + f.name + " @" +
                seconds(f.raised);
    }
    if (!before.empty()) notes.push_back((entries.empty() ? "raised: " : "raised before the event: ") + before);
    if (!later.empty()) notes.push_back("raised later than 1 s after the event: " + later);
}

// The table's cells of a case that ran to its end: the worst verdict of its
// events, the figures of the earliest, the notes of each.
CaseOutcome outcomeOf(const ModelInfo& model, const std::vector<RideThroughEntry>& entries, const RunReport& report) {
    CaseOutcome o;
    o.rideThrough = formatRideThroughJson(entries, "    ");
    std::vector<std::string> notes;
    if (entries.empty()) {
        o.result = "no event";
    } else {
        const RideThroughEntry* worst = &entries.front();
        for (const RideThroughEntry& e : entries)
            if (severity(e.verdict.verdict) > severity(worst->verdict.verdict)) worst = &e;
        o.result = verdictName(worst->verdict.verdict);
        o.figures = figuresOf(model, *std::min_element(entries.begin(), entries.end(),
                                                       [](const RideThroughEntry& a, const RideThroughEntry& b) {
                                                           return a.t0 < b.t0;
                                                       }));
        if (entries.size() > 1) {
            std::string events = std::to_string(entries.size()) + " events, figures of the earliest:";
            for (const RideThroughEntry& x : entries)
                events += " " + eventName(x) + " " + verdictName(x.verdict.verdict) + ";";
            events.pop_back();
            notes.push_back(events);
        }
    }
    for (const RideThroughEntry& e : entries) addEventNotes(e, entries.size() > 1 ? eventName(e) + ": " : "", notes);
    addFaultsOutside(entries, report, notes);
    for (const std::string& n : notes) o.note += (o.note.empty() ? "" : "; ") + n;
    return o;
}

// A case whose network or model outputs went NaN or infinite: its figures are not to be trusted.
CaseOutcome nonFiniteOutcome(const RunReport& report) {
    CaseOutcome o;
    o.result = "non-finite";
    if (report.stoppedNonFinite.seen()) {
        const NonFiniteAt& n = report.stoppedNonFinite;
        o.note = "network quantity " + n.quantity + " not finite at step " + std::to_string(n.step) + " (" +
                 seconds(n.time) + "): the run stopped there";
    } else {
        const NonFiniteAt& n = report.firstNonFiniteOutput;
        o.note = std::to_string(report.nonFiniteOutputs) + " non-finite model output value(s), the first " +
                 n.quantity + " at step " + std::to_string(n.step) + " (" + seconds(n.time) + ")";
    }
    return o;
}

// The model's console text in a row: joined lines.
std::string consoleNote(const std::string& model, const std::string& bytes) {
    std::string s;
    for (const std::string& l : consoleLines(model, bytes)) s += (s.empty() ? "" : " | ") + l;
    return s;
}

// The scenario of case k: the base with the case's lines. False with the error.
bool composeCase(const StudySet& set, size_t k, Scenario& base, Scenario& scenario, std::string& error) {
    const ModelInfo& model = *findModel(set.model);
    std::string text = set.baseText;
    if (!parseScenario(text, model, base, error)) {
        error = "base scenario: " + error;
        return false;
    }
    for (const std::string& l : set.cases[k].lines) text += "\n" + l;
    return parseScenario(text, model, scenario, error);
}

// Runs case k (0-based) in this process, the model's console text captured.
CaseOutcome runCase(const StudySet& set, size_t k, const std::string& libPath) {
    const ModelInfo& model = *findModel(set.model);
    Scenario base, scenario;
    std::string error;
    if (!composeCase(set, k, base, scenario, error)) return errorOutcome(error);

    RunOptions options;
    options.libraryPath = libPath;
    options.restorePath = set.restorePath;
    RunReport report;
    bool ok;
    {
        // The run captures what the library prints (report.console); anything
        // else written to standard output goes to standard error, out of the row.
        StdoutToStderr toStderr;
        ok = runScenario(model, scenario, options, report, error);
    }
    CaseOutcome o;
    if (report.stoppedNonFinite.seen() || report.nonFiniteOutputs > 0)
        o = nonFiniteOutcome(report);
    else if (!ok)
        o = errorOutcome(error);
    else
        o = outcomeOf(model, report.rideThrough, report);
    const std::string console = report.console;
    o.console = console;
    return o;
}

int caseStatus(const CaseOutcome& o) { return o.result == "error" ? 2 : o.result == "non-finite" ? 4 : 0; }

// A case handed to its process: the model, the case's name and lines, the
// restore path and the base text, each as <length>:<bytes>, so that the process
// need not read the study again.
std::string encodeCase(const StudySet& set, size_t k) {
    std::string out;
    const StudyCase& c = set.cases[k];
    putField(out, set.model), putField(out, c.name), putField(out, set.restorePath), putField(out, set.baseText);
    putField(out, std::to_string(c.lines.size()));
    for (const std::string& l : c.lines) putField(out, l);
    return out;
}

bool decodeCase(const std::string& text, StudySet& set) {
    FieldReader r(text);
    StudyCase c;
    long long n = 0;
    if (!r.next(set.model) || !r.next(c.name) || !r.next(set.restorePath) || !r.next(set.baseText) || !r.count(n))
        return false;
    for (long long i = 0; i < n; ++i)
        if (!r.next(c.lines.emplace_back())) return false;
    if (!r.done() || !findModel(set.model)) return false;
    set.cases = {std::move(c)};
    return true;
}

std::string readStdin() {
    std::string s;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) s.append(buf, n);
    return s;
}

// What the reader knows while it goes through the lines of one study.
struct StudyParse {
    std::string path;
    StudySet set;
    std::map<std::string, std::vector<std::string>> vars;
    std::unordered_set<std::string> caseNames;
    bool haveBase = false;
    int lineNo = 0;
    std::string key, rest;  // the current statement: its keyword and the rest of its line
    std::string error;

    bool fail(const std::string& why) {
        error = path + ": line " + std::to_string(lineNo) + ": " + why;
        return false;
    }
    // The file a base or restore statement names, relative to the study's folder.
    std::string file() const { return rest[0] == '/' ? rest : folderOf(path) + rest; }
};

bool readModel(StudyParse& p) {
    if (!p.set.model.empty()) return p.fail("model is already given");
    const ModelInfo* model = findModel(p.rest);
    if (!model) return p.fail("unknown model '" + p.rest + "'");
    p.set.model = p.rest;
    p.set.baseText = model->defaultScenario;
    return true;
}

bool readBase(StudyParse& p) {
    if (p.rest.empty()) return p.fail("base needs a file");
    const std::string file = p.file();
    if (p.haveBase) return p.fail("base is already given");
    std::string why;
    if (!readFile(file, p.set.baseText, why)) return p.fail("cannot read scenario file " + file + ": " + why);
    p.haveBase = true;
    return true;
}

bool readRestore(StudyParse& p) {
    if (p.rest.empty()) return p.fail("restore needs a file");
    const std::string file = p.file();
    if (!p.set.restorePath.empty()) return p.fail("restore is already given");
    p.set.restorePath = file;
    return true;
}

bool readVary(StudyParse& p) {
    std::istringstream v(p.rest);
    std::string name, value;
    v >> name;
    if (name.empty()) return p.fail("vary needs a name and values");
    if (p.vars.count(name)) return p.fail("variable '" + name + "' is already given");
    auto& values = p.vars[name];
    while (v >> value) values.push_back(value);
    if (values.empty()) return p.fail("vary " + name + " needs at least one value");
    return true;
}

// A case line with its variables substituted: the name before ':', the
// scenario lines after it, split at ';'.
StudyCase caseOfLine(const std::string& s) {
    const auto c = s.find(':');
    StudyCase sc;
    sc.name = trim(s.substr(0, c));
    std::istringstream parts(s.substr(c + 1));
    for (std::string part; std::getline(parts, part, ';');)
        if (!trim(part).empty()) sc.lines.push_back(trim(part));
    return sc;
}

// Steps `at` to the next combination of the used variables, the last varying
// fastest; false after the last.
bool nextCombination(const StudyParse& p, const std::vector<std::string>& used, std::vector<size_t>& at) {
    for (size_t i = used.size(); i-- > 0;) {
        if (++at[i] < p.vars.at(used[i]).size()) return true;
        at[i] = 0;
    }
    return false;
}

// One case per combination of the variables the line uses.
bool readCase(StudyParse& p) {
    const auto colon = p.rest.find(':');
    if (colon == std::string::npos || trim(p.rest.substr(0, colon)).empty())
        return p.fail("case needs a name, ':' and scenario lines");
    const std::string& pattern = p.rest;
    const std::vector<std::string> used = variablesIn(pattern);
    for (const std::string& u : used)
        if (!p.vars.count(u)) return p.fail("no 'vary " + u + "' before this case");
    std::vector<size_t> at(used.size(), 0);
    do {
        std::string s = pattern;
        for (size_t i = 0; i < used.size(); ++i) s = substitute(s, used[i], p.vars.at(used[i])[at[i]]);
        StudyCase sc = caseOfLine(s);
        if (!p.caseNames.insert(sc.name).second) return p.fail("case '" + sc.name + "' is already given");
        p.set.cases.push_back(std::move(sc));
    } while (nextCombination(p, used, at));
    return true;
}

// One statement kind per leading word.
using StudyStatement = bool (*)(StudyParse&);
constexpr std::pair<std::string_view, StudyStatement> kStudyStatements[] = {
    {"model", readModel}, {"base", readBase}, {"restore", readRestore}, {"vary", readVary}, {"case", readCase},
};

bool readStudyLine(StudyParse& p, std::string line) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) return true;
    std::istringstream w(line);
    p.key.clear();
    p.rest.clear();
    w >> p.key;
    std::getline(w >> std::ws, p.rest);
    p.rest = trim(p.rest);
    if (p.set.model.empty() && p.key != "model") return p.fail("a study starts with 'model <name>'");
    for (const auto& [word, read] : kStudyStatements)
        if (p.key == word) return read(p);
    return p.fail("unknown keyword '" + p.key + "' (model, base, restore, vary, case)");
}

}  // namespace

bool readStudy(const std::string& path, StudySet& out, std::string& error) {
    StudyParse p;
    p.path = path;
    std::string text;
    if (!readFile(path, text, error)) {
        error = "cannot read study file " + path + ": " + error;
        return false;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        ++p.lineNo;
        if (!readStudyLine(p, line)) {
            error = p.error;
            return false;
        }
    }
    if (p.set.model.empty() || p.set.cases.empty()) {
        error = path + (p.set.model.empty() ? ": no model given" : ": no case given");
        return false;
    }
    out = std::move(p.set);
    return true;
}

namespace {

// What every case needs before any runs: a base scenario that parses, a
// restore file that is a snapshot of the model, and no case whose grid event
// starts before the snapshot's time (it would never be applied). Empty when
// they are sound; a case that does not parse is left to its row.
std::string checkShared(const StudySet& set) {
    const ModelInfo& model = *findModel(set.model);
    Scenario base;
    std::string error;
    if (!parseScenario(set.baseText, model, base, error)) return "base scenario: " + error;
    if (set.restorePath.empty()) return "";
    if (!model.noSnapshotReason.empty())
        return "restore: snapshots are not available for " + model.name + ": " + model.noSnapshotReason;
    Snapshot snap;
    if (!readSnapshot(set.restorePath, snap, error)) return "restore: " + error;
    if (snap.model != model.name)
        return "restore: snapshot " + set.restorePath + " is of model " + snap.model + ", not " + model.name;
    for (size_t k = 0; k < set.cases.size(); ++k) {
        Scenario scenario;
        if (!composeCase(set, k, base, scenario, error)) continue;
        for (size_t i = base.plant.grid.size(); i < scenario.plant.grid.size(); ++i)
            if (scenario.plant.grid[i].t0 < snap.time)
                return "case '" + set.cases[k].name + "': its grid event at " + seconds(scenario.plant.grid[i].t0) +
                       " starts before the time of the restore snapshot (" + seconds(snap.time) +
                       "), so it would never be applied";
    }
    return "";
}

// What a case's process reported, or an error outcome for how it ended.
CaseOutcome outcomeOfChild(const ChildOutcome& c) {
    if (!c.started) return errorOutcome("cannot start a process: " + c.error);
    CaseOutcome o;
    if (decodeOutcome(c.output, o)) return o;
    return errorOutcome(c.exited ? "the case process wrote no result (exit status " + std::to_string(c.exitCode) + ")"
                                 : "the case process was stopped by " + c.stoppedBy);
}


// `{"cases": [{"case": ..., "result": ..., "ride_through": [...]}, ...]}`; a
// case that did not run or went non-finite has a "note" saying why.
std::string studyJson(const std::vector<std::string>& names, const std::vector<CaseOutcome>& outcomes) {
    std::string s = "{\"cases\": [";
    for (size_t k = 0; k < outcomes.size(); ++k) {
        const CaseOutcome& o = outcomes[k];
        s += std::string(k ? "," : "") + "\n  {\"case\": " + jsonString(names[k]) + ", \"result\": " + jsonString(o.result);
        if (o.result == "error" || o.result == "non-finite") s += ", \"note\": " + jsonString(o.note);
        s += ", \"ride_through\": " + o.rideThrough + "}";
    }
    return s + "\n]}\n";
}

// The JSON file: opened once the study is accepted, before any case runs, so
// that a path that cannot be written stops the study before its cases do.
class JsonFile {
public:
    ~JsonFile() {
        if (f_) std::fclose(f_);
    }
    bool open(const std::string& path) { return (f_ = std::fopen(path.c_str(), "wb")) != nullptr; }
    bool write(const std::string& text) {
        const bool written = std::fwrite(text.data(), 1, text.size(), f_) == text.size();
        const bool closed = std::fclose(f_) == 0;
        f_ = nullptr;
        return written && closed;
    }

private:
    FILE* f_ = nullptr;
};

// --case K: a case number (1-based) or a case name. SIZE_MAX with `error` when neither.
size_t caseIndex(const StudySet& set, const std::string& k, std::string& error) {
    int64_t n = 0;
    if (parseInt64(k, n)) {
        if (n >= 1 && uint64_t(n) <= set.cases.size()) return size_t(n - 1);
        error = "--case " + k + ": the study has " + std::to_string(set.cases.size()) + " cases";
        return SIZE_MAX;
    }
    for (size_t i = 0; i < set.cases.size(); ++i)
        if (set.cases[i].name == k) return i;
    error = "--case " + quoteInput(k) + ": no case of that number or name";
    return SIZE_MAX;
}

constexpr const char* kStudyUsage = "usage: simhost study FILE [-j N] [--case K] [--json OUT] [--lib PATH]";

// The options of `simhost study`.
struct StudyArgs {
    std::string path, libPath, caseArg, jsonPath;
    long long jobs = 1;
    bool rowOnly = false, caseOnStdin = false;
};

// One option with its value. -1 when it is sound, else the exit status.
int readStudyOption(const std::string& opt, const std::string& val, StudyArgs& a) {
    if (opt == "-j") {
        int64_t n = 0;
        if (!parseInt64(val, n) || n < 1 || n > 100000)
            return fail("-j needs a number of processes >= 1, not '" + quoteInput(val) + "'");
        a.jobs = n;
    } else if (opt == "--case") {
        if (val.empty()) return fail("--case needs a case number or name");
        a.caseArg = val;
    } else if (opt == "--json") {
        a.jsonPath = val;
    } else if (opt == "--lib") {
        a.libPath = val;
    } else {
        return fail("unknown option '" + quoteInput(opt) + "'; " + kStudyUsage);
    }
    return -1;
}

// -1 when the command line is sound, else the exit status (0 after --help).
int readStudyArgs(const std::vector<std::string>& args, StudyArgs& a) {
    if (args.empty()) return fail(kStudyUsage);
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            std::fputs(studyHelp(), stdout);
            return 0;
        }
    a.path = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt == "--row") {
            a.rowOnly = true;
            continue;
        }
        if (opt == "--case-on-stdin") {  // a case process: its case comes composed on stdin
            a.caseOnStdin = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail("option '" + opt + "' needs a value; " + kStudyUsage);
        if (const int rc = readStudyOption(opt, args[++i], a); rc >= 0) return rc;
    }
    return -1;
}

// A case's process: its outcome, encoded, on standard output for the study.
int caseProcessMain(const std::string& libPath) {
    binaryStdio();
    StudySet set;
    if (!decodeCase(readStdin(), set)) return fail("the case on standard input is damaged");
    const CaseOutcome o = runCase(set, 0, libPath);
    const std::string out = encodeOutcome(o);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return caseStatus(o);
}

// The checks of an accepted study before its JSON file is opened: --case, the
// JSON path and what every case shares. `only` is the --case index (SIZE_MAX
// without one). Empty when sound.
std::string checkStudy(const StudyArgs& a, const StudySet& set, size_t& only) {
    std::string error;
    if (!a.caseArg.empty() && (only = caseIndex(set, a.caseArg, error)) == SIZE_MAX) return error;
    if (!a.jsonPath.empty() && (a.jsonPath == a.path || a.jsonPath == set.restorePath))
        return "--json " + a.jsonPath + " would overwrite an input of the study";
    return checkShared(set);
}

// --case K: case K run in this process, its console text on standard error.
int runOnlyCase(const StudyArgs& a, const StudySet& set, size_t only, const Table& table, JsonFile& json) {
    const CaseOutcome o = runCase(set, only, a.libPath);
    printConsoleLines(set.model, o.console);
    if (!a.rowOnly) std::printf("%s\n", header(table).c_str());
    std::printf("%s\n", row(table, set.cases[only].name, o).c_str());
    if (!a.jsonPath.empty() && !json.write(studyJson({set.cases[only].name}, {o})))
        return fail("cannot write JSON file " + a.jsonPath);
    return caseStatus(o);
}

// How many case processes run at once: one for a model that writes files in
// the working directory.
size_t jobsFor(const ModelInfo& model, long long jobs) {
    if (jobs > 1 && !model.workingDirectoryFiles.empty()) {
        std::string files;
        for (const std::string& f : model.workingDirectoryFiles) files += (files.empty() ? "" : " and ") + f;
        std::fprintf(stderr, "simhost: %s writes %s in the working directory; its cases run one at a time\n",
                     model.name.c_str(), files.c_str());
        jobs = 1;
    }
    return static_cast<size_t>(jobs);
}

// Each case in its own process, `-j` at a time; outcomes in case order.
std::vector<CaseOutcome> runCaseProcesses(const StudyArgs& a, const StudySet& set) {
    const size_t jobs = jobsFor(*findModel(set.model), a.jobs);
    const std::string exe = executablePath();
    std::vector<CaseOutcome> outcomes(set.cases.size());
    runChildren(
        set.cases.size(), jobs,
        [&](size_t k) {
            ChildJob job;
            job.argv = {exe, "study", a.path, "--case", std::to_string(k + 1), "--row", "--case-on-stdin"};
            if (!a.libPath.empty()) job.argv.insert(job.argv.end(), {"--lib", a.libPath});
            job.input = encodeCase(set, k);
            return job;
        },
        [&](size_t k, ChildOutcome& child) { outcomes[k] = outcomeOfChild(child); });
    return outcomes;
}

// The table of every case, its count line and the JSON file; the study's exit status.
int reportStudy(const StudyArgs& a, const StudySet& set, const Table& table, std::vector<CaseOutcome>& outcomes,
                JsonFile& json) {
    size_t failed = 0, nonFinite = 0;
    std::vector<std::string> names;
    std::printf("%s\n", header(table).c_str());
    for (size_t k = 0; k < outcomes.size(); ++k) {
        CaseOutcome& o = outcomes[k];
        failed += o.result == "error";
        nonFinite += o.result == "non-finite";
        // The model's console text matters where the case did not run.
        if (o.result == "error" && !o.console.empty()) o.note += "; " + consoleNote(set.model, o.console);
        std::printf("%s\n", row(table, set.cases[k].name, o).c_str());
        names.push_back(set.cases[k].name);
    }
    std::printf("%zu cases, %zu ran, %zu did not%s\n", set.cases.size(), set.cases.size() - failed, failed,
                nonFinite ? (", " + std::to_string(nonFinite) + " non-finite").c_str() : "");
    if (!a.jsonPath.empty() && !json.write(studyJson(names, outcomes)))
        return fail("cannot write JSON file " + a.jsonPath);
    return failed + nonFinite == 0 ? 0 : 1;
}

}  // namespace

const char* studyHelp() {
    return R"(Study file: one statement per line, '#' starts a comment.

  model quellmark                      the model (first statement)
  base ride_base.scn                   scenario every case extends (default: the model's own);
                                       relative paths are taken from the study file's folder
  restore steady.snap                  every case starts from this snapshot (optional); a case
                                       whose grid event starts before its time is refused
  vary depth 0.05 0.2 0.5 0.9          values of {depth} in case lines
  vary len 0.15 0.5 1 3
  case dip_{depth}_{len}: grid dip 5 {len} {depth}
                                       one case per combination of the variables the line
                                       uses; ';' separates scenario lines of one case
  case asym: grid dip 5 0.15 0.2 1 1
  case jump: grid jump 5 20

usage: simhost study FILE [-j N] [--case K] [--json OUT] [--lib PATH]
`-j N` runs every case in its own process, N at a time, and prints one row per case; `--case K`
runs case K alone (its number from 1, or its name; for a job array) and shows the model's
console text on standard error; `--json OUT` writes {"cases": [{"case", "result",
"ride_through": [one entry per grid event, as in `simhost run --json`]}]}. Tarnveil writes its
logs under fixed names in the working directory, so its cases run one at a time whatever N is.

The row of a case (several grid events: the worst result, the figures of the earliest):
  result        ride-through: the converter was running before the event and ran (again)
                within it and 1 s after it without its run command changing (a blocked bridge
                is noted, not a stop); restarted: it stopped and ran again later; stopped: it
                did not run again; not running: it was not running before the event; no event;
                non-finite: a network quantity or a model output went NaN or infinite (no
                ride-through figures); error: the case did not run (why in the notes)
  V_res_pu      positive-sequence bus voltage (one-cycle DFT), mean over the second half of
                the event's held part (0.1 s after a jump or frequency step), pu of rated
  iq_pu         positive-sequence reactive current into the grid in the same window, pu of
                rated current, > 0 capacitive (supporting the voltage), against the bus
                voltage's own phase, held at its last phase (turning at the nominal
                frequency) where the voltage is below 0.02 pu, so a vanishing voltage does
                not lose it
  P_back_s      from the event end until the one-cycle mean bus power stays at or above 90 %
                of its mean over the second before the event ("-": below 5 % of rating then)
  Vdc_back_s    from the event end until the DC link stays within 5 % of the controller's
                own DC-link reference; "not by end T s": not back when the run ended at T;
                "not by stop T s": not back before the converter stopped at T
  *_peak_*      peaks (stator, rotor, line current, DC link) from the event start to 1 s
                after its end
  notes         a stop (when, the sequence states and the faults active then) and when it
                ran again; time a bridge was blocked; faults raised in that window, trip
                class apart from alarms (a trip-class fault the converter ran through is
                marked so), and those raised later; the model's console text of a case that
                did not run
Exit status: 0 every case ran; 1 a case did not run or went non-finite; 2 the study could not
start. With --case K: 0 ran, 2 did not run, 4 non-finite.
)";
}

int studyMain(const std::vector<std::string>& args) {
    StudyArgs a;
    if (const int rc = readStudyArgs(args, a); rc >= 0) return rc;
    if (a.caseOnStdin) return caseProcessMain(a.libPath);
    StudySet set;
    std::string error;
    if (!readStudy(a.path, set, error)) return fail(error);
    size_t only = SIZE_MAX;
    if (std::string why = checkStudy(a, set, only); !why.empty()) return fail(why);
    JsonFile json;
    if (!a.jsonPath.empty() && !json.open(a.jsonPath)) return fail("cannot write JSON file " + a.jsonPath);
    const Table table = tableOf(set);
    if (only != SIZE_MAX) return runOnlyCase(a, set, only, table, json);
    std::vector<CaseOutcome> outcomes = runCaseProcesses(a, set);
    return reportStudy(a, set, table, outcomes, json);
}

}  // namespace simhost
