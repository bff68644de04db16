#include <simhost/report/StudyTable.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <simhost/report/ReportJson.h>
#include <simhost/report/RideThroughTable.h>
#include <simhost/report/RideThroughText.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

constexpr size_t kEventTagWidth = 3;  // " #2": the event a cell of a case of several events is of

// Padded to w characters (a name beyond ASCII counts its characters, not its bytes).
std::string padRight(const std::string& s, size_t w) {
    const size_t n = utf8Count(s);
    return n >= w ? s : s + std::string(w - n, ' ');
}
std::string padLeft(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

std::string tableLine(const StudyTable& t, const std::string& name, const std::string& result,
                      const std::vector<std::string>& figures, const std::string& note) {
    std::string s = padRight(quoteInput(name), t.nameWidth) + " " + padRight(result, t.resultWidth);
    for (size_t i = 0; i < t.heads.size(); ++i)
        s += "  " + padLeft(i < figures.size() && !figures[i].empty() ? figures[i] : "-", t.widths[i]);
    if (!note.empty()) s += "  " + note;
    return s;
}

std::string seconds(double v) { return formatG(v, 4) + " s"; }

std::string eventName(const RideThroughEntry& e) { return e.kind + " " + seconds(e.t0); }

// Faults outside every event's window (to kWindowAfter after its end), counted
// or not, alarms too, before the first event and after it (a held frequency,
// say), but for those raised before the converter first ran (all of a run
// where it never ran): its start-up's, which the summary lists.
void addFaultsOutside(const std::vector<RideThroughEntry>& entries, const RunReport& report,
                      std::vector<std::string>& notes) {
    std::string before, later;
    double first = INFINITY;
    for (const RideThroughEntry& e : entries) first = std::min(first, e.t0);
    std::vector<bool> inWindow(report.faults.size(), false);
    for (const RideThroughEntry& e : entries)
        for (std::size_t g : e.faults)
            if (g < inWindow.size()) inWindow[g] = true;
    for (std::size_t k = 0; k < report.faults.size(); ++k) {
        const FaultRecord& f = report.faults[k];
        if (inWindow[k] || f.atRestoredStart || !(f.raised >= report.firstRunning)) continue;
        std::string& list = f.raised < first ? before : later;
        list += std::string(list.empty() ? "" : ", ") + (f.trip ? "trip-class " : "alarm ") + faultText(f, 4);
    }
    if (!before.empty()) notes.push_back((entries.empty() ? "raised: " : "raised before the event: ") + before);
    if (!later.empty())
        notes.push_back("raised later than " + seconds(ridethrough::kWindowAfter) + " after the event: " + later);
}

// The largest value of the model's peak `k` an entry has (NaN: none).
double peakOf(const ModelInfo& model, const RideThroughEntry& e, long k) {
    const std::string& name = model.operation.peaks[static_cast<size_t>(k)].name;
    for (const RideThroughPeak& p : e.peaks)
        if (p.name == name && std::isfinite(p.value)) return p.value;
    return NAN;
}

// The cells of a case's events that were reached (`reached`, in start order):
// the earliest's, but in a peak's column that of the event with the case's
// largest peak; in a case of several events each cell ends in the number of
// the event it is of (" #2": its second by start, of all its events). No
// event reached: no figure in any column.
void rowCells(const ModelInfo& model, const std::vector<RideThroughEntry>& entries, const std::vector<size_t>& order,
              const std::vector<size_t>& reached, CaseOutcome& o) {
    const std::vector<FigureColumn> columns = rideThroughColumns(model);
    if (reached.empty()) {
        o.figures.assign(columns.size(), "-");
        o.cellsFrom.assign(columns.size(), -1);
        return;
    }
    std::vector<std::vector<std::string>> cells;
    for (const RideThroughEntry& e : entries) cells.push_back(rideThroughCells(model, e));
    const size_t earliest = reached.front();
    std::vector<size_t> number(entries.size());
    for (size_t n = 0; n < order.size(); ++n) number[order[n]] = n + 1;
    for (size_t c = 0; c < columns.size() && c < cells[earliest].size(); ++c) {
        size_t from = earliest;
        if (columns[c].peak >= 0)
            for (size_t i : reached) {
                const double v = peakOf(model, entries[i], columns[c].peak), best = peakOf(model, entries[from], columns[c].peak);
                if (std::isfinite(v) && (!std::isfinite(best) || v > best)) from = i;
            }
        std::string cell = cells[from][c];
        const bool figure = !cell.empty() && cell != "-";
        if (figure && entries.size() > 1) cell += " #" + std::to_string(number[from]);
        o.figures.push_back(cell);
        o.cellsFrom.push_back(figure ? static_cast<long>(from) : -1);
    }
    o.figuresFrom = static_cast<long>(earliest);
}

// An entry's whole verdict ranked: worse verdicts higher, and of one verdict
// the one with a trip-class fault raised in its window.
int rank(const RideThroughEntry& e) { return 2 * verdictSeverity(e.verdict.verdict) + !e.verdict.trips.empty(); }

// The notes of each event in start order, `which` before each: a stop inside
// several events' windows is said once, at the first, with the others named.
void eventNotes(const RunReport& report, const std::vector<RideThroughEntry>& entries,
                const std::vector<size_t>& order, std::vector<std::string>& notes) {
    struct Said {
        size_t note;               // its place in notes
        std::string also;          // the later events whose windows it is in
    };
    std::vector<Said> said(report.stops.size(), {SIZE_MAX, ""});
    for (size_t n = 0; n < order.size(); ++n) {
        const RideThroughEntry& e = entries[order[n]];
        const std::string which =
            entries.size() > 1 ? "#" + std::to_string(n + 1) + " " + eventName(e) + ": " : std::string();
        std::vector<std::string> own;
        rideThroughNotes(report, e, which, own);
        for (std::size_t k : e.verdict.stops) {
            if (k >= said.size()) continue;
            const std::string text = which + stopText(report.stops[k], report.faults, e.runEnd, 4);
            const auto it = std::find(own.begin(), own.end(), text);
            if (it == own.end()) continue;
            if (said[k].note == SIZE_MAX) {
                said[k].note = notes.size() + static_cast<size_t>(it - own.begin());
            } else {
                said[k].also += std::string(said[k].also.empty() ? "" : ", ") + "#" + std::to_string(n + 1);
                own.erase(it);
            }
        }
        const std::string before =
            which + "before-values over " + seconds(e.pReferenceFrom) + " .. " + seconds(e.pReferenceTo);
        if (!e.referenceAcross.empty()) {
            std::string stops;
            for (std::size_t k : e.referenceAcross)
                if (k < report.stops.size()) stops += (stops.empty() ? "" : ", ") + seconds(report.stops[k].at);
            own.push_back(before + ", from before the stop at " + stops);
        }
        // Before-values a resume lost: why the cells that need them read "-".
        const Reason lost = noReferenceReason(e.disturbed);
        if (lost != Reason::NoReference && std::isnan(e.vPrePu) && e.verdict.verdict != Verdict::NotReached)
            own.push_back(which + "no before-values (their cells \"-\"): " + reasonWords({lost}));
        if (e.beforeNotSteady)
            own.push_back(before + ", which the summary judges not steady (" + seconds(e.notSteadyFrom) + " .. " +
                          seconds(e.notSteadyTo) + ")");
        notes.insert(notes.end(), own.begin(), own.end());
    }
    for (const Said& s : said)
        if (!s.also.empty()) notes[s.note] += " (also inside the window of " + s.also + ")";
}

// The table's cells of a case that ran to its end: of the events it reached
// (an event not reached is no verdict of the converter's), the worst verdict
// of those at which the converter was running, with a trip raised where any
// event raised one, and the figures of the earliest with the case's largest peaks; the
// notes of each event, the ones not reached named there.
CaseOutcome ranOutcome(const ModelInfo& model, const std::vector<RideThroughEntry>& entries, const RunReport& report) {
    CaseOutcome o;
    std::vector<std::string> notes;
    std::vector<size_t> order(entries.size()), reached;
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries[a].t0 < entries[b].t0; });
    for (size_t i : order)
        if (entries[i].verdict.verdict != Verdict::NotReached) reached.push_back(i);
    if (entries.empty()) {
        o.result = CaseResult::NoEvent;
        rowCells(model, entries, order, reached, o);
    } else {
        // The worst verdict of the events at which the converter was running;
        // not running only where it ran at none, not reached where none was.
        const auto ran = [&](size_t i) { return entries[i].verdict.verdict != Verdict::NotRunning; };
        const RideThroughEntry* worst = reached.empty() ? &entries[order.front()] : &entries[reached.front()];
        for (size_t i : reached) {
            if ((ran(i) && !ran(size_t(worst - entries.data()))) ||
                (ran(i) == ran(size_t(worst - entries.data())) && rank(entries[i]) > rank(*worst)))
                worst = &entries[i];
        }
        // The trips are the worst event's where its window holds one; else
        // each other event's whose window does is named by its number.
        const bool trip = !worst->verdict.trips.empty();
        o.result = caseResultOf(worst->verdict.verdict, trip);
        for (size_t n = 0; !trip && n < order.size(); ++n)
            if (std::find(reached.begin(), reached.end(), order[n]) != reached.end() &&
                !entries[order[n]].verdict.trips.empty())
                o.tripsIn.push_back(static_cast<long>(n + 1));
        rowCells(model, entries, order, reached, o);
        if (entries.size() > 1) {
            // The number of the earliest reached event, whose figures the row shows.
            const size_t first = reached.empty() ? 0 : 1 + size_t(std::find(order.begin(), order.end(), reached.front()) - order.begin());
            std::string events = std::to_string(entries.size()) + " events (" +
                                 (reached.empty() ? std::string("none reached")
                                                  : "a cell's #N: of event N; figures of #" + std::to_string(first) +
                                                        ", peaks the case's largest") +
                                 "):";
            for (size_t n = 0; n < order.size(); ++n)
                events += " #" + std::to_string(n + 1) + " " + eventName(entries[order[n]]) + " " +
                          resultText(entries[order[n]]) + ";";
            events.pop_back();
            notes.push_back(events);
        }
    }
    eventNotes(report, entries, order, notes);
    addFaultsOutside(entries, report, notes);
    for (const std::string& w : report.warnings) notes.push_back(w);
    for (const std::string& n : notes) o.note += (o.note.empty() ? "" : "; ") + n;
    return o;
}

