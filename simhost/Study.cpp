#include <simhost/Study.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_set>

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

bool readText(const std::string& path, std::string& text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    text = s.str();
    return !f.bad();
}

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
int severity(Verdict v) {
    switch (v) {
    case Verdict::RideThrough: return 0;
    case Verdict::Restarted: return 1;
    case Verdict::Stopped: return 2;
    case Verdict::NotRunning: return 3;
    }
    return 3;
}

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

}  // namespace

bool readStudy(const std::string& path, StudySet& out, std::string& error) {
    std::string text;
    if (!readText(path, text)) {
        error = "cannot read study file " + path;
        return false;
    }
    StudySet set;
    std::map<std::string, std::vector<std::string>> vars;
    std::unordered_set<std::string> caseNames;
    std::istringstream lines(text);
    std::string line;
    int lineNo = 0;
    auto failAt = [&](const std::string& why) {
        error = path + ": line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    bool haveBase = false;
    while (std::getline(lines, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = trim(line);
        if (line.empty()) continue;
        std::istringstream w(line);
        std::string key;
        w >> key;
        std::string rest;
        std::getline(w >> std::ws, rest);
        rest = trim(rest);
        if (set.model.empty() && key != "model") return failAt("a study starts with 'model <name>'");
        if (key == "model") {
            if (!set.model.empty()) return failAt("model is already given");
            if (!findModel(rest)) return failAt("unknown model '" + rest + "'");
            set.model = rest;
            set.baseText = findModel(rest)->defaultScenario;
        } else if (key == "base" || key == "restore") {
            if (rest.empty()) return failAt(key + " needs a file");
            const std::string file = rest[0] == '/' ? rest : folderOf(path) + rest;
            if (key == "base") {
                if (haveBase) return failAt("base is already given");
                if (!readText(file, set.baseText)) return failAt("cannot read scenario file " + file);
                haveBase = true;
            } else {
                if (!set.restorePath.empty()) return failAt("restore is already given");
                set.restorePath = file;
            }
        } else if (key == "vary") {
            std::istringstream v(rest);
            std::string name, value;
            v >> name;
            if (name.empty()) return failAt("vary needs a name and values");
            if (vars.count(name)) return failAt("variable '" + name + "' is already given");
            auto& values = vars[name];
            while (v >> value) values.push_back(value);
            if (values.empty()) return failAt("vary " + name + " needs at least one value");
        } else if (key == "case") {
            const auto colon = rest.find(':');
            if (colon == std::string::npos || trim(rest.substr(0, colon)).empty())
                return failAt("case needs a name, ':' and scenario lines");
            const std::string pattern = rest;
            std::vector<std::string> used = variablesIn(pattern);
            for (const std::string& u : used)
                if (!vars.count(u)) return failAt("no 'vary " + u + "' before this case");
            // Every combination of the used variables, the first varying slowest.
            std::vector<size_t> at(used.size(), 0);
            for (bool more = true; more;) {
                std::string s = pattern;
                for (size_t i = 0; i < used.size(); ++i) s = substitute(s, used[i], vars[used[i]][at[i]]);
                const auto c = s.find(':');
                StudyCase sc;
                sc.name = trim(s.substr(0, c));
                std::istringstream parts(s.substr(c + 1));
                for (std::string part; std::getline(parts, part, ';');)
                    if (!trim(part).empty()) sc.lines.push_back(trim(part));
                if (!caseNames.insert(sc.name).second) return failAt("case '" + sc.name + "' is already given");
                set.cases.push_back(std::move(sc));
                more = false;
                for (size_t i = used.size(); i-- > 0;) {
                    if (++at[i] < vars[used[i]].size()) {
                        more = true;
                        break;
                    }
                    at[i] = 0;
                }
            }
        } else {
            return failAt("unknown keyword '" + key + "' (model, base, restore, vary, case)");
        }
    }
    if (set.model.empty()) {
        error = path + ": no model given";
        return false;
    }
    if (set.cases.empty()) {
        error = path + ": no case given";
        return false;
    }
    out = std::move(set);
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
                rated current, > 0 capacitive (supporting the voltage); a dip or swell: in the
                frame of the source's phase before the event carried on at the nominal
                frequency (a vanishing voltage does not lose it); a jump or frequency event:
                against the voltage's own phase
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
    constexpr const char* kUsage = "usage: simhost study FILE [-j N] [--case K] [--json OUT] [--lib PATH]";
    if (args.empty()) return fail(kUsage);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::fputs(studyHelp(), stdout);
            return 0;
        }
    const std::string path = args[0];
    long long jobs = 1;
    bool rowOnly = false, caseOnStdin = false;
    std::string libPath, caseArg, jsonPath;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt == "--row") {
            rowOnly = true;
            continue;
        }
        if (opt == "--case-on-stdin") {  // a case process: its case comes composed on stdin
            caseOnStdin = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail("option '" + opt + "' needs a value; " + kUsage);
        const std::string& val = args[++i];
        if (opt == "-j") {
            int64_t n = 0;
            if (!parseInt64(val, n) || n < 1 || n > 100000)
                return fail("-j needs a number of processes >= 1, not '" + quoteInput(val) + "'");
            jobs = n;
        } else if (opt == "--case") {
            if (val.empty()) return fail("--case needs a case number or name");
            caseArg = val;
        } else if (opt == "--json") {
            jsonPath = val;
        } else if (opt == "--lib") {
            libPath = val;
        } else {
            return fail("unknown option '" + quoteInput(opt) + "'; " + kUsage);
        }
    }
    StudySet set;
    std::string error;
    if (caseOnStdin) {
        // A case's process: its outcome, encoded, on standard output for the study.
        binaryStdio();
        if (!decodeCase(readStdin(), set)) return fail("the case on standard input is damaged");
        const CaseOutcome o = runCase(set, 0, libPath);
        const std::string out = encodeOutcome(o);
        std::fwrite(out.data(), 1, out.size(), stdout);
        return caseStatus(o);
    }
    if (!readStudy(path, set, error)) return fail(error);
    size_t only = SIZE_MAX;
    if (!caseArg.empty() && (only = caseIndex(set, caseArg, error)) == SIZE_MAX) return fail(error);
    if (!jsonPath.empty() && (jsonPath == path || jsonPath == set.restorePath))
        return fail("--json " + jsonPath + " would overwrite an input of the study");
    if (std::string why = checkShared(set); !why.empty()) return fail(why);
    JsonFile json;
    if (!jsonPath.empty() && !json.open(jsonPath)) return fail("cannot write JSON file " + jsonPath);
    const Table table = tableOf(set);
    if (only != SIZE_MAX) {
        const CaseOutcome o = runCase(set, only, libPath);
        printConsoleLines(set.model, o.console);
        if (!rowOnly) std::printf("%s\n", header(table).c_str());
        std::printf("%s\n", row(table, set.cases[only].name, o).c_str());
        if (!jsonPath.empty() && !json.write(studyJson({set.cases[only].name}, {o})))
            return fail("cannot write JSON file " + jsonPath);
        return caseStatus(o);
    }

    // Each case in its own process, `jobs` at a time; rows in case order.
    const ModelInfo& model = *findModel(set.model);
    if (jobs > 1 && !model.workingDirectoryFiles.empty()) {
        std::string files;
        for (const std::string& f : model.workingDirectoryFiles) files += (files.empty() ? "" : " and ") + f;
        std::fprintf(stderr, "simhost: %s writes %s in the working directory; its cases run one at a time\n",
                     model.name.c_str(), files.c_str());
        jobs = 1;
    }
    const std::string exe = executablePath();
    std::vector<CaseOutcome> outcomes(set.cases.size());
    runChildren(
        set.cases.size(), static_cast<size_t>(jobs),
        [&](size_t k) {
            ChildJob job;
            job.argv = {exe, "study", path, "--case", std::to_string(k + 1), "--row", "--case-on-stdin"};
            if (!libPath.empty()) job.argv.insert(job.argv.end(), {"--lib", libPath});
            job.input = encodeCase(set, k);
            return job;
        },
        [&](size_t k, ChildOutcome& child) { outcomes[k] = outcomeOfChild(child); });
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
    if (!jsonPath.empty() && !json.write(studyJson(names, outcomes)))
        return fail("cannot write JSON file " + jsonPath);
    return failed + nonFinite == 0 ? 0 : 1;
}

}  // namespace simhost
