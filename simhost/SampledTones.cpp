#include <simhost/SampledTones.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include <simhost/ChannelRef.h>
#include <simhost/Loader.h>
#include <simhost/Text.h>

namespace simhost {

namespace {

constexpr double kTwoPi = 6.283185307179586;

using Values = ModelInfo::MeanValues;
using Seen = Values::Seen;

// The host steps between a row's picks and between the samples each pick
// is the latest of (1: the input at the pick).
long pickEvery(const ModelInfo::SampledInputs& s) { return std::lround(s.period / s.picks / kHostStep); }
long heldEvery(const ModelInfo::SampledInputs& s) {
    return s.heldEvery > 0 ? std::lround(s.heldEvery / kHostStep) : 1;
}

// The least and the largest gain, over the frames of the row, of the mean of
// picks for a tone of `hz` turned into a frame of `frameHz` (0: none):
// |the sum of the picks' phasors| / picks, each pick the latest sample of
// the task that samples every `held` steps (the ticks counted in host steps
// from one common first step), its frame's angle taken as `angle` says (the
// grid PLL's ticking every `pll` steps). A negative `frameHz` gives the part
// at f + f0.
std::pair<double, double> meanGains(const ModelInfo::SampledInputs& s, double hz, double frameHz, Values::Angle angle,
                                    long pll) {
    if (angle == Values::Angle::GridPllOrAtPick) {
        const auto a = meanGains(s, hz, frameHz, Values::Angle::GridPll, pll);
        const auto b = meanGains(s, hz, frameHz, Values::Angle::AtPick, pll);
        return {std::min(a.first, b.first), std::max(a.second, b.second)};
    }
    const long every = pickEvery(s), held = heldEvery(s), frame = every * s.picks;
    // The picks' ages repeat after lcm(every, held, pll) steps: every
    // frame's start within that cycle is met.
    const long cycle = std::lcm(frame, std::lcm(std::lcm(every, held), pll)) / frame;
    double lo = INFINITY, hi = 0;
    for (long f = 0; f < cycle; ++f) {
        std::complex<double> sum = 0;
        for (long k = f * s.picks; k < (f + 1) * s.picks; ++k) {
            const long pick = k * every, sample = pick / held * held;
            const long turned = angle == Values::Angle::OfSample ? sample
                                : angle == Values::Angle::AtPick ? pick
                                                                 : pick / pll * pll + pll;
            const double phase = kTwoPi * (hz * static_cast<double>(sample) - frameHz * static_cast<double>(turned)) * kHostStep;
            sum += std::polar(1.0, phase);
        }
        const double g = std::abs(sum) / s.picks;
        lo = std::min(lo, g), hi = std::max(hi, g);
    }
    return {lo, hi};
}

// The gain at `hz` of a first-order low-pass of `bandwidth` 1/s stepped
// every `every` s: y += (x - y) k, k = bandwidth * every.
double lowPassGain(double bandwidth, double every, double hz) {
    const double k = bandwidth * every;
    return k / std::abs(1.0 - (1.0 - k) * std::polar(1.0, -kTwoPi * hz * every));
}

// The row's inputs that reach `v`.
bool reaches(const Values& v, const std::string& name) {
    return v.only.empty() || std::find(v.only.begin(), v.only.end(), name) != v.only.end();
}

// Where a task taking one value every `period` s sees `hz`: in [0, half its rate].
double aliasOf(double hz, double period) {
    const double rate = 1 / period, a = std::fmod(std::fabs(hz), rate);
    return a > rate / 2 ? rate - a : a;
}

// A gain as the warning prints it: three significant digits; 0 where the
// mean cancels the part (its sum is 0 to the rounding of the phasors).
constexpr double kCancelled = 1e-9;
std::string gainText(double g) { return g < kCancelled ? "0" : formatG(g, 3); }
std::string rangeText(double lo, double hi) {
    const std::string a = gainText(lo), b = gainText(hi);
    return a == b ? a : a + " to " + b;
}
// A frequency, or a range of them (to 4 digits).
std::string hzText(double lo, double hi) {
    if (formatG(lo, 6) == formatG(hi, 6)) return formatG(lo, 6);
    return formatG(lo, 4) + " to " + formatG(hi, 4);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return out;
}

// What of a tone on `name` alone each part of a frame carries, by the unit
// of its channel (null: all of it).
const ModelInfo::FrameShare* frameShareOf(const ModelInfo& model, const std::string& name) {
    const int i = channelIndex(model.inputs, name);
    if (i < 0 || static_cast<size_t>(i) >= model.inputChannels.size()) return nullptr;
    const std::string& unit = model.inputChannels[static_cast<size_t>(i)].unit;
    for (const ModelInfo::FrameShare& f : model.frameShares)
        if (f.unit == unit) return &f;
    return nullptr;
}

// What a frame or a square makes of a tone of f on `name`, once per row:
// the frequencies its parts are at, and what of the tone a frame's parts
// carry where it is not all of it.
std::string framesText(const ModelInfo& model, const std::string& name, const std::vector<Seen>& seen, double f0) {
    const std::string g0 = formatG(f0, 6);
    const auto has = [&](Seen k) { return std::find(seen.begin(), seen.end(), k) != seen.end(); };
    std::vector<std::string> says;
    if (has(Seen::InFrame)) says.push_back("a frame turning at the grid's " + g0 + " Hz puts it at f - " + g0 + " and f + " + g0 + " Hz");
    if (has(Seen::InRotorFrame))
        says.push_back("the rotor current's control frame, which turns at the current's own frequency fr, the slip's, "
                       "up to " + formatG(f0 / 3, 3) + " Hz over the speed range, puts it at f - fr and f + fr");
    if (has(Seen::Squared))
        says.push_back("a phase current's square puts it at f - " + g0 + " and f + " + g0 + " Hz with the current's own " +
                       g0 + " Hz and at 2 f, the tone's own square");
    if (says.empty()) return "";
    const ModelInfo::FrameShare* share = frameShareOf(model, name);
    const bool framed = has(Seen::InFrame) || has(Seen::InRotorFrame);
    std::string text = ". For a tone of f, " + listed(says);
    if (framed && share)
        text += ". Each part in a frame carries " + share->words + " of the tone's amplitude (" + share->why +
                "), which the gains count";
    return text;
}

// The band of the loop's measured shares that a tone of `f` falls in
// (null: none, or no loop).
const Values::LoopShare* loopShareAt(const ModelInfo::SampledInputs& s, const Values& v, double f) {
    const double at = aliasOf(f, s.heldEvery > 0 ? s.heldEvery : s.period / s.picks);
    for (const Values::LoopShare& b : v.loop)
        if (at >= b.fromHz && at <= b.toHz) return &b;
    return nullptr;
}

// What a ramp before the mean does to a tone of `f`: the size up to which
// it passes whole ("" without a ramp).
std::string rampText(const ModelInfo& model, const ModelInfo::SampledInputs& s, const Values& v, const std::string& name,
                     double f) {
    if (v.ramp <= 0) return "";
    const int i = channelIndex(model.inputs, name);
    const std::string unit = i >= 0 ? model.inputChannels[static_cast<size_t>(i)].unit : "";
    const double every = s.period / s.picks;
    const auto size = [&](double ramp) {
        const double most = rampPassesUpTo(ramp, every, f);
        if (!std::isfinite(most)) return std::string("of any size");
        // Three significant digits, written out.
        const double unitOf3 = std::pow(10.0, std::floor(std::log10(most)) - 2);
        return "up to " + formatG(std::floor(most / unitOf3) * unitOf3, 6) + (unit.empty() ? "" : " " + unit);
    };
    return v.rampWhat + ", which passes a tone " + size(v.ramp) +
           (v.slowRamp > 0 ? " (" + size(v.slowRamp) + " " + v.slowRampWhen + ")" : "") + " whole (a larger one slews)";
}

// The words of one group of values that a tone of `f` reaches through the
// row `s`: the gain of each part where it is, what lies before the mean
// (its ramp unless `withRamp` is false: the row says it once for all), and
// where the alias lands; `bound` is set where the tone's phase sets how
// much of the gains the values carry.
std::string valuesText(const ModelInfo& model, const ModelInfo::SampledInputs& s, const Values& v,
                       const std::string& name, double f, double f0, bool withRamp, bool& bound) {
    const std::vector<TonePart> parts = toneParts(model, s, v, name, f, f0);
    const Values::LoopShare* share = loopShareAt(s, v, f);
    const double loopLo = share ? share->lo : 1, loopHi = share ? share->hi : 1;
    std::string text = v.names;
    if (!v.how.empty()) text += " (" + v.how + ")";
    if (!v.when.empty()) text += ", " + v.when;
    text += ": ";
    // A ramp before the mean passes the tone whole only up to a size.
    if (withRamp && v.ramp > 0) text += "after " + rampText(model, s, v, name, f) + ", ";
    // The gains before the model's loop, which the words give apart.
    std::vector<std::string> gains;
    bool varies = false, cancelled = true;
    for (const TonePart& p : parts) {
        const double lo = p.lo / loopLo, hi = p.hi / loopHi;
        gains.push_back(rangeText(lo, hi) + " at " + hzText(p.hzLo, p.hzHi) + " Hz");
        varies = varies || gainText(lo) != gainText(hi);
        cancelled = cancelled && p.hi < kCancelled;
    }
    text += std::string(parts.size() == 1 ? "gain " : "gains ") + listed(gains) + " through ";
    text += v.lowPass > 0 ? v.lowPassWhat + " (" + formatG(v.lowPass, 4) + " 1/s) and the mean" : "the mean";
    if (varies) text += v.seen == Seen::InRotorFrame ? ", over the speed range" : ", from frame to frame";
    if (cancelled) return text + ": the mean cancels it";
    if (!v.loop.empty()) {
        // Where the samples see the tone, which sets the loop's answer.
        const double every = s.heldEvery > 0 ? s.heldEvery : s.period / s.picks;
        const std::string seenAt = "the " + formatG(every * 1e6, 6) + " µs samples see ";
        const std::string at = formatG(aliasOf(f, every), 4);
        if (share) {
            text += ", and " + formatG(share->lo, 3) + " to " + formatG(share->hi, 3) + " times that with " + v.loopWhat +
                    " (measured on " + v.loopMeasured + ", for tones " + seenAt + "at " + formatG(share->fromHz, 4) +
                    " to " + formatG(share->toHz, 4) + " Hz, as this one at " + at + " Hz" +
                    (share->why.empty() ? "" : ", " + share->why) + ")";
        } else {
            double lo = INFINITY, hi = 0;
            for (const Values::LoopShare& b : v.loop) lo = std::min(lo, b.fromHz), hi = std::max(hi, b.toHz);
            text += ", and " + v.loopWhat + ", adds to or takes from that by a share not measured where " + seenAt +
                    "the tone, at " + at + " Hz (measured at " + formatG(lo, 4) + " to " + formatG(hi, 4) + " Hz)";
        }
    }
    // Where the parts land in the 1 ms values: an alias, or the part itself
    // where it is below half the rate. Where a part lands on 0 Hz (an
    // offset) or on half the rate, or two land together, what the values
    // carry is set by the tone's phase against the frames: the gains are the
    // most it can be.
    const double half = 0.5 / s.period;
    std::vector<std::string> lands, from;
    std::vector<double> seen;
    bool atMost = v.seen == Seen::InRotorFrame;
    size_t aliased = 0;
    for (const TonePart& p : parts) {
        const bool alias = p.hzHi >= half;
        aliased += alias ? 1 : 0;
        if (p.hi < kCancelled) continue;
        // A part over a range of frequencies lands over the range of their
        // aliases, which takes in 0 Hz or half the rate where it folds there.
        const double a = alias ? aliasOf(p.hzLo, s.period) : p.hzLo, b = alias ? aliasOf(p.hzHi, s.period) : p.hzHi;
        double atLo = std::min(a, b), at = std::max(a, b);
        if (alias && std::floor(p.hzLo / half) != std::floor(p.hzHi / half)) {
            const double fold = std::fmod(std::floor(p.hzHi / half), 2) == 0 ? 0 : half;
            atLo = std::min(atLo, fold), at = std::max(at, fold);
        }
        if (alias) lands.push_back(hzText(atLo, at) + (at < 1e-6 ? " Hz (an offset)" : " Hz")), from.push_back(hzText(p.hzLo, p.hzHi));
        for (double other : seen) atMost = atMost || std::fabs(other - at) < 1e-6;
        atMost = atMost || (alias && (atLo < 1e-6 || std::fabs(at - half) < 1e-6));
        seen.push_back(at);
    }
    const bool same = !lands.empty() && std::all_of(lands.begin(), lands.end(), [&](const std::string& l) { return l == lands[0]; });
    if (aliased < parts.size()) {
        for (size_t i = 0; i < lands.size(); ++i) text += ", the part at " + from[i] + " Hz an alias at " + lands[i];
    } else if (lands.size() == 1) {
        text += ", an alias at " + lands[0];
    } else if (!lands.empty()) {
        std::vector<std::string> bare = lands;
        for (std::string& l : bare) l = l.substr(0, l.find(" Hz"));
        text += same ? std::string(lands.size() == 2 ? ", aliases both at " : ", aliases all at ") + lands[0]
                     : ", aliases at " + listed(bare) + " Hz";
    }
    if (atMost) text += std::string(" with at most ") + (gains.size() == 1 ? "this gain" : "these gains");
    bound = bound || atMost;
    return text;
}

// A sentence's words with their first letter a capital where they start
// with a plain word ("the ..."), not a value's name.
std::string sentence(std::string words) {
    if (words.rfind("the ", 0) == 0 || words.rfind("a ", 0) == 0) words[0] = static_cast<char>(words[0] - 'a' + 'A');
    return words;
}

}  // namespace

std::vector<TonePart> toneParts(const ModelInfo& model, const ModelInfo::SampledInputs& s, const Values& v,
                                const std::string& name, double hz, double frameHz) {
    const double f = std::fabs(hz);
    const double sampleEvery = s.heldEvery > 0 ? s.heldEvery : s.period / s.picks;
    const long pll = model.gridPllEvery > 0 ? std::lround(model.gridPllEvery / kHostStep) : 1;
    const Values::LoopShare* share = loopShareAt(s, v, f);
    const double loopLo = share ? share->lo : 1, loopHi = share ? share->hi : 1;
    // A frame's two parts each carry what of the tone the phases' transform leaves them.
    const ModelInfo::FrameShare* framed = frameShareOf(model, name);
    const double inFrame = framed && (v.seen == Seen::InFrame || v.seen == Seen::InRotorFrame) ? framed->share : 1;
    const auto part = [&](double lo, double hi, double toneHz, double turnHz) {
        const auto [glo, ghi] = meanGains(s, toneHz, turnHz, v.angle, pll);
        const double before = (v.lowPass > 0 ? lowPassGain(v.lowPass, sampleEvery, toneHz - turnHz) : 1) * inFrame;
        return TonePart{lo, hi, glo * before * loopLo, ghi * before * loopHi};
    };
    switch (v.seen) {
    case Seen::AtTone: return {part(f, f, f, 0)};
    case Seen::InFrame: return {part(std::fabs(f - frameHz), std::fabs(f - frameHz), f, frameHz),
                                part(f + frameHz, f + frameHz, f, -frameHz)};
    case Seen::Squared:
        return {part(std::fabs(f - frameHz), std::fabs(f - frameHz), f, frameHz), part(f + frameHz, f + frameHz, f, -frameHz),
                part(2 * f, 2 * f, 2 * f, 0)};
    case Seen::InRotorFrame: {
        // The rotor currents' own frequency over the speed range: 0 to a third of the grid's.
        TonePart below{std::max(f - frameHz / 3, 0.0), f, INFINITY, 0}, above{f, f + frameHz / 3, INFINITY, 0};
        constexpr int kSteps = 200;
        for (int i = 0; i <= kSteps; ++i) {
            const double fr = frameHz / 3 * i / kSteps;
            const TonePart a = part(0, 0, f, fr), b = part(0, 0, f, -fr);
            below.lo = std::min(below.lo, a.lo), below.hi = std::max(below.hi, a.hi);
            above.lo = std::min(above.lo, b.lo), above.hi = std::max(above.hi, b.hi);
        }
        return {below, above};
    }
    }
    return {};
}

double rampPassesUpTo(double ramp, double every, double hz) {
    // Two samples every s apart differ by at most 2 A |sin(pi f every)|,
    // which the ramp follows while it is at most ramp * every.
    const double s = std::fabs(std::sin(kTwoPi / 2 * hz * every));
    return s < 1e-12 ? INFINITY : ramp * every / (2 * s);
}

std::string sampledToneWarning(const ModelInfo& model, const std::string& name, double hz, double frameHz) {
    const double f = std::fabs(hz);
    std::string out;
    bool bound = false;  // an alias whose gains are the most it carries
    for (const ModelInfo::SampledInputs& s : model.sampledInputs) {
        if (std::find(s.inputs.begin(), s.inputs.end(), name) == s.inputs.end()) continue;
        const double half = 0.5 / s.period;
        const std::string rate = "half the rate at which the model samples it (every " + formatG(s.period * 1e6, 6) +
                                 " µs: " + formatG(half, 6) + " Hz)" + (s.when.empty() ? "" : " " + s.when);
        const std::string lead = out.empty() ? "" : out + ". It is also ";
        if (s.picks == 0) {
            if (f >= half) out = lead + "at or above " + rate + ", where it feeds " + s.what + ": that sees an alias of it";
            continue;
        }
        // Each group of the mean's values that the tone reaches at half the
        // rate or above, in a frame or a square if not as itself.
        std::vector<const Values*> reached;
        for (const Values& v : s.values) {
            if (!reaches(v, name)) continue;
            const std::vector<TonePart> parts = toneParts(model, s, v, name, f, frameHz);
            if (std::any_of(parts.begin(), parts.end(), [&](const TonePart& p) { return p.hzHi >= half; })) reached.push_back(&v);
        }
        if (reached.empty()) continue;
        // A ramp that every group passes is said once, before them.
        const std::string ramp = rampText(model, s, *reached.front(), name, f);
        const bool oneRamp = !ramp.empty() && std::all_of(reached.begin(), reached.end(), [&](const Values* v) {
            return rampText(model, s, *v, name, f) == ramp;
        });
        std::vector<Seen> ways;
        for (const Values* v : reached) ways.push_back(v->seen);
        std::string text = (f >= half ? "at or above " : "below ") + rate;
        if (f < half) text += " but reaches it in a frame or a square";
        text += ", where it feeds " + s.what + ". Each is the mean of " + std::to_string(s.picks) + " picks " +
                formatG(s.period / s.picks * 1e6, 6) + " µs apart";
        if (s.heldEvery > 0) text += ", each the latest of the samples taken every " + formatG(s.heldEvery * 1e6, 6) + " µs";
        if (oneRamp) text += ", after " + ramp;
        text += framesText(model, name, ways, frameHz);
        for (const Values* v : reached) text += ". " + sentence(valuesText(model, s, *v, name, f, frameHz, !oneRamp, bound));
        out = lead + text;
    }
    if (bound)
        out += ". The tone's phase against the frames sets how much of its gains an alias at 0 Hz, at half the rate or "
               "with another at its frequency carries";
    return out;
}

}  // namespace simhost