// A case whose network or model outputs went NaN or infinite: its figures are not to be trusted.
CaseOutcome nonFiniteOutcome(const RunReport& report) {
    CaseOutcome o;
    o.result = CaseResult::NonFinite;
    if (report.stoppedNonFinite.seen()) {
        const NonFiniteAt& n = report.stoppedNonFinite;
        o.note = kNonFiniteTokens.words(n.kind) + (" " + n.quantity) + " not finite at step " + std::to_string(n.step) + " (" +
                 seconds(n.time) + "): the run stopped there";
    } else {
        const NonFiniteAt& n = report.firstNonFiniteOutput;
        o.note = std::to_string(report.nonFiniteOutputs) + " non-finite model output value(s), the first " +
                 n.quantity + " at step " + std::to_string(n.step) + " (" + seconds(n.time) + ")";
    }
    return o;
}

}  // namespace

// The verdicts come first, in their order, then those with a trip.
static_assert(int(CaseResult::RideThrough) == int(Verdict::RideThrough) && int(CaseResult::NotReached) == int(Verdict::NotReached));
CaseResult caseResultOf(Verdict v, bool tripRaised) {
    const std::size_t at = std::size_t(v) + (tripRaised && v != Verdict::NotReached ? kVerdictTokens.size() : 0);
    return static_cast<CaseResult>(at);
}

