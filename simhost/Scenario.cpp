#include <simhost/Scenario.h>

#include <simhost/Loader.h>
#include <simhost/Text.h>
#include <simhost/plant/Network.h>
#include <simhost/ChannelRef.h>
#include <simhost/SampledTones.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <string_view>

namespace simhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Comparisons made by the reader's indexes on this thread since the last read began.
thread_local uint64_t tComparisons = 0;

// std::less that counts its calls, for the indexes and sorts of the reader.
struct CountedLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& x, const B& y) const {
        ++tComparisons;
        return x < y;
    }
};

// A token of the input quoted in a message.
std::string quoted(const std::string& token) { return "'" + quoteInput(token) + "'"; }

// A time in a message: enough digits to tell apart the times that clash.
std::string seconds(double t) { return formatG(t, 15); }

// A phase in degrees, reduced to one turn where it is so large (2^53 deg and
// beyond, where every double is a whole number of degrees) that converting it
// as it is would overflow or swallow 2 pi f t; the reduction is exact, and
// smaller phases are converted as they always were.
double turnDegrees(double deg) { return std::fabs(deg) >= 0x1p53 ? std::fmod(deg, 360.0) : deg; }
double phaseRadians(double deg) { return turnDegrees(deg) * kPi / 180.0; }
double phaseRadians(double deg, double shift) { return (turnDegrees(deg) + shift) * kPi / 180.0; }

// Times as the overlap rules compare them: to the picosecond, so that a window
// whose end t0 + duration rounds a little past the next one's start (0.2 + 0.1
// gives 0.30000000000000004) does not overlap it. The grid source starts and
// ends its events within 1e-12 s in the same way.
double snapped(double t) { return std::fabs(t) < 1e9 ? std::nearbyint(t * 1e12) / 1e12 : t; }

// A time span as a message names it: what it is and when.
struct Span {
    std::string what;  // "grid dip", "dip", ...
    double t0, t1;     // s
    int line;
};

std::string spanText(const Span& s) {
    if (s.t0 == s.t1) return s.what + " at " + seconds(s.t0) + " s";
    return s.what + " " + seconds(s.t0) + ".." + seconds(s.t1) + " s";
}

// Half-open time spans [t0, t1) of one kind, none clashing with another: two
// spans clash when they overlap, an empty span clashes with a span that holds
// its start, and two empty spans at one time clash when `emptiesClash`. The
// spans are kept by start, so a clash is found in logarithmic time.
class SpanIndex {
public:
    explicit SpanIndex(bool emptiesClash = false) : emptiesClash_(emptiesClash) {}
    // The span that `s` clashes with, or nullptr after adding it.
    const Span* add(const Span& s) {
        const double a0 = snapped(s.t0), a1 = snapped(s.t1);
        if (const Span* at = clash(a0, a1)) return at;
        spans_.emplace(a0, Entry{a1, s});
        return nullptr;
    }

private:
    struct Entry {
        double end;  // snapped
        Span span;
    };
    // Only the last span that starts before a1 (for an empty span: at or before
    // a0) can clash: a span that starts earlier ends before that one starts.
    const Span* clash(double a0, double a1) const {
        const bool empty = a0 == a1;
        auto it = empty ? spans_.upper_bound(a0) : spans_.lower_bound(a1);
        if (it == spans_.begin()) return nullptr;
        --it;
        const double b0 = it->first, b1 = it->second.end;
        bool clashes;
        if (b0 == b1) clashes = empty ? emptiesClash_ && b0 == a0 : b0 >= a0;
        else clashes = empty ? a0 < b1 : b0 >= a0 || b1 > a0;
        return clashes ? &it->second.span : nullptr;
    }
    bool emptiesClash_;
    std::multimap<double, Entry, CountedLess> spans_;
};

// Position of the first control byte of a line (other than tab and carriage
// return), or npos: a scenario is text.
size_t controlByte(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7f) return i;
    }
    return std::string_view::npos;
}

// The words of a scenario line: '#' starts a comment, '=' is a word of its own,
// blanks, tabs and carriage returns separate words. False with `why` for a
// control byte anywhere in the line.
bool splitWords(std::string_view line, std::vector<std::string>& w, std::string& why) {
    w.clear();
    if (const size_t bad = controlByte(line); bad != std::string_view::npos) {
        why = "control byte " + quoteInput(line.substr(bad, 1)) + " in the line (a scenario is text)";
        return false;
    }
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::string word;
    auto close = [&] {
        if (!word.empty()) w.push_back(std::move(word)), word.clear();
    };
    for (const char ch : line) {
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            close();
        } else if (ch == '=') {
            close();
            w.emplace_back("=");
        } else {
            word += ch;
        }
    }
    close();
    return true;
}

