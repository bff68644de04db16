#include <simhost/report/StudyTable.h>

#include <algorithm>
#include <cmath>

#include <simhost/report/ReportJson.h>
#include <simhost/report/RideThroughTable.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

constexpr size_t kResultWidth = 12;  // "ride-through", "not reached"

// Padded to w characters (a name beyond ASCII counts its characters, not its bytes).
std::string padRight(const std::string& s, size_t w) {
    const size_t n = utf8Count(s);
    return n >= w ? s : s + std::string(w - n, ' ');
}
std::string padLeft(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

std::string tableLine(const StudyTable& t, const std::string& name, const std::string& result,
                      const std::vector<std::string>& figures, const std::string& note) {
    std::string s = padRight(quoteInput(name), t.nameWidth) + " " + padRight(result, kResultWidth);
    for (size_t i = 0; i < t.heads.size(); ++i)
        s += "  " + padLeft(i < figures.size() && !figures[i].empty() ? figures[i] : "-", t.widths[i]);
    if (!note.empty()) s += "  " + note;
    return s;
}

std::string seconds(double v) { return formatG(v, 4) + " s"; }

std::string eventName(const RideThroughEntry& e) { return e.kind + " " + seconds(e.t0); }

// Faults outside every event's window (to kWindowAfter after its end): counted trips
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
            for (std::size_t g : e.faults) inWindow = inWindow || &report.faults[g] == &f;
        if (inWindow) continue;
        std::string& list = f.raised < first ? before : later;
        list += std::string(list.empty() ? "" : ", ") + (f.trip ? "trip-class " : "alarm ") + f.name + " @" +
                seconds(f.raised);
    }
    if (!before.empty()) notes.push_back((entries.empty() ? "raised: " : "raised before the event: ") + before);
    if (!later.empty())
        notes.push_back("raised later than " + seconds(ridethrough::kWindowAfter) + " after the event: " + later);
}

// The table's cells of a case that ran to its end: the worst verdict of its
// events, the figures of the earliest, the notes of each.
CaseOutcome ranOutcome(const ModelInfo& model, const std::vector<RideThroughEntry>& entries, const RunReport& report) {
    CaseOutcome o;
    std::vector<std::string> notes;
    if (entries.empty()) {
        o.result = "no event";
    } else {
        const RideThroughEntry* worst = &entries.front();
        for (const RideThroughEntry& e : entries)
            if (verdictSeverity(e.verdict.verdict) > verdictSeverity(worst->verdict.verdict)) worst = &e;
        o.result = verdictName(worst->verdict.verdict);
        const auto earliest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.t0 < b.t0;
        });
        o.figures = rideThroughCells(model, *earliest);
        o.figuresFrom = earliest - entries.begin();
        if (entries.size() > 1) {
            std::string events = std::to_string(entries.size()) + " events, figures of the earliest:";
            for (const RideThroughEntry& x : entries)
                events += " " + eventName(x) + " " + verdictName(x.verdict.verdict) + ";";
            events.pop_back();
            notes.push_back(events);
        }
    }
    for (const RideThroughEntry& e : entries) rideThroughNotes(report, e, entries.size() > 1 ? eventName(e) + ": " : "", notes);
    addFaultsOutside(entries, report, notes);
    for (const std::string& w : report.warnings) notes.push_back(w);
    for (const std::string& n : notes) o.note += (o.note.empty() ? "" : "; ") + n;
    return o;
}

// A case whose network or model outputs went NaN or infinite: its figures are not to be trusted.
CaseOutcome nonFiniteOutcome(const RunReport& report) {
    CaseOutcome o;
    o.result = "non-finite";
    if (report.stoppedNonFinite.seen()) {
        const NonFiniteAt& n = report.stoppedNonFinite;
        o.note = n.kind + " " + n.quantity + " not finite at step " + std::to_string(n.step) + " (" +
                 seconds(n.time) + "): the run stopped there";
    } else {
        const NonFiniteAt& n = report.firstNonFiniteOutput;
        o.note = std::to_string(report.nonFiniteOutputs) + " non-finite model output value(s), the first " +
                 n.quantity + " at step " + std::to_string(n.step) + " (" + seconds(n.time) + ")";
    }
    return o;
}

}  // namespace

StudyTable tableOf(const ModelInfo& model, const std::vector<std::string>& names) {
    StudyTable t;
    // A name is shown as every echo of input is: cut to 80 characters, control bytes escaped.
    for (const std::string& name : names) t.nameWidth = std::max(t.nameWidth, utf8Count(quoteInput(name)));
    for (const FigureColumn& c : rideThroughColumns(model)) {
        t.heads.push_back(c.head);
        t.widths.push_back(c.width);
    }
    return t;
}

std::string tableHeader(const StudyTable& t) { return tableLine(t, "case", "result", t.heads, "notes"); }

std::string tableRow(const StudyTable& t, const std::string& name, const CaseOutcome& o) {
    return tableLine(t, name, o.result, o.figures, o.note);
}

CaseOutcome outcomeOf(const ModelInfo& model, RunReport report) {
    CaseOutcome o;
    if (!report.failure.empty()) {
        o.result = "error";
        o.note = report.failure;
        for (const std::string& w : report.warnings) o.note += "; " + w;
        // The model's console text matters where the case did not run.
        std::string console;
        for (const std::string& l : report.console) console += (console.empty() ? "" : " | ") + model.name + ": " + l;
        if (!console.empty()) o.note += "; " + console;
    } else if (report.stoppedNonFinite.seen() || report.nonFiniteOutputs > 0) {
        o = nonFiniteOutcome(report);
    } else {
        o = ranOutcome(model, report.rideThrough, report);
    }
    o.report = std::move(report);
    return o;
}

int caseStatus(const CaseOutcome& o) { return o.result == "error" ? 2 : o.result == "non-finite" ? 4 : 0; }

namespace {

// A case's row in the study's JSON: its name, its cells and its report, whose
// ride-through entry `figures_from` the row's figures are of.
struct CaseRow {
    const ModelInfo& model;
    const std::string& name;
    const CaseOutcome& o;
    template <class R, class F>
    static void fields(R& r, F&& f) {
        f("case", r.name), f("result", r.o.result), f("note", r.o.note);
        f("figures_from", writeOnly(r.o.figuresFrom < 0 ? Json(nullptr) : Json(r.o.figuresFrom)));
        f("report", ReportField{r.model, r.o.report});
    }
};

}  // namespace

std::string studyJson(const ModelInfo& model, const std::vector<std::string>& names,
                      const std::vector<CaseOutcome>& outcomes) {
    Json cases = Json::array();
    for (size_t k = 0; k < outcomes.size(); ++k) cases.push_back(toJsonValue(CaseRow{model, names[k], outcomes[k]}));
    return jsonText({{"cases", std::move(cases)}});
}

}  // namespace simhost
