#include "Study.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "ModelInfo.h"
#include "Runner.h"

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

// Per-case measures, from the run's steps.
struct CaseMeasures {
    double eventStart = 0, eventEnd = 0;  // s
    double ratedPower = NAN;              // W
    ChannelRef is, ir, id, iq, vdc, pbus;
    bool haveProbes = false;
    double isPeak = NAN, irPeak = NAN, linePeak = NAN, vdcPeak = NAN;
    double vdcPre = NAN, pPre = NAN;
    double lastOut = NAN;  // last time after eventEnd that a quantity was outside its band
    bool outAtEnd = false;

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
        peak(linePeak, std::hypot(v.value(id), v.value(iq)));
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
    std::vector<ChannelRef> refs;
    std::string bad;
    m.haveProbes = resolveChannels(*model, scenario,
                                   {"plant_IsMag", "plant_IrMag", "plant_IlineD", "plant_IlineQ", "plant_Vdc",
                                    "plant_Pbus"},
                                   refs, bad);
    if (m.haveProbes) {
        m.is = refs[0], m.ir = refs[1], m.id = refs[2], m.iq = refs[3], m.vdc = refs[4], m.pbus = refs[5];
        m.ratedPower = plant::paramValue(plant::networkParams(scenario.plant.network), scenario.plant.settings,
                                         "generator_PowerRat");
    }

    RunOptions options;
    options.libraryPath = libPath;
    options.restorePath = set.restorePath;
    options.observers.push_back([&](const StepView& v) { m.observe(v); });
    RunReport report;
    // The library's own messages go to stderr; stdout carries the table.
    std::fflush(stdout);
    const int savedOut = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const bool ok = runScenario(*model, scenario, options, report, error);
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    close(savedOut);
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

std::string selfPath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "simhost";
    buf[n] = '\0';
    return buf;
}

struct Child {
    pid_t pid;
    int fd;
    size_t index;
};

// Starts `simhost study FILE --case K --row` with its stdout on a pipe.
bool spawn(const std::string& exe, const std::string& studyPath, size_t k, const std::string& libPath, Child& c) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]), close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]), close(fds[1]);
        const std::string caseNo = std::to_string(k + 1);
        std::vector<const char*> argv = {exe.c_str(), "study", studyPath.c_str(), "--case", caseNo.c_str(), "--row"};
        if (!libPath.empty()) argv.push_back("--lib"), argv.push_back(libPath.c_str());
        argv.push_back(nullptr);
        execv(exe.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(fds[1]);
    c = {pid, fds[0], k};
    return true;
}

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        s.append(buf, static_cast<size_t>(n));
    }
    close(fd);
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
                for (const StudyCase& other : set.cases)
                    if (other.name == sc.name) return failAt("case '" + sc.name + "' is already given");
                set.cases.push_back(sc);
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

int studyMain(const std::vector<std::string>& args) {
    constexpr const char* kUsage = "usage: simhost study FILE [-j N] [--case K] [--lib PATH]";
    if (args.empty()) return fail(kUsage);
    const std::string path = args[0];
    long jobs = 1, caseNo = 0;
    bool rowOnly = false;
    std::string libPath;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt == "--row") {
            rowOnly = true;
            continue;
        }
        if (i + 1 >= args.size()) return fail("option '" + opt + "' needs a value; " + kUsage);
        const std::string& val = args[++i];
        char* end = nullptr;
        const long n = std::strtol(val.c_str(), &end, 10);
        const bool count = !val.empty() && *end == '\0' && n >= 1 && n <= 100000;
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
    if (!readStudy(path, set, error)) return fail(error);
    if (caseNo > static_cast<long>(set.cases.size()))
        return fail("--case " + std::to_string(caseNo) + ": the study has " + std::to_string(set.cases.size()) +
                    " cases");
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
    const std::string exe = selfPath();
    std::vector<std::string> rows(set.cases.size());
    std::vector<Child> running;
    size_t next = 0, failed = 0;
    while (next < set.cases.size() || !running.empty()) {
        while (next < set.cases.size() && static_cast<long>(running.size()) < jobs) {
            Child c;
            if (!spawn(exe, path, next, libPath, c)) {
                rows[next] = row(set.cases[next].name, "error: cannot start a process", nullptr);
                ++failed;
            } else {
                running.push_back(c);
            }
            ++next;
        }
        if (running.empty()) continue;
        int status = 0;
        const pid_t done = waitpid(-1, &status, 0);
        if (done < 0) {
            if (errno == EINTR) continue;
            return fail("lost the case processes");
        }
        auto it = std::find_if(running.begin(), running.end(), [&](const Child& c) { return c.pid == done; });
        if (it == running.end()) continue;
        std::string out = readAll(it->fd);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        const std::string name = set.cases[it->index].name;
        const bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ran) ++failed;
        if (out.empty() || out.find('\n') != std::string::npos)
            out = row(name, WIFSIGNALED(status) ? "error: stopped by signal " + std::to_string(WTERMSIG(status))
                                                : "error: the case process wrote no row",
                      nullptr);
        rows[it->index] = out;
        running.erase(it);
    }
    std::printf("%s\n", kHeader);
    for (const std::string& r : rows) std::printf("%s\n", r.c_str());
    std::printf("%zu cases, %zu ran, %zu did not\n", set.cases.size(), set.cases.size() - failed, failed);
    return failed == 0 ? 0 : 1;
}

}  // namespace simhost