// A line that reads as nothing: blanks and at most a comment, no control byte.
bool saysNothing(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r");
    return controlByte(line) == std::string_view::npos && (first == std::string_view::npos || line[first] == '#');
}

// What the reader knows while it goes through the lines of one scenario.
struct Parse {
    explicit Parse(const ModelInfo& m) : model(m) {
        sc.inputs.assign(model.inputs.size(), ChannelPlan{});
        networks = plant::networksFor(model.name);
        sc.plant.network = networks.empty() ? "none" : networks.front();
        // Drive signals of any of the model's networks; checked against the chosen one at the end.
        for (const std::string& n : networks)
            for (const std::string& sig : plant::networkSignals(n)) signalNames.insert(sig);
        dipSpans.resize(model.inputs.size());
    }

    const ModelInfo& model;
    Scenario sc;
    std::vector<std::string> networks;
    std::set<std::string> signalNames;

    int lineNo = 0;           // the reader's number of the current line
    int caseFrom = INT_MAX;   // the first line of a case laid over the base (INT_MAX: none)
    std::vector<std::string> w;  // the words of the current line
    std::string error;

    // The line that set each key ("duration", "network", "channel <index>",
    // "param <index>", "plant <name>", "signal <name>") and the key's entry in
    // its list of the scenario, so that a second statement on one of them is
    // refused, or, from a case, replaces the base's in place.
    struct Claim {
        int line;
        size_t entry;
    };
    std::map<std::string, Claim, CountedLess> claims;
    std::vector<SpanIndex> dipSpans;                       // per input
    std::vector<std::pair<double, int>> dipStarts;         // start and line of each dip statement
    size_t dips = 0;                                       // dips on all channels
    SpanIndex gridSpans[3] = {SpanIndex(true), SpanIndex(true), SpanIndex(true)};  // levels, jumps, frequency
    std::vector<std::pair<int, std::string>> warnings;     // line, what

    // The current line replaces the one that set its key at line `at` (0:
    // none): a case's line replaces a base line; any other repeat clashes.
    bool replaces(int at) const { return at != 0 && at < caseFrom && lineNo >= caseFrom; }
    bool fail(const std::string& why) { return failAt(lineNo, why); }
    bool failAt(int line, const std::string& why) { return refuseWith(error, sc.at(line) + ": " + why); }
    // " (<origin>: line N)" of an earlier line.
    std::string ref(int line) const { return " (" + sc.at(line) + ")"; }

    // Reads w[from..] as numbers into v: exactly `count` of them, or between
    // count and count + optional.
    bool numbers(size_t from, size_t count, size_t optional, std::vector<double>& v) const {
        if (w.size() < from) return false;
        const size_t n = w.size() - from;
        if (n < count || n > count + optional) return false;
        v.clear();
        for (size_t i = from; i < w.size(); ++i) {
            double x;
            if (!parseNumber(w[i], x)) return false;
            v.push_back(x);
        }
        return true;
    }
    bool channel(const std::string& token, int& idx) const {
        idx = channelIndex(model.inputs, token);
        return idx >= 0;
    }
    // Marks `key` as set by this line; false, refused as `taken` and the line
    // that set it, when that line is one this one does not replace. `entry` is
    // the key's place in its list: the replaced line's, else `next`.
    bool claim(const std::string& key, const std::string& taken, size_t next = 0, size_t* entry = nullptr) {
        auto [it, added] = claims.try_emplace(key, Claim{lineNo, next});
        if (!added) {
            if (!replaces(it->second.line)) return fail(taken + ref(it->second.line));
            it->second.line = lineNo;
        }
        if (entry) *entry = it->second.entry;
        return true;
    }
    bool claim(int idx) {
        return claim(inputKey(size_t(idx)), "channel '" + model.inputs[size_t(idx)] + "' is already set");
    }
    // Claims `key` and sets its entry of `list` to {name, value}: the entry of
    // the line it replaces, else a new one at the end.
    template <class K, class V>
    bool put(const std::string& key, const std::string& taken, std::vector<std::pair<K, V>>& list, K name, V value) {
        size_t at;
        if (!claim(key, taken, list.size(), &at)) return false;
        if (at == list.size()) list.emplace_back(std::move(name), std::move(value));
        else list[at].second = std::move(value);
        return true;
    }
    static std::string inputKey(size_t idx) { return "channel " + std::to_string(idx); }
    // Input idx from this line on: `source`, with the dips of any line.
    void give(int idx, Source source) {
        ChannelPlan& plan = sc.inputs[static_cast<size_t>(idx)];
        plan.source = std::move(source);
        plan.given = true;
    }
    // The line that set `key`, 0 for none.
    int lineOf(const std::string& key) const {
        const auto it = claims.find(key);
        return it == claims.end() ? 0 : it->second.line;
    }
};

