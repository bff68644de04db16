#include "Study.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_set>

#include "ChildProcess.h"
#include "Loader.h"
#include "ModelInfo.h"
#include "Runner.h"
#include "Snapshot.h"
#include "plant/Network.h"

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

std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// A quantity of the table as a network describes it: the unit and the start
// of the meaning of a probe (or, for the rated power, words of the meaning of
// a plant parameter).
struct Quantity {
    const char* unit;
    const char* meaning;
};
constexpr Quantity kStatorCurrent{"A", "stator current"}, kRotorCurrent{"A", "rotor current"},
    kLineCurrent{"A", "line current"}, kDcLink{"V", "DC-link voltage"},
    kBusPower{"W", "active power delivered to the grid at the bus"}, kRatedPower{"W", "rated power"};

// Names of the network's probes that are `q`, in the network's order.
std::vector<std::string> probesOf(const plant::Network& net, const Quantity& q) {
    std::vector<std::string> names;
    for (size_t i = 0; i < net.probeNames().size(); ++i)
        if (net.probeUnits()[i] == q.unit && net.probeMeanings()[i].rfind(q.meaning, 0) == 0)
            names.push_back(net.probeNames()[i]);
    return names;
}

// Per-case measures, from the run's steps.
struct CaseMeasures {
    double eventStart = 0, eventEnd = 0;  // s
    double ratedPower = NAN;              // W
    ChannelRef is, ir, vdc, pbus;
    std::vector<ChannelRef> line;  // components of the line current
    bool haveProbes = false;
    double isPeak = NAN, irPeak = NAN, linePeak = NAN, vdcPeak = NAN;
    double vdcPre = NAN, pPre = NAN;
    double lastOut = NAN;  // last time after eventEnd that a quantity was outside its band
    bool outAtEnd = false;

    // Finds the quantities in the description of the scenario's network; without
    // all of them (or without a network) the case reports no measures.
    void find(const ModelInfo& model, const Scenario& scenario) {
        std::string error;
        const auto net = plant::makeNetwork(model.name, scenario.plant, kHostStep, error);
        if (!net) return;
        std::vector<std::string> names;
        for (const Quantity* q : {&kStatorCurrent, &kRotorCurrent, &kDcLink, &kBusPower}) {
            const std::vector<std::string> found = probesOf(*net, *q);
            if (found.size() != 1) return;
            names.push_back(found[0]);
        }
        const std::vector<std::string> lineNames = probesOf(*net, kLineCurrent);
        if (lineNames.empty()) return;
        names.insert(names.end(), lineNames.begin(), lineNames.end());
        for (const plant::ParamInfo& p : plant::networkParams(scenario.plant.network))
            if (std::string(p.unit) == kRatedPower.unit && std::strstr(p.meaning, kRatedPower.meaning))
                ratedPower = plant::paramValue(plant::networkParams(scenario.plant.network), scenario.plant.settings,
                                               p.name);
        std::vector<ChannelRef> refs;
        std::string bad;
        if (std::isnan(ratedPower) || !resolveChannels(model, scenario, names, refs, bad)) return;
        is = refs[0], ir = refs[1], vdc = refs[2], pbus = refs[3];
        line.assign(refs.begin() + 4, refs.end());
        haveProbes = true;
    }

    void observe(const StepView& v) {
        if (!haveProbes) return;
        const double vd = v.value(vdc), p = v.value(pbus);
        if (v.t < eventStart) {
            vdcPre = vd, pPre = p;
            return;
        }
        auto peak = [](double& m, double x) { m = std::isnan(m) ? x : std::max(m, x); };
        peak(isPeak, v.value(is));
        peak(irPeak, v.value(ir));
        double lineMag = 0;
        for (const ChannelRef& c : line) lineMag = std::hypot(lineMag, v.value(c));
        peak(linePeak, lineMag);
        peak(vdcPeak, vd);
        if (v.t < eventEnd) return;
        const bool out = std::isnan(vdcPre) || std::fabs(vd - vdcPre) > 0.05 * std::fabs(vdcPre) ||
                         std::fabs(p - pPre) > 0.05 * ratedPower;
        if (out) lastOut = v.t;
        outAtEnd = out;
    }
    std::string recovery() const {
        if (!haveProbes) return "-";
        if (outAtEnd) return "not recovered";
        return fixed(std::isnan(lastOut) ? 0.0 : lastOut - eventEnd + kHostStep, 4);
    }
};

