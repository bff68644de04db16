#include <simhost/StudyParts.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include <simhost/ReportJson.h>
#include <simhost/RideThrough.h>
#include <simhost/RideThroughEntryJson.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

constexpr size_t kResultWidth = 12;    // "ride-through"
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

}  // namespace


// Every case has the model's peaks as columns ("-" where its network lacks one).
StudyTable tableOf(const StudySet& set) {
    StudyTable t;
    for (const StudyCase& c : set.cases) t.nameWidth = std::max(t.nameWidth, c.name.size());
    t.heads = {"V_res_pu", "iq_pu", "P_back_s", "Vdc_back_s"};
    t.widths = {8, 6, kRecoveryWidth, kRecoveryWidth};
    const ModelInfo& model = *findModel(set.model);
    Scenario base;
    std::string error;
    parseBase(set, base, error);  // checked before any case runs
    for (const OperationSpec::Peak& p : model.operation.peaks) {
        t.heads.push_back(peakHead(p, model, base));
        t.widths.push_back(std::max<size_t>(10, t.heads.back().size()));
    }
    return t;
}

namespace {

std::string padRight(const std::string& s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }
std::string padLeft(const std::string& s, size_t w) { return s.size() >= w ? s : std::string(w - s.size(), ' ') + s; }

std::string tableLine(const StudyTable& t, const std::string& name, const std::string& result,
                      const std::vector<std::string>& figures, const std::string& note) {
    std::string s = padRight(name, t.nameWidth) + " " + padRight(result, kResultWidth);
    for (size_t i = 0; i < t.heads.size(); ++i)
        s += "  " + padLeft(i < figures.size() && !figures[i].empty() ? figures[i] : "-", t.widths[i]);
    if (!note.empty()) s += "  " + note;
    return s;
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
CaseOutcome ranOutcome(const ModelInfo& model, const std::vector<RideThroughEntry>& entries, const RunReport& report) {
    CaseOutcome o;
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

std::string studyJson(const ModelInfo& model, const std::vector<std::string>& names,
                      const std::vector<CaseOutcome>& outcomes) {
    nlohmann::ordered_json cases = nlohmann::ordered_json::array();
    for (size_t k = 0; k < outcomes.size(); ++k) {
        const CaseOutcome& o = outcomes[k];
        // The figures of a case that did not run or went non-finite are not to be trusted.
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        if (o.result != "error" && o.result != "non-finite")
            for (const RideThroughEntry& e : o.report.rideThrough) entries.push_back(rideThroughToJson(e));
        cases.push_back({{"case", names[k]},
                         {"result", o.result},
                         {"note", o.note},
                         {"ride_through", std::move(entries)},
                         {"report", reportToJson(model, o.report)}});
    }
    return nlohmann::ordered_json{{"cases", std::move(cases)}}.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
           "\n";
}

}  // namespace simhost