bool readDuration(Parse& p) {
    auto& w = p.w;
    if (w.size() == 3 && w[1] == "=") w.erase(w.begin() + 1);  // "duration = 15" reads too
    if (!p.claim("duration", "duration is already given")) return false;
    std::vector<double> v;
    if (!p.numbers(1, 1, 0, v) || !(v[0] > 0)) return p.fail("duration needs one positive number of seconds");
    if (v[0] < kHostStep) return p.fail("duration is shorter than one step (5e-05 s)");
    if (v[0] > kMaxDuration)
        return p.fail("duration is longer than the limit of " + std::to_string(static_cast<int>(kMaxDuration)) +
                      " s");
    p.sc.duration = v[0];
    return true;
}

bool readParam(Parse& p) {
    const auto& w = p.w;
    if (w.size() != 3) return p.fail("param needs an index and a value");
    const int idx = plainIndex(w[1], p.model.params.size());
    if (idx < 0)
        return p.fail("parameter index " + quoted(w[1]) + " is outside 0.." +
                      std::to_string(p.model.params.size() - 1));
    double x;
    if (!parseNumber(w[2], x)) return p.fail("parameter value " + quoted(w[2]) + " is not a number");
    return p.put("param " + std::to_string(idx), "parameter " + std::to_string(idx) + " is already set", p.sc.params,
                 idx, x);
}

bool readSine3(Parse& p) {
    const auto& w = p.w;
    int ch[3];
    if (w.size() != 7) return p.fail("sine3 needs three channels, amplitude, frequency and phase");
    for (int i = 0; i < 3; ++i)
        if (!p.channel(w[1 + i], ch[i])) return p.fail("unknown channel " + quoted(w[1 + i]));
    std::vector<double> v;
    if (!p.numbers(4, 3, 0, v)) return p.fail("sine3 amplitude, frequency and phase must be numbers");
    for (int i = 0; i < 3; ++i)
        if (!p.claim(ch[i])) return false;
    const double shift[3] = {0.0, -120.0, 120.0};
    for (int i = 0; i < 3; ++i) {
        Source s;
        s.kind = Source::Kind::Sine;
        s.a = v[0];
        s.b = v[1];
        s.c = phaseRadians(v[2], shift[i]);
        p.give(ch[i], s);
    }
    return true;
}

bool readDip(Parse& p) {
    const auto& w = p.w;
    if (w.size() < 5) return p.fail("dip needs start, duration, level and at least one channel");
    double t0, dur, level;
    if (!parseNumber(w[1], t0) || !parseNumber(w[2], dur) || !parseNumber(w[3], level) || dur < 0)
        return p.fail("dip start, duration and level must be numbers (duration not negative)");
    if (!std::isfinite(t0 + dur)) return p.fail("dip: its end, start + duration, overflows");
    const Span span{"dip", t0, t0 + dur, p.lineNo};
    for (size_t i = 4; i < w.size(); ++i) {
        int idx;
        if (!p.channel(w[i], idx)) return p.fail("unknown channel " + quoted(w[i]));
        if (p.dips >= kMaxDips)
            return p.fail("more than " + std::to_string(kMaxDips) + " dips: a run takes at most " +
                          std::to_string(kMaxDips) + " (a dip line counts once per channel)");
        const auto k = static_cast<size_t>(idx);
        if (const Span* at = p.dipSpans[k].add(span))
            return p.fail(spanText(span) + " on '" + p.model.inputs[k] + "' overlaps " + spanText(*at) +
                          p.ref(at->line));
        p.sc.inputs[k].dips.push_back(Dip{t0, dur, level, p.lineNo});
        ++p.dips;
    }
    p.dipStarts.emplace_back(t0, p.lineNo);
    return true;
}

bool readNetwork(Parse& p) {
    const auto& w = p.w;
    if (w.size() != 2) return p.fail("network needs one name");
    if (!p.claim("network", "network is already chosen")) return false;
    if (w[1] != "none" && std::find(p.networks.begin(), p.networks.end(), w[1]) == p.networks.end()) {
        std::string known = "none";
        for (const auto& n : p.networks) known += ", " + n;
        return p.fail("unknown network " + quoted(w[1]) + " for " + p.model.name + " (" + known + ")");
    }
    p.sc.plant.network = w[1];
    return true;
}