StudyTable tableOf(const ModelInfo& model, const std::vector<std::string>& names, bool resumed) {
    StudyTable t;
    // A name is shown as every echo of input is: cut to 80 characters, control bytes escaped.
    for (const std::string& name : names) t.nameWidth = std::max(t.nameWidth, utf8Count(quoteInput(name)));
    for (const FigureColumn& c : rideThroughColumns(model)) {
        t.heads.push_back(c.head);
        t.widths.push_back(c.width + kEventTagWidth + (resumed ? std::string_view(kHeldStateMark).size() : 0));
    }
    return t;
}

std::string resultWords(const CaseOutcome& o) {
    std::string s = kCaseResultTokens.words(o.result);
    if (o.tripsIn.empty()) return s;
    s += ";" + std::string(kTripRaisedWords).substr(1) + " in";
    for (size_t i = 0; i < o.tripsIn.size(); ++i) s += (i ? ", #" : " #") + std::to_string(o.tripsIn[i]);
    return s;
}

void fitResult(StudyTable& t, const CaseOutcome& o) {
    t.resultWidth = std::max(t.resultWidth, utf8Count(resultWords(o)));
}

std::string resumeLine(const ModelInfo& model, const std::string& snapshot, double time, ResumeCaveat caveat) {
    if (model.snapshotCaveat.empty() || caveat == ResumeCaveat::None) return "";
    const std::string from = "resumed from " + quotePath(snapshot) + " (at " + formatG(time, 6) + " s)";
    // (In the words a resumed run's summary and JSON give it.)
    if (caveat == ResumeCaveat::NothingHeld)
        return from + ": " + kResumeCaveatTokens.words(caveat) + "; no figure is marked";
    return from + ", which cannot carry all of " + model.name + "'s state: " + model.snapshotCaveat +
           "; a figure marked " + kHeldStateMark + " is one of a resumed case, every one of which that state can move";
}