constexpr const char* kHeader = "case                      result                                               Is_peak_A  "
                                "Ir_peak_A  Iline_peak_A  Vdc_peak_V  recover_s";

std::string row(const std::string& name, const std::string& result, const CaseMeasures* m) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%-25s %-52s %10s %10s %13s %11s %10s", name.c_str(), result.c_str(),
                  m ? fixed(m->isPeak, 1).c_str() : "-", m ? fixed(m->irPeak, 1).c_str() : "-",
                  m ? fixed(m->linePeak, 1).c_str() : "-", m ? fixed(m->vdcPeak, 1).c_str() : "-",
                  m ? m->recovery().c_str() : "-");
    return buf;
}

// Runs case k (0-based) in this process; writes its row to `rowOut`. Returns 0 when it ran.
int runCase(const StudySet& set, size_t k, const std::string& libPath, FILE* rowOut) {
    const StudyCase& c = set.cases[k];
    const ModelInfo* model = findModel(set.model);
    auto failRow = [&](const std::string& why) {
        std::fprintf(rowOut, "%s\n", row(c.name, "error: " + why, nullptr).c_str());
        return 2;
    };
    Scenario base, scenario;
    std::string error, text = set.baseText;
    if (!parseScenario(text, *model, base, error)) return failRow("base scenario: " + error);
    for (const std::string& l : c.lines) text += "\n" + l;
    if (!parseScenario(text, *model, scenario, error)) return failRow(error);

    CaseMeasures m;
    m.eventStart = set.restorePath.empty() ? 0.0 : -1.0;
    bool first = true;
    for (size_t i = base.plant.grid.size(); i < scenario.plant.grid.size(); ++i) {
        const plant::GridEvent& e = scenario.plant.grid[i];
        const double end = e.end();
        m.eventStart = first ? e.t0 : std::min(m.eventStart, e.t0);
        m.eventEnd = first ? end : std::max(m.eventEnd, end);
        first = false;
    }
    m.find(*model, scenario);

    RunOptions options;
    options.libraryPath = libPath;
    options.restorePath = set.restorePath;
    options.observers.push_back([&](const StepView& v) { m.observe(v); });
    RunReport report;
    bool ok;
    {
        // The library's own messages go to stderr; stdout carries the table.
        StdoutToStderr libraryMessages;
        ok = runScenario(*model, scenario, options, report, error);
    }
    if (!ok) return failRow(error);
    // The first trip that counts (not one of the model's own start-up), before
    // the event as well: a case that never got to its event did not ride through.
    std::string result = "ride-through";
    for (const FaultRecord& f : report.faults)
        if (f.trip && f.expected.empty()) {
            char at[48];
            std::snprintf(at, sizeof at, " @%.4g s%s", f.raised, f.raised < m.eventStart ? " (before the event)" : "");
            result = "TRIP " + f.name + at;
            break;
        }
    std::fprintf(rowOut, "%s\n", row(c.name, result, &m).c_str());
    return 0;
}

// A case handed to its process: the model, the case's name and lines, the
// restore path and the base text, each as <length>:<bytes>, so that the process
// need not read the study again.
std::string encodeCase(const StudySet& set, size_t k) {
    std::string out;
    auto field = [&](const std::string& f) { out += std::to_string(f.size()) + ":" + f; };
    const StudyCase& c = set.cases[k];
    field(set.model), field(c.name), field(set.restorePath), field(set.baseText);
    field(std::to_string(c.lines.size()));
    for (const std::string& l : c.lines) field(l);
    return out;
}