// The name and value are checked against the network at the end, when the network is known.
bool readPlant(Parse& p) {
    const auto& w = p.w;
    double x;
    if (w.size() != 3 || !parseNumber(w[2], x)) return p.fail("plant needs a parameter name and a number");
    return p.put("plant " + w[1], "plant parameter " + quoted(w[1]) + " is already set", p.sc.plant.settings, w[1],
                 x);
}

bool readPlot(Parse& p) {
    if (p.w.size() < 2) return p.fail("plot needs at least one channel");
    p.sc.plots.push_back({p.lineNo, std::vector<std::string>(p.w.begin() + 1, p.w.end())});
    return true;
}

// grid dip|swell <t0> <duration> <level> [<level_b> <level_c>] [ramp <s>]
bool readGridLevels(Parse& p, plant::GridEvent& e) {
    const auto& w = p.w;
    const std::string& what = w[1];
    size_t end = w.size();
    if (end >= 2 && w[end - 2] == "ramp") {
        if (!parseNumber(w[end - 1], e.ramp)) return p.fail("ramp needs a number of seconds");
        end -= 2;
    }
    const size_t n = end - 2;
    if (n != 3 && n != 5) return p.fail("grid " + what + " needs start, duration and one level or three");
    double* const to[5] = {&e.t0, &e.duration, &e.level[0], &e.level[1], &e.level[2]};
    for (size_t i = 0; i < n; ++i)
        if (!parseNumber(w[2 + i], *to[i])) return p.fail("grid " + what + " values must be numbers");
    e.kind = plant::GridEvent::Kind::Dip;
    if (n == 3) e.level[1] = e.level[2] = e.level[0];  // one level for the three phases
    // A dip above 1 pu or a swell below it is a slip of the unit or the word.
    const bool dip = what == "dip";
    for (double l : e.level)
        if (dip ? l > 1 : l < 1)
            return p.fail("grid " + what + " level " + formatG(l, 6) + (dip ? " is above" : " is below") +
                          " 1 pu (levels are in pu of rated; " +
                          (dip ? "a rise is 'grid swell')" : "a drop is 'grid dip')"));
    return true;
}

// grid jump <t0> <deg>
bool readGridJump(Parse& p, plant::GridEvent& e) {
    std::vector<double> v;
    if (!p.numbers(2, 2, 0, v)) return p.fail("grid jump needs a start and an angle in degrees");
    // Far beyond the grid source's bound of half a turn: refused in degrees, before a conversion could overflow.
    if (!(std::fabs(v[1]) <= 360))
        return p.fail("phase jump " + formatG(v[1], 6) + " deg is outside -180..180 deg");
    e.kind = plant::GridEvent::Kind::Jump;
    e.t0 = v[0];
    e.value = v[1] * kPi / 180.0;
    return true;
}

// grid freq <t0> <hz> [ramp <s>]
bool readGridFreq(Parse& p, plant::GridEvent& e) {
    const auto& w = p.w;
    const bool withRamp = w.size() == 6 && w[4] == "ramp";
    if ((w.size() != 4 && !withRamp) || !parseNumber(w[2], e.t0) || !parseNumber(w[3], e.value) ||
        (withRamp && !parseNumber(w[5], e.duration)))
        return p.fail("grid freq needs a start and a frequency in Hz [ramp <s>]");
    e.kind = withRamp ? plant::GridEvent::Kind::FreqRamp : plant::GridEvent::Kind::FreqStep;
    return true;
}

// The grid events by their word, with their family: events of one family may
// not overlap (dips and swells with their ramps back, phase jumps, frequency
// steps and ramps).
struct GridStatement {
    std::string_view word;
    bool (*read)(Parse&, plant::GridEvent&);
    int family;
};
constexpr GridStatement kGridStatements[] = {
    {"dip", readGridLevels, 0}, {"swell", readGridLevels, 0}, {"jump", readGridJump, 1}, {"freq", readGridFreq, 2}};