std::string tableHeader(const StudyTable& t) { return tableLine(t, "case", "result", t.heads, "notes"); }

std::string tableRow(const StudyTable& t, const std::string& name, const CaseOutcome& o) {
    return tableLine(t, name, resultWords(o), o.figures, o.note);
}

CaseOutcome outcomeOf(const ModelInfo& model, RunReport report) {
    CaseOutcome o;
    if (!report.failure.empty()) {
        o.result = CaseResult::Error;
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
    // Every row has a cell per figure column: "-" of no event where it has no figure.
    const size_t columns = rideThroughColumns(model).size();
    o.figures.resize(columns, "-");
    // A resumed case's figures, each of which the state its snapshot did not carry can move, marked.
    if (report.resumeCaveat == ResumeCaveat::HeldState)
        for (std::string& cell : o.figures)
            if (!cell.empty() && cell != "-") cell += kHeldStateMark;
    o.cellsFrom.resize(columns, -1);
    o.report = std::move(report);
    return o;
}

int caseStatus(const CaseOutcome& o) {
    return o.result == CaseResult::Error       ? exitstatus::kRefused
           : o.result == CaseResult::NonFinite ? exitstatus::kNonFinite
                                               : exitstatus::kDone;
}

namespace {

// A case's row in the study's JSON: its name, its cells and its report, whose
// ride-through entry `figures_from` the row's figures are of (N and O const
// for the writer).
template <class N, class O>
struct CaseRow {
    const ModelInfo& model;
    N& name;
    O& o;
    template <class R, class F>
    static void fields(R& r, F&& f) {
        f("case", r.name), f("result", word(r.o.result, kCaseResultTokens)), f("trips_in", r.o.tripsIn);
        f("note", r.o.note);
        f("figures_from", writeOnly(r.o.figuresFrom < 0 ? Json(nullptr) : Json(r.o.figuresFrom)));
        Json cells = Json::array();
        for (long k : r.o.cellsFrom) cells.push_back(k < 0 ? Json(nullptr) : Json(k));
        f("cells_from", writeOnly(std::move(cells)));
        f("report", ReportField{r.model, r.o.report});
    }
};

// What a study's JSON holds before its cases.
struct StudyHead {
    template <class R, class F>
    static void fields(R&, F&& f) { f("format_version", FormatVersion{}); }
};

}  // namespace

std::string studyJson(const ModelInfo& model, const std::vector<std::string>& names,
                      const std::vector<CaseOutcome>& outcomes) {
    Json cases = Json::array();
    for (size_t k = 0; k < outcomes.size(); ++k)
        cases.push_back(toJsonValue(CaseRow<const std::string, const CaseOutcome>{model, names[k], outcomes[k]}));
    Json j = toJsonValue(StudyHead{});
    j["cases"] = std::move(cases);
    return jsonText(j);
}

bool readStudyJson(const ModelInfo& model, const std::string& text, std::vector<std::string>& names,
                   std::vector<CaseOutcome>& outcomes, std::string& error) {
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return refuseWith(error, "the study's JSON is not JSON");
    StudyHead head;
    if (!fromJson(j, head, error)) return false;
    if (!j.contains("cases") || !j["cases"].is_array())
        return refuseWith(error, "cases is missing or not a list");
    const Json& cases = j["cases"];
    std::vector<std::string> n(cases.size());
    std::vector<CaseOutcome> o(cases.size());
    for (size_t k = 0; k < cases.size(); ++k) {
        CaseRow<std::string, CaseOutcome> row{model, n[k], o[k]};
        if (!fromJson(cases[k], row, error, "cases[" + std::to_string(k) + "]")) return false;
        // The cells follow from the report, as the row that was written.
        const CaseOutcome cells = outcomeOf(model, o[k].report);
        o[k].figures = cells.figures, o[k].figuresFrom = cells.figuresFrom, o[k].cellsFrom = cells.cellsFrom;
    }
    names = std::move(n), outcomes = std::move(o);
    return true;
}

}  // namespace simhost