bool decodeCase(const std::string& text, StudySet& set) {
    size_t at = 0;
    auto field = [&](std::string& f) {
        const size_t colon = text.find(':', at);
        if (colon == std::string::npos || colon == at || colon - at > 18) return false;
        for (size_t i = at; i < colon; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        const unsigned long long n = std::strtoull(text.c_str() + at, nullptr, 10);
        if (n > text.size() - colon - 1) return false;
        f = text.substr(colon + 1, n);
        at = colon + 1 + n;
        return true;
    };
    StudyCase c;
    std::string count;
    if (!field(set.model) || !field(c.name) || !field(set.restorePath) || !field(set.baseText) || !field(count))
        return false;
    char* end = nullptr;
    const long long n = std::strtoll(count.c_str(), &end, 10);
    if (count.empty() || *end != '\0' || n < 0) return false;
    for (long long i = 0; i < n; ++i)
        if (!field(c.lines.emplace_back())) return false;
    if (at != text.size() || !findModel(set.model)) return false;
    set.cases = {std::move(c)};
    return true;
}

std::string readStdin() {
    std::string s;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;) s.append(buf, n);
    return s;
}

int fail(const std::string& line) {
    std::fprintf(stderr, "simhost: %s\n", line.c_str());
    return 2;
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

// What every case needs before any runs: a base scenario that parses and a
// restore file that is a snapshot of the model. Empty when they are sound.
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
    return "";
}

// The row of a case from what its process wrote and how it ended.
std::string caseRow(const std::string& name, const ChildOutcome& c) {
    if (!c.started) return row(name, "error: cannot start a process", nullptr);
    std::string out = c.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (!out.empty() && out.find('\n') == std::string::npos) return out;
    return row(name, c.exited ? "error: the case process wrote no row" : "error: stopped by " + c.stoppedBy, nullptr);
}

}  // namespace

int studyMain(const std::vector<std::string>& args) {
    constexpr const char* kUsage = "usage: simhost study FILE [-j N] [--case K] [--lib PATH]";
    if (args.empty()) return fail(kUsage);
    const std::string path = args[0];
    long long jobs = 1, caseNo = 0;
    bool rowOnly = false, caseOnStdin = false;
    std::string libPath;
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
        char* end = nullptr;
        errno = 0;
        const long long n = std::strtoll(val.c_str(), &end, 10);
        const bool count = !val.empty() && *end == '\0' && errno == 0 && n >= 1 && n <= 100000;
        if (opt == "-j") {
            if (!count) return fail("-j needs a number of processes >= 1, not '" + val + "'");
            jobs = n;
        } else if (opt == "--case") {
            if (!count) return fail("--case needs a case number >= 1, not '" + val + "'");
            caseNo = n;
        } else if (opt == "--lib") {
            libPath = val;
        } else {
            return fail("unknown option '" + opt + "'; " + kUsage);
        }
    }
    StudySet set;
    std::string error;
    if (caseOnStdin) {
        binaryStdio();
        if (!decodeCase(readStdin(), set)) return fail("the case on standard input is damaged");
        return runCase(set, 0, libPath, stdout);
    }
    if (!readStudy(path, set, error)) return fail(error);
    if (caseNo > static_cast<long long>(set.cases.size()))
        return fail("--case " + std::to_string(caseNo) + ": the study has " + std::to_string(set.cases.size()) +
                    " cases");
    if (std::string why = checkShared(set); !why.empty()) return fail(why);
    if (caseNo > 0) {
        if (!rowOnly) std::printf("%s\n", kHeader);
        return runCase(set, static_cast<size_t>(caseNo - 1), libPath, stdout);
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
    std::vector<std::string> rows(set.cases.size());
    size_t failed = 0;
    runChildren(
        set.cases.size(), static_cast<size_t>(jobs),
        [&](size_t k) {
            ChildJob job;
            job.argv = {exe, "study", path, "--case", std::to_string(k + 1), "--row", "--case-on-stdin"};
            if (!libPath.empty()) job.argv.insert(job.argv.end(), {"--lib", libPath});
            job.input = encodeCase(set, k);
            return job;
        },
        [&](size_t k, ChildOutcome& outcome) {
            if (!outcome.exited || outcome.exitCode != 0) ++failed;
            rows[k] = caseRow(set.cases[k].name, outcome);
        });
    std::printf("%s\n", kHeader);
    for (const std::string& r : rows) std::printf("%s\n", r.c_str());
    std::printf("%zu cases, %zu ran, %zu did not\n", set.cases.size(), set.cases.size() - failed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace simhost