bool readGrid(Parse& p) {
    plant::GridEvent e;
    e.line = p.lineNo;
    const std::string what = p.w.size() > 1 ? p.w[1] : "";
    const auto kind = std::find_if(std::begin(kGridStatements), std::end(kGridStatements),
                                   [&](const GridStatement& g) { return g.word == what; });
    if (kind == std::end(kGridStatements))
        return p.fail("unknown grid event " + quoted(what) + " (dip, swell, jump, freq)");
    if (!kind->read(p, e)) return false;
    if (p.sc.plant.grid.size() >= kMaxGridEvents)
        return p.fail("more than " + std::to_string(kMaxGridEvents) + " grid events: a run takes at most " +
                      std::to_string(kMaxGridEvents));
    if (std::string bad = plant::GridSource::check({e}); !bad.empty()) return p.fail(bad);
    if (!std::isfinite(e.end())) return p.fail("grid " + what + ": its end, start + duration (+ ramp), overflows");
    // An event as an overlap message names it: "grid swell", "grid freq ramp".
    using Kind = plant::GridEvent::Kind;
    const char* sort = e.kind == Kind::FreqStep ? " step" : e.kind == Kind::FreqRamp ? " ramp" : "";
    const Span span{"grid " + what + sort, e.t0, e.end(), p.lineNo};
    if (const Span* at = p.gridSpans[kind->family].add(span))
        return p.fail(spanText(span) + " overlaps " + spanText(*at) + p.ref(at->line));
    p.sc.plant.grid.push_back(e);
    return true;
}

// The source of "<name> = <kind> ...", from w[2] on.
bool readSource(Parse& p, Source& s) {
    const std::string& kind = p.w[2];
    std::vector<double> v;
    if (kind == "const") {
        if (!p.numbers(3, 1, 0, v)) return p.fail("const needs one number");
        s.kind = Source::Kind::Constant;
        s.a = v[0];
    } else if (kind == "step") {
        if (!p.numbers(3, 3, 0, v)) return p.fail("step needs time, value before and value after");
        s.kind = Source::Kind::Step;
        s.a = v[0], s.b = v[1], s.c = v[2];
    } else if (kind == "ramp") {
        if (!p.numbers(3, 4, 0, v) || !(v[1] > v[0])) return p.fail("ramp needs t0 < t1, v0 and v1");
        s.kind = Source::Kind::Ramp;
        s.a = v[0], s.b = v[1], s.c = v[2], s.d = v[3];
    } else if (kind == "sine") {
        if (!p.numbers(3, 3, 1, v)) return p.fail("sine needs amplitude, frequency, phase [offset]");
        s.kind = Source::Kind::Sine;
        s.a = v[0], s.b = v[1], s.c = phaseRadians(v[2]), s.d = v.size() > 3 ? v[3] : 0.0;
    } else if (kind == "angle") {
        if (!p.numbers(3, 1, 1, v)) return p.fail("angle needs frequency [phase]");
        s.kind = Source::Kind::Angle;
        s.a = v[0], s.c = v.size() > 1 ? phaseRadians(v[1]) : 0.0;
    } else if (kind == "pwl") {
        if (!p.numbers(3, 2, 1000000, v) || v.size() % 2 != 0) return p.fail("pwl needs pairs of time and value");
        for (size_t i = 2; i < v.size(); i += 2)
            if (v[i] < v[i - 2]) return p.fail("pwl times must not decrease");
        s.kind = Source::Kind::Points;
        s.points = std::move(v);
    } else {
        return p.fail("unknown source " + quoted(kind) + " (const, step, ramp, sine, angle, pwl)");
    }
    return true;
}

// <channel> = <source>, or <drive signal> = <source>
bool readAssignment(Parse& p) {
    const std::string& name = p.w[0];
    int idx = -1;
    const bool isSignal = p.signalNames.count(name) != 0;
    if (!isSignal && !p.channel(name, idx)) return p.fail("unknown channel " + quoted(name));
    Source source;
    if (!readSource(p, source)) return false;
    if (isSignal) {
        ChannelPlan plan;
        plan.source = std::move(source);
        plan.given = true;
        return p.put("signal " + name, "drive signal '" + name + "' is already set", p.sc.plant.signals, name,
                     std::move(plan));
    }
    if (!p.claim(idx)) return false;
    p.give(idx, std::move(source));
    return true;
}

// One statement kind per leading word.
using Statement = bool (*)(Parse&);
constexpr std::pair<std::string_view, Statement> kStatements[] = {
    {"duration", readDuration}, {"param", readParam}, {"sine3", readSine3}, {"dip", readDip},
    {"network", readNetwork},   {"plant", readPlant}, {"plot", readPlot},   {"grid", readGrid},
};

