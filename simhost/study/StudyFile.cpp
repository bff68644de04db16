#include <simhost/study/Study.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <simhost/ModelInfo.h>
#include <simhost/files/FileRead.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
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

// What the reader knows while it goes through the lines of one study.
struct StudyParse {
    StudySet set;
    std::map<std::string, std::vector<std::string>> vars;
    std::unordered_set<std::string> caseNames;
    int lineNo = 0;
    std::string key, rest;  // the current statement: its keyword and the rest of its line
    std::string error;

    bool fail(const std::string& why) {
        return refuseWith(error, quotePath(set.path) + ": line " + std::to_string(lineNo) + ": " + why);
    }
    // The file a base or restore statement names, relative to the study's folder.
    std::string file() const { return std::filesystem::path(rest).is_absolute() ? rest : folderOf(set.path) + rest; }
};

bool readModel(StudyParse& p) {
    if (!p.set.model.empty()) return p.fail("model is already given");
    const ModelInfo* model = findModel(p.rest);
    if (!model) return p.fail("unknown model '" + quoteInput(p.rest) + "'");
    p.set.model = p.rest;
    p.set.baseText = model->defaultScenario;
    p.set.baseOrigin = model->name + "'s default scenario";
    return true;
}

bool readBase(StudyParse& p) {
    if (p.rest.empty()) return p.fail("base needs a file");
    if (!p.set.cases.empty()) return p.fail("base comes before the cases");
    const std::string file = p.file();
    if (!p.set.basePath.empty()) return p.fail("base is already given");
    // A study is read, and checked, before anything else is: it reads no pipe.
    if (p.rest == "-")
        return p.fail("base -: a study's base is a file; standard input is read only by 'simhost run --scenario -'");
    std::string why;
    if (!readTextFile(file, p.set.baseText, why)) return p.fail("cannot read the base scenario: " + why);
    p.set.basePath = file;
    p.set.baseOrigin = file;
    return true;
}

bool readRestore(StudyParse& p) {
    if (p.rest.empty()) return p.fail("restore needs a file");
    if (!p.set.restorePath.empty()) return p.fail("restore is already given");
    p.set.restorePath = p.file();
    return true;
}

bool readVary(StudyParse& p) {
    std::istringstream v(p.rest);
    std::string name, value;
    v >> name;
    if (name.empty()) return p.fail("vary needs a name and values");
    if (p.vars.count(name)) return p.fail("variable '" + quoteInput(name) + "' is already given");
    auto& values = p.vars[name];
    while (v >> value) values.push_back(value);
    if (values.empty()) return p.fail("vary " + quoteInput(name) + " needs at least one value");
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

// One case per combination of the variables the line uses, so many cases in
// all: the count is known before any is made.
bool readCase(StudyParse& p) {
    const auto colon = p.rest.find(':');
    if (colon == std::string::npos || trim(p.rest.substr(0, colon)).empty())
        return p.fail("case needs a name, ':' and scenario lines");
    const std::string& pattern = p.rest;
    const std::vector<std::string> used = variablesIn(pattern);
    for (const std::string& u : used)
        if (!p.vars.count(u)) return p.fail("no 'vary " + quoteInput(u) + "' before this case");
    // The count held at one past the room left, so that the product cannot overflow.
    const size_t room = kMaxStudyCases - p.set.cases.size();
    size_t count = 1;
    for (const std::string& u : used) count = std::min(count * p.vars.at(u).size(), room + 1);
    if (count > room)
        return p.fail("the study would have more than " + std::to_string(kMaxStudyCases) +
                      " cases (the limit of one study; its vary lists multiply)");
    std::vector<size_t> at(used.size(), 0);
    do {
        std::string s = pattern;
        for (size_t i = 0; i < used.size(); ++i) s = substitute(s, used[i], p.vars.at(used[i])[at[i]]);
        StudyCase sc = caseOfLine(s);
        sc.line = p.lineNo;
        if (!p.caseNames.insert(sc.name).second)
            return p.fail("case '" + quoteInput(sc.name) + "' is already given");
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
    return p.fail("unknown keyword '" + quoteInput(p.key) + "' (model, base, restore, vary, case)");
}

}  // namespace

bool readStudy(const std::string& path, StudySet& out, std::string& error) {
    StudyParse p;
    p.set.path = path;
    std::string text;
    if (!readTextFile(path, text, error)) return refuseWith(error, "cannot read the study file: " + error);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        ++p.lineNo;
        if (!readStudyLine(p, line)) return refuseWith(error, p.error);
    }
    if (p.set.model.empty() || p.set.cases.empty())
        return refuseWith(error, quotePath(path) + (p.set.model.empty() ? ": no model given" : ": no case given"));
    out = std::move(p.set);
    return true;
}

}  // namespace simhost