bool readLine(Parse& p, std::string_view raw) {
    std::string why;
    if (!splitWords(raw, p.w, why)) return p.fail(why);
    const auto& w = p.w;
    if (w.empty()) return true;
    for (const std::string& token : w)
        if (isNonFiniteToken(token))
            return p.fail((w[0] == "duration" ? "duration needs one positive number of seconds; " : "") +
                          quoted(token) + " is not a finite number");
    for (const auto& [word, read] : kStatements)
        if (w[0] == word) return read(p);
    if (w.size() >= 3 && w[1] == "=") return readAssignment(p);
    std::string line;
    for (const auto& t : w) line += (line.empty() ? "" : " ") + t;
    return p.fail("cannot read " + quoted(line) + ": unknown keyword or channel " + quoted(w[0]));
}

// The drive signals belong to the chosen network; plant and grid lines need one.
bool checkNetwork(Parse& p) {
    const std::vector<std::string> own = plant::networkSignals(p.sc.plant.network);
    const auto& settings = p.sc.plant.settings;
    for (const auto& [name, plan] : p.sc.plant.signals)
        if (std::find(own.begin(), own.end(), name) == own.end())
            return p.failAt(p.lineOf("signal " + name),
                            "'" + name + "' is no drive signal of network " + p.sc.plant.network);
    if (p.sc.plant.network == "none" && (!settings.empty() || !p.sc.plant.grid.empty())) {
        const int at = !settings.empty() ? p.lineOf("plant " + settings.front().first) : p.sc.plant.grid.front().line;
        return p.failAt(at, "plant and grid lines need a network (this one runs with network none)");
    }
    return true;
}

// Every plant setting, name and value, against the chosen network (network
// none has none: checkNetwork refused them); its registry refuses unknown names.
bool checkSettings(Parse& p) {
    for (const auto& [name, value] : p.sc.plant.settings) {
        const int line = p.lineOf("plant " + name);
        std::string warning;
        const std::string why = plant::checkPlantSetting(p.sc.plant.network, name, value, warning);
        if (!why.empty()) return p.failAt(line, why);
        if (!warning.empty()) p.warnings.emplace_back(line, warning);
    }
    return true;
}

// Every source over the run (to its last step), and every dip's scaled value:
// no value, nor a quantity computed on the way to one, that is not a finite
// number. A replaced line is no longer here to be checked.
bool checkSources(Parse& p) {
    const double end = std::max(p.sc.duration, static_cast<double>(p.sc.steps()) * kHostStep);
    double lo, hi;
    std::string why;
    for (size_t i = 0; i < p.sc.inputs.size(); ++i) {
        const ChannelPlan& plan = p.sc.inputs[i];
        if (!sourceRange(plan.source, end, lo, hi, &why)) return p.failAt(p.lineOf(Parse::inputKey(i)), why);
        for (const Dip& d : plan.dips) {
            if (!(std::max(d.t0, 0.0) < d.t0 + d.duration && d.t0 <= end)) continue;  // no step of the run in it
            if (!std::isfinite(lo * d.level) || !std::isfinite(hi * d.level))
                return p.failAt(d.line, "dip to " + formatG(d.level, 6) + " of '" + p.model.inputs[i] +
                                            "': its source reaches " +
                                            formatG(std::fabs(lo) > std::fabs(hi) ? lo : hi, 6) +
                                            ", and the dipped value overflows");
        }
    }
    for (const auto& [name, plan] : p.sc.plant.signals)
        if (!sourceRange(plan.source, end, lo, hi, &why)) return p.failAt(p.lineOf("signal " + name), why);
    return true;
}

// The channels of every plot line, as the run resolves them: an output by name
// or number, an input by name, a probe of the scenario's network by name (from
// its registry entry: no plant is built). A line of channels in units drawn on
// different axes is drawn as one panel per axis: warned.
bool checkPlots(Parse& p) {
    for (const PlotLine& plot : p.sc.plots) {
        std::vector<ChannelRef> refs;
        std::string bad;
        if (!resolveChannels(p.model, p.sc.plant.network, plot.channels, refs, bad))
            return p.failAt(plot.line, "plot: no output, input or probe named " + quoted(bad));
        std::vector<std::string> axes, units;
        for (const ChannelRef& c : refs) {
            const auto i = static_cast<size_t>(c.index);
            const std::string unit = c.source == ChannelRef::Source::Output  ? p.model.outputChannels[i].unit
                                     : c.source == ChannelRef::Source::Input ? p.model.inputChannels[i].unit
                                                                             : c.unit;
            if (std::find(axes.begin(), axes.end(), plotAxisOf(unit)) == axes.end()) axes.push_back(plotAxisOf(unit));
            if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
        }
        if (axes.size() < 2) continue;
        std::string listed;
        for (const std::string& u : units) listed += (listed.empty() ? "" : ", ") + (u.empty() ? "-" : u);
        p.warnings.emplace_back(plot.line, "plot: the channels are in " + listed + ": drawn as " +
                                               std::to_string(axes.size()) + " panels, one per unit" +
                                               (units.size() > axes.size() ? " (W, var and VA share one)" : ""));
    }
    return true;
}

// Possible but probably unmeant: events after the end of the run (kept: a run
// may stop before the events of the study that resumes from its snapshot),
// and what the chosen network warns about (its registry entry), each at the
// line of the setting, drive signal or grid event it concerns.
void collectWarnings(Parse& p) {
    const double end = p.sc.duration;
    const std::string endText = " s, after the end of the run (" + formatG(end, 6) + " s): it is not applied";
    for (const plant::GridEvent& e : p.sc.plant.grid)
        if (e.t0 > end) p.warnings.emplace_back(e.line, "the grid event starts at " + formatG(e.t0, 6) + endText);
    for (const auto& [t0, line] : p.dipStarts)
        if (t0 > end) p.warnings.emplace_back(line, "the dip starts at " + formatG(t0, 6) + endText);
    const int networkLine = p.lineOf("network");
    for (const plant::PlantWarning& w : plant::plantWarnings(p.sc.plant, end)) {
        int line = networkLine;
        if (w.at == plant::PlantWarning::At::GridEvent && w.index < p.sc.plant.grid.size()) {
            line = p.sc.plant.grid[w.index].line;
        } else {
            const char* kind = w.at == plant::PlantWarning::At::Setting ? "plant " : "signal ";
            if (const int at = p.lineOf(kind + w.name)) line = at;
        }
        p.warnings.emplace_back(line, w.text);
    }
    // A sine or angle at or above half the step rate, or half the rate at
    // which the model samples that input: what samples it sees an alias of it.
    constexpr double kNyquist = 0.5 / kHostStep;
    // The grid's frequency, at which the model's frames turn: its network's, else the model's own.
    double frameHz = p.model.frameHz;
    if (const plant::NetworkEntry* net = plant::findNetwork(p.sc.plant.network)) {
        const auto& table = net->params();
        if (std::any_of(table.begin(), table.end(), [](const plant::ParamInfo& i) { return std::string(i.name) == "grid_FreqRat"; }))
            frameHz = plant::paramValue(table, p.sc.plant.settings, "grid_FreqRat");
    }
    auto aliased = [&](const Source& s, int line, const std::string& name) {
        const double f = s.kind == Source::Kind::Sine ? s.b : s.kind == Source::Kind::Angle ? s.a : 0;
        if (!p.warnings.empty() && p.warnings.back().first == line) return;
        const std::string freq =
            name + ": " + (f < 0 ? "|" + formatG(f, 6) + " Hz| = " : "") + formatG(std::fabs(f), 6) + " Hz is ";
        if (std::fabs(f) >= kNyquist) {
            p.warnings.emplace_back(line, freq + "at or above half the step rate (" + formatG(kNyquist, 6) +
                                              " Hz): the run samples an alias of it");
            return;
        }
        // Every rate of the model's that the sine reaches, in its table's order.
        const std::string seen = sampledToneWarning(p.model, name, f, frameHz);
        if (!seen.empty()) p.warnings.emplace_back(line, freq + seen);
    };
    for (size_t i = 0; i < p.sc.inputs.size(); ++i)
        if (p.sc.inputs[i].given) aliased(p.sc.inputs[i].source, p.lineOf(Parse::inputKey(i)), p.model.inputs[i]);
    for (const auto& [name, plan] : p.sc.plant.signals) aliased(plan.source, p.lineOf("signal " + name), name);
    // Inputs the model needs that nothing sets: at 0 for the whole run.
    std::string error, left;
    const auto net = plant::makeNetwork(p.model.name, p.sc.plant, kHostStep, error);
    const std::vector<int> owned = net ? net->ownedInputs() : std::vector<int>{};
    for (const ModelInfo::NeededInputs& need : p.model.neededInputs) {
        std::string names;
        for (const std::string& name : need.inputs) {
            const int i = channelIndex(p.model.inputs, name);
            double v = 0;
            if (i >= 0 && !p.sc.inputs[static_cast<size_t>(i)].given && !(net && net->defaultInput(i, v)) &&
                std::find(owned.begin(), owned.end(), i) == owned.end())
                names += (names.empty() ? "" : ", ") + name;
        }
        if (!names.empty()) left += (left.empty() ? "" : "; ") + need.what + " " + names;
    }
    if (!left.empty())
        p.warnings.emplace_back(networkLine ? networkLine : p.lineOf("duration"),
                                "inputs that " + p.model.name + "'s protections and regulators need are left at 0 (" +
                                    "no line sets them" + (net ? ", nor network " + p.sc.plant.network : "") +
                                    "): " + left + "; `simhost scenario " + p.model.name + "` gives them values");
}

bool finish(Parse& p) {
    if (p.lineOf("duration") == 0) return refuseWith(p.error, "no duration given");
    if (!checkNetwork(p) || !checkSettings(p) || !checkSources(p) || !checkPlots(p)) return false;
    collectWarnings(p);
    std::stable_sort(p.warnings.begin(), p.warnings.end(),
                     [](const auto& x, const auto& y) { return CountedLess{}(x.first, y.first); });
    for (const auto& [line, what] : p.warnings) p.sc.warnings.push_back(p.sc.at(line) + ": warning: " + what);
    // Dips by start: at most one holds a time, and a signal finds it by its cursor.
    for (ChannelPlan& plan : p.sc.inputs)
        std::stable_sort(plan.dips.begin(), plan.dips.end(),
                         [](const Dip& x, const Dip& y) { return CountedLess{}(x.t0, y.t0); });
    return true;
}

}  // namespace

long Scenario::steps() const { return std::lround(duration / kHostStep); }

void Scenario::fillInputs(double t, double* in) const {
    for (size_t i = 0; i < inputs.size(); ++i) in[i] = inputs[i].value(t);
}

std::string Scenario::at(int line) const {
    auto it = std::upper_bound(lineRuns.begin(), lineRuns.end(), line,
                               [](int l, const LineRun& r) { return l < r.first; });
    if (it == lineRuns.begin()) return "line " + std::to_string(line);
    --it;
    const auto k = static_cast<size_t>(it->origin);
    const std::string where = "line " + std::to_string(it->line + (line - it->first));
    return k < origins.size() && !origins[k].empty() ? origins[k] + ": " + where : where;
}

bool parseScenario(const std::string& text, const ModelInfo& model, Scenario& out, std::string& error) {
    // One origin, none named: messages give the text's own line numbers.
    return parseScenarioLines(scenarioLines(text, ""), model, out, error);
}

bool parseScenarioLines(const std::vector<ScenarioLine>& lines, const ModelInfo& model, Scenario& out,
                        std::string& error, size_t overlayFrom) {
    tComparisons = 0;
    if (lines.size() >= static_cast<size_t>(INT_MAX))
        return refuseWith(error, "more than " + std::to_string(INT_MAX - 1) + " lines");
    Parse p(model);
    if (overlayFrom < lines.size()) p.caseFrom = static_cast<int>(overlayFrom) + 1;
    Scenario& sc = p.sc;
    sc.origins.clear();
    sc.lineRuns.clear();
    const std::string* origin = nullptr;  // of the line before
    int last = 0;                         // its number
    for (const ScenarioLine& l : lines) {
        ++p.lineNo;
        // A run begins at a line of another origin than the line before, or not the next of the same.
        const bool newOrigin = !origin || l.origin != *origin;
        if (newOrigin) sc.origins.push_back(quotePath(l.origin));
        if (newOrigin || l.line != last + 1)
            sc.lineRuns.push_back({p.lineNo, static_cast<int>(sc.origins.size()) - 1, l.line});
        origin = &l.origin;
        last = l.line;
        if (!readLine(p, l.text)) return refuseWith(error, p.error);
    }
    if (sc.origins.empty()) sc.origins.emplace_back(), sc.lineRuns.emplace_back();
    if (!finish(p)) return refuseWith(error, p.error);
    out = std::move(p.sc);
    return true;
}

std::vector<ScenarioLine> scenarioLines(const std::string& text, const std::string& origin) {
    std::vector<ScenarioLine> out;
    int n = 0;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        ++n;
        const std::string_view line = std::string_view(text).substr(at, nl - at);
        if (!saysNothing(line)) out.push_back({std::string(line), origin, n});
        at = nl + 1;
    }
    return out;
}

void printWarnings(const Scenario& scenario, const std::string& source) {
    for (const std::string& w : scenario.warnings) {
        // A warning of a line without an origin begins with its line number.
        const bool own = w.rfind("line ", 0) == 0 && w.size() > 5 && w[5] >= '0' && w[5] <= '9';
        sayLine(own ? source + ": " + w : w);
    }
}

uint64_t scenarioReadComparisons() { return tComparisons; }

}  // namespace simhost
