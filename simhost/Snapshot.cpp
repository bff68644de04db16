#include <simhost/Snapshot.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/files/OutputFile.h>
#include <simhost/files/FileRead.h>
#include <simhost/Scenario.h>
#include <simhost/Text.h>
#include <simhost/plant/Grid.h>
#include <simhost/plant/Network.h>

namespace simhost {

namespace {

constexpr std::string_view kMagic = "simhost-snapshot ";
constexpr int64_t kFormat = 5;
constexpr int64_t kFormatWithoutDips = 2;       // read still: its run's dips are unknown
constexpr int64_t kFormatWithoutFaults = 3;     // read still (as 2 is): its run's faults are unknown
constexpr int64_t kFormatWithoutUncarried = 4;  // read still (as 3 is): what its outputs held is unknown
constexpr uint64_t kFnvPrime = 1099511628211ull;

std::string hex16(uint64_t h) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, h, 16);
    std::string out(static_cast<size_t>(buf + sizeof buf - r.ptr), '0');
    return out.append(buf, r.ptr);
}

// The tokens of a value, split at single spaces; empty tokens stay (and fail
// to parse). No tokens for an empty value.
std::vector<std::string_view> tokens(std::string_view value) {
    std::vector<std::string_view> out;
    if (value.empty()) return out;
    for (size_t at = 0;;) {
        const size_t sp = value.find(' ', at);
        out.push_back(value.substr(at, sp == std::string_view::npos ? std::string_view::npos : sp - at));
        if (sp == std::string_view::npos) return out;
        at = sp + 1;
    }
}

// The keys of the header's lines; each line once.
enum Key { Model, Sizes, Step, Time, Params, Network, Dips, Faults, FirstTrip, Uncarried, Bytes, Checksum, kKeyCount };
constexpr std::array<std::string_view, kKeyCount> kKeys = {
    "model", "sizes", "step", "time", "params", "network", "dips", "faults", "first_trip", "uncarried_outputs",
    "bytes", "checksum"};
constexpr std::array<std::string_view, 2> kUncarriedWords = {"zero", "nonzero"};
constexpr size_t kFaultFields = 5;  // output, value, trip, raised, not counted
constexpr size_t kDipNumbers = 6;  // t0, duration, the three levels, ramp

// Reads a snapshot's bytes. With `model`, its name and sizes are checked
// before anything is allocated from the file's counts.
class Reader {
public:
    Reader(std::string_view bytes, const std::string& path) : bytes_(bytes), path_(path) {}

    bool read(const ModelInfo* model, Snapshot& out, std::string& error) {
        Snapshot s;
        const bool ok = readHeader() && readByteCounts() && checkChecksum() && readIdentity(s) &&
                        (!model || fitsModel(s, *model)) && readStepAndTime(s) && readParams(s) && readDips(s) &&
                        readFaults(s) && (!model || faultsFitModel(s, *model)) && recordHoldsTogether(s) &&
                        readUncarried(s) && readPayload(s);
        if (!ok) return refuseWith(error, error_);
        out = std::move(s);
        return true;
    }

private:
    bool bad(const std::string& why) {
        error_ = "snapshot " + quotePath(path_) + " is not a simhost snapshot (" + why + ")";
        return false;
    }
    bool refuse(const std::string& why) {
        error_ = "snapshot " + quotePath(path_) + " " + why;
        return false;
    }

    // The first line: the magic and the format version.
    bool readFormat() {
        const size_t firstEnd = bytes_.find('\n');
        const std::string_view first = bytes_.substr(0, firstEnd);
        int64_t format = 0;
        if (first.substr(0, kMagic.size()) != kMagic || !parseInt64(first.substr(kMagic.size()), format) || format < 1)
            return bad("no snapshot header");
        if (format < kFormatWithoutDips)
            return refuse("was written by an older simhost (format " + std::to_string(format) +
                          ", without checksum) and must be taken again");
        if (format > kFormat)
            return refuse("was written by a newer simhost (format " + std::to_string(format) +
                          "); this one reads format " + std::to_string(kFormat));
        linesAt_ = firstEnd + 1;
        format_ = format;
        return true;
    }

    // The "key value" lines up to the first empty line, each key once, the
    // checksum last.
    bool readHeader() {
        if (!readFormat()) return false;
        const size_t end = bytes_.find("\n\n");
        if (end == std::string_view::npos) return bad("no end of header");
        payload_ = bytes_.substr(end + 2);
        int line = 1;
        for (size_t at = linesAt_; at <= end; ++line) {
            const size_t eol = bytes_.find('\n', at);
            const std::string_view text = bytes_.substr(at, eol - at);
            if (!readLine(text, line + 1)) return false;
            lastLineAt_ = at;
            at = eol + 1;
        }
        // The lines a format has: format 2 no dips, formats 2 and 3 no record
        // of faults, formats 2 to 4 no word on the outputs the buffer does not carry.
        const auto inFormat = [&](size_t key) {
            if (key == Dips) return format_ > kFormatWithoutDips;
            if (key == Faults || key == FirstTrip) return format_ > kFormatWithoutFaults;
            if (key == Uncarried) return format_ > kFormatWithoutUncarried;
            return true;
        };
        for (size_t i = 0; i < kKeys.size(); ++i) {
            if (!seen_[i] && inFormat(i)) return bad("no '" + std::string(kKeys[i]) + "' line");
            if (seen_[i] && !inFormat(i))
                return bad("a '" + std::string(kKeys[i]) + "' line in format " + std::to_string(format_));
        }
        if (bytes_.substr(lastLineAt_, 9) != "checksum ")
            return bad("the checksum is not the last line of the header");
        return true;
    }

    bool readLine(std::string_view text, int line) {
        const size_t sp = text.find(' ');
        const std::string_view key = text.substr(0, sp);
        const std::string_view value = sp == std::string_view::npos ? std::string_view() : text.substr(sp + 1);
        for (size_t i = 0; i < kKeys.size(); ++i) {
            if (kKeys[i] != key) continue;
            if (seen_[i])
                return bad("line " + std::to_string(line) + ": a second '" + std::string(key) + "' line");
            seen_[i] = true;
            value_[i] = value;
            return true;
        }
        return bad("line " + std::to_string(line) + ": unknown line '" + quoteInput(text) + "'");
    }

    bool checkChecksum() {
        const std::string_view given = value_[Checksum];
        if (given.size() != 16 || given.find_first_not_of("0123456789abcdef") != std::string_view::npos)
            return bad("the checksum is not 16 hexadecimal digits");
        const uint64_t h = fnv1a64(payload_, fnv1a64(bytes_.substr(0, lastLineAt_)));
        if (hex16(h) != given) return refuse("is damaged (its checksum does not match its contents)");
        return true;
    }

    bool readCount(std::string_view token, const char* what, int64_t& out) {
        if (!parseInt64(token, out) || out < 0)
            return bad(std::string(what) + " '" + quoteInput(token) + "' is not a count");
        return true;
    }

    bool readIdentity(Snapshot& s) {
        const std::string_view model = value_[Model];
        if (model.empty() || model.find(' ') != std::string_view::npos) return bad("no model name");
        s.model = model;
        const std::vector<std::string_view> sizes = tokens(value_[Sizes]);
        if (sizes.size() != 4) return bad("'sizes' needs 4 counts");
        return readCount(sizes[0], "parameter count", s.params) && readCount(sizes[1], "input count", s.inputs) &&
               readCount(sizes[2], "output count", s.outputs) &&
               readCount(sizes[3], "state slot count", s.stateSlots);
    }

    bool fitsModel(const Snapshot& s, const ModelInfo& model) {
        if (s.model != model.name) return refuse("is of model " + quoteInput(s.model) + ", not " + model.name);
        if (s.params != static_cast<int64_t>(model.params.size()) ||
            s.inputs != static_cast<int64_t>(model.inputs.size()) ||
            s.outputs != static_cast<int64_t>(model.outputs.size()) || s.stateSlots != model.stateSlots)
            return refuse("has other array sizes (" + std::to_string(s.params) + " parameters, " +
                          std::to_string(s.inputs) + " inputs, " + std::to_string(s.outputs) + " outputs, " +
                          std::to_string(s.stateSlots) + " state slots) than " + model.name);
        return true;
    }

    bool readStepAndTime(Snapshot& s) {
        if (!readCount(value_[Step], "step", s.step)) return false;
        const std::string_view time = value_[Time];
        if (!parseNumber(time, s.time)) return bad("time '" + quoteInput(time) + "' is not a number");
        // The host's time of step k, computed as the runner computes it.
        const double expected = static_cast<double>(s.step) * kHostStep;
        if (s.time != expected)
            return bad("time " + formatG(s.time, 17) + " s is not that of step " + std::to_string(s.step) + " (" +
                       formatG(expected, 17) + " s)");
        return true;
    }

    bool readParams(Snapshot& s) {
        const std::vector<std::string_view> values = tokens(value_[Params]);
        if (values.size() != static_cast<uint64_t>(s.params))
            return bad("'params' holds " + std::to_string(values.size()) + " values, the sizes say " +
                       std::to_string(s.params));
        s.paramValues.reserve(values.size());
        for (std::string_view token : values) {
            double v = 0;
            if (!parseNumber(token, v)) return bad("parameter '" + quoteInput(token) + "' is not a number");
            s.paramValues.push_back(v);
        }
        s.network = value_[Network];
        return true;
    }

    // The dips line: a count, then six numbers per dip.
    bool readDips(Snapshot& s) {
        s.dipsKnown = seen_[Dips];
        if (!s.dipsKnown) return true;
        const std::vector<std::string_view> values = tokens(value_[Dips]);
        int64_t n = 0;
        if (values.empty() || !readCount(values[0], "dip count", n)) return bad("'dips' needs a count");
        if (static_cast<uint64_t>(n) != (values.size() - 1) / kDipNumbers || (values.size() - 1) % kDipNumbers != 0)
            return bad("'dips' holds " + std::to_string(values.size() - 1) + " numbers for " + std::to_string(n) +
                       " dips of " + std::to_string(kDipNumbers));
        std::vector<double> x(values.size() - 1);
        for (size_t i = 0; i < x.size(); ++i)
            if (!parseNumber(values[i + 1], x[i])) return bad("dip value '" + quoteInput(values[i + 1]) + "' is not a number");
        for (size_t i = 0; i < x.size(); i += kDipNumbers) {
            plant::GridEvent& e = s.dips.emplace_back();
            e.kind = plant::GridEvent::Kind::Dip;
            e.t0 = x[i], e.duration = x[i + 1], e.level[0] = x[i + 2], e.level[1] = x[i + 3], e.level[2] = x[i + 4];
            e.ramp = x[i + 5];
        }
        // Each a dip a run can have (the scenario's bounds) that acts before the step, as written.
        for (size_t i = 0; i < s.dips.size(); ++i) {
            const plant::GridEvent& e = s.dips[i];
            const std::string which = "'dips': dip " + std::to_string(i + 1) + ": ";
            if (const std::string why = plant::GridSource::check({e}); !why.empty()) return bad(which + why);
            if (!plant::actsFrom(e.t0, static_cast<long>(s.step) - 1, kHostStep))
                return bad(which + "it starts at " + formatG(e.t0, 17) + " s, not before step " +
                           std::to_string(s.step));
        }
        return true;
    }

    // One fault of the record from its fields at `x`: output, value, trip,
    // raised (before the snapshot's step), not counted.
    bool readFault(const std::vector<std::string_view>& x, size_t at, const std::string& which, HeldFault& f,
                   const Snapshot& s, bool full) {
        f.output = x[at];
        if (f.output.empty()) return bad(which + "no fault output");
        if (!parseNumber(x[at + 1], f.value)) return bad(which + "value '" + quoteInput(x[at + 1]) + "' is not a number");
        const size_t r = full ? at + 3 : at + 2;
        if (full) {
            if (x[at + 2] != "0" && x[at + 2] != "1") return bad(which + "trip '" + quoteInput(x[at + 2]) + "' is not 0 or 1");
            f.trip = x[at + 2] == "1";
        } else {
            f.trip = true;
        }
        if (!parseNumber(x[r], f.raised) || !(f.raised >= 0) || f.raised > s.time)
            return bad(which + "raised '" + quoteInput(x[r]) + "' is not a time by the snapshot's");
        if (full) {
            const auto* row = kNotCountedTokens.find(x[at + 4]);
            if (!row) return bad(which + "'" + quoteInput(x[at + 4]) + "' is not a reason a fault does not count");
            f.notCounted = row->value;
        }
        return true;
    }

    // The record of faults: the active ones and the first counted trip.
    bool readFaults(Snapshot& s) {
        s.faults = {};
        s.faults.known = seen_[Faults];
        if (!s.faults.known) return true;
        const std::vector<std::string_view> values = tokens(value_[Faults]);
        int64_t n = 0;
        if (values.empty() || !readCount(values[0], "fault count", n)) return bad("'faults' needs a count");
        if ((values.size() - 1) % kFaultFields != 0 || static_cast<uint64_t>(n) != (values.size() - 1) / kFaultFields)
            return bad("'faults' holds " + std::to_string(values.size() - 1) + " fields for " + std::to_string(n) +
                       " faults of " + std::to_string(kFaultFields));
        for (size_t i = 1; i < values.size(); i += kFaultFields)
            if (!readFault(values, i, "'faults': fault " + std::to_string(i / kFaultFields + 1) + ": ",
                           s.faults.active.emplace_back(), s, true))
                return false;
        const std::vector<std::string_view> first = tokens(value_[FirstTrip]);
        if (first.size() == 1 && first[0] == "none") return true;
        if (first.size() != 3) return bad("'first_trip' is neither 'none' nor a fault output, its value and when it was raised");
        s.faults.tripped = true;
        return readFault(first, 0, "'first_trip': ", s.faults.firstTrip, s, false);
    }

    // The record as a whole can be true: each fault once (several active on
    // one output are the normal case: the record is the set of those active,
    // the output shows the last), a reason it did not count only of a trip,
    // and every counted trip in it covered by first_trip, the first counted
    // trip raised: not none, not raised later.
    bool recordHoldsTogether(const Snapshot& s) {
        const std::vector<HeldFault>& active = s.faults.active;
        const auto no = [&](size_t i, const std::string& why) {
            return refuse("carries a record of faults that cannot be true ('faults': fault " + std::to_string(i + 1) +
                          ": " + why + ")");
        };
        for (size_t i = 0; i < active.size(); ++i) {
            const HeldFault& f = active[i];
            const std::string what = f.output + " " + formatG(f.value, 17);
            for (size_t k = 0; k < i; ++k)
                if (active[k].output == f.output && active[k].value == f.value)
                    return no(i, what + " is listed twice, as fault " + std::to_string(k + 1) + " too");
            if (!f.trip && f.notCounted != NotCounted::No)
                return no(i, what + " is no trip-class fault, which counts or not, and the record says why it did not "
                                    "count ('" + std::string(kNotCountedTokens.token(f.notCounted)) + "')");
            if (!f.counted()) continue;
            if (!s.faults.tripped)
                return no(i, "the counted trip " + what + ", raised " + formatG(f.raised, 17) +
                                 " s, and 'first_trip' none, which says no counted trip was raised");
            if (s.faults.firstTrip.raised > f.raised)
                return no(i, "the counted trip " + what + ", raised " + formatG(f.raised, 17) +
                                 " s, before the first counted trip 'first_trip' names (" + s.faults.firstTrip.output +
                                 " " + formatG(s.faults.firstTrip.value, 17) + ", raised " +
                                 formatG(s.faults.firstTrip.raised, 17) + " s)");
        }
        return true;
    }

    // Whether the outputs the buffer does not carry read anything but 0 at its step.
    bool readUncarried(Snapshot& s) {
        s.uncarried = Snapshot::Uncarried::Unknown;
        if (!seen_[Uncarried]) return true;
        const std::string_view v = value_[Uncarried];
        if (v == kUncarriedWords[0]) s.uncarried = Snapshot::Uncarried::Zero;
        else if (v == kUncarriedWords[1]) s.uncarried = Snapshot::Uncarried::NonZero;
        else return bad("'uncarried_outputs' '" + quoteInput(v) + "' is neither zero nor nonzero");
        return true;
    }

    // One entry of the record is a fault `model` can raise: on one of its
    // fault outputs, a fault value of that output's kind (a whole number, not
    // its no-fault value; one bit of a bit word), with the class the model
    // gives it (a trip flag that disagrees would override the model's table).
    bool faultFits(const HeldFault& f, const std::string& which, const ModelInfo& model) {
        const auto no = [&](const std::string& why) {
            return refuse("carries a record of faults that " + model.name + " cannot have (" + which + why + ")");
        };
        const SummarySpec::Fault* spec = nullptr;
        for (const SummarySpec::Fault& o : model.summary.faultOutputs)
            if (o.output == f.output) spec = &o;
        if (!spec) return no("'" + quoteInput(f.output) + "' is not a fault output of " + model.name);
        const std::string value = formatG(f.value, 17);
        if (!(std::isfinite(f.value) && f.value == std::floor(f.value)))
            return no("value " + value + " of " + f.output + " is not a whole number");
        // (A fault number of 0 is no fault either, as the run reads its output.)
        if (f.value == spec->noFaultValue || (spec->kind == SummarySpec::Fault::Kind::Number && f.value == 0))
            return no("value " + value + " is no fault of " + f.output);
        bool trip = spec->trips;
        if (spec->kind == SummarySpec::Fault::Kind::Bits) {
            if (!(f.value > 0 && f.value <= 0x1p52) || (wholeOr(f.value, 0) & (wholeOr(f.value, 0) - 1)) != 0)
                return no("value " + value + " of " + f.output + " is not one bit");
        } else if (spec->kind == SummarySpec::Fault::Kind::Number) {
            const int64_t number = wholeOr(f.value, -1);
            const FaultName* n = model.summary.codes && number >= INT32_MIN && number <= INT32_MAX
                                     ? model.summary.codes->fault(static_cast<int>(number))
                                     : nullptr;
            trip = n && n->trip;
        }
        if (f.trip != trip)
            return no("value " + value + " of " + f.output + " is " + (trip ? "" : "not ") + "trip-class in " +
                       model.name + ", the record says it is" + (f.trip ? "" : " not"));
        return true;
    }
    bool faultsFitModel(const Snapshot& s, const ModelInfo& model) {
        for (size_t i = 0; i < s.faults.active.size(); ++i)
            if (!faultFits(s.faults.active[i], "'faults': fault " + std::to_string(i + 1) + ": ", model)) return false;
        return !s.faults.tripped || faultFits(s.faults.firstTrip, "'first_trip': ", model);
    }

    // The payload is as long as the header says (a cut file is told as such,
    // before its checksum).
    bool readByteCounts() {
        const std::vector<std::string_view> counts = tokens(value_[Bytes]);
        if (counts.size() != 2) return bad("'bytes' needs 2 counts");
        int64_t netBytes = 0;
        if (!readCount(counts[0], "state byte count", stateBytes_) ||
            !readCount(counts[1], "network byte count", netBytes))
            return false;
        const auto have = static_cast<int64_t>(payload_.size());
        if (stateBytes_ > have || netBytes != have - stateBytes_) return bad("its length does not match its header");
        return true;
    }

    bool readPayload(Snapshot& s) {
        if (s.stateSlots > std::numeric_limits<int64_t>::max() / 8 || stateBytes_ != s.stateSlots * 8)
            return bad(std::to_string(stateBytes_) + " state bytes for " + std::to_string(s.stateSlots) +
                       " state slots of 8 bytes");
        s.state.assign(payload_.begin(), payload_.begin() + stateBytes_);
        s.networkState.assign(payload_.begin() + stateBytes_, payload_.end());
        return true;
    }

    std::string_view bytes_, payload_;
    const std::string& path_;
    std::array<std::string_view, kKeyCount> value_{};  // of each key's line
    std::array<bool, kKeyCount> seen_{};
    size_t linesAt_ = 0, lastLineAt_ = 0;
    int64_t format_ = kFormat;
    int64_t stateBytes_ = 0;
    std::string error_;
};

bool readFor(const std::string& path, const ModelInfo* model, Snapshot& s, std::string& error) {
    std::string bytes;
    if (!readFile(path, bytes, error))
        return refuseWith(error, "cannot read snapshot " + quotePath(path) + ": " + error);
    return Reader(bytes, path).read(model, s, error);
}

// The record of faults as its two header lines ("faults", "first_trip").
void appendFaults(std::string& text, const SnapshotFaults& faults) {
    text += "\nfaults " + std::to_string(faults.active.size());
    for (const HeldFault& f : faults.active) {
        text += " " + f.output + " ";
        appendG(text, f.value, 17);
        text += f.trip ? " 1 " : " 0 ";
        appendG(text, f.raised, 17);
        text += " " + std::string(kNotCountedTokens.token(f.notCounted));
    }
    text += "\nfirst_trip";
    if (!faults.tripped) {
        text += " none";
        return;
    }
    text += " " + faults.firstTrip.output + " ";
    appendG(text, faults.firstTrip.value, 17);
    text += " ";
    appendG(text, faults.firstTrip.raised, 17);
}

}  // namespace

uint64_t fnv1a64(std::string_view bytes, uint64_t h) {
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime;
    }
    return h;
}

std::string formatSnapshot(const Snapshot& s) {
    // A snapshot read from an older format is written in it again: what it does not know stays unknown.
    const int64_t format = !s.dipsKnown                                ? kFormatWithoutDips
                           : !s.faults.known                           ? kFormatWithoutFaults
                           : s.uncarried == Snapshot::Uncarried::Unknown ? kFormatWithoutUncarried
                                                                       : kFormat;
    std::string text(kMagic);
    text += std::to_string(format) + "\nmodel " + s.model + "\nsizes " + std::to_string(s.params) + " " +
            std::to_string(s.inputs) + " " + std::to_string(s.outputs) + " " + std::to_string(s.stateSlots) +
            "\nstep " + std::to_string(s.step) + "\ntime " + formatG(s.time, 17) + "\nparams";
    for (double p : s.paramValues) {
        text += ' ';
        appendG(text, p, 17);
    }
    text += "\nnetwork " + s.network;
    if (format > kFormatWithoutDips) text += "\ndips " + std::to_string(s.dips.size());
    for (const plant::GridEvent& e : s.dips)
        for (double v : {e.t0, e.duration, e.level[0], e.level[1], e.level[2], e.ramp}) {
            if (format == kFormatWithoutDips) break;
            text += ' ';
            appendG(text, v, 17);
        }
    if (format > kFormatWithoutFaults) appendFaults(text, s.faults);
    if (format > kFormatWithoutUncarried)
        text += "\nuncarried_outputs " + std::string(kUncarriedWords[s.uncarried == Snapshot::Uncarried::NonZero]);
    text += "\nbytes " + std::to_string(s.state.size()) + " " +
            std::to_string(s.networkState.size()) + "\n";
    const std::string_view state(s.state.data(), s.state.size());
    const std::string_view net(s.networkState.data(), s.networkState.size());
    const uint64_t h = fnv1a64(net, fnv1a64(state, fnv1a64(text)));
    text += "checksum " + hex16(h) + "\n\n";
    text.append(state).append(net);
    return text;
}

bool writeSnapshot(const std::string& path, const Snapshot& s, std::string& error) {
    // Whole or not at all: a new file beside `path`, renamed onto it.
    const std::unique_ptr<OutputFile> f = OutputFile::open("snapshot", path, error);
    return f && f->write(formatSnapshot(s), error) && f->commit(error);
}

bool parseSnapshot(std::string_view bytes, const std::string& path, Snapshot& s, std::string& error) {
    return Reader(bytes, path).read(nullptr, s, error);
}

bool readSnapshot(const std::string& path, Snapshot& s, std::string& error) {
    return readFor(path, nullptr, s, error);
}

namespace {

// Whether the network line of a snapshot ("name a=1 b=2") gives the network
// the scenario builds: the same name and every plant parameter at the same
// value (a setting of its default value, or settings in another order, are the
// same network).
bool sameNetwork(std::string_view line, const plant::PlantSpec& plant) {
    const std::vector<std::string_view> words = tokens(line);
    if (words.empty() || words[0].empty() || words[0] != plant.network) return false;
    const std::vector<plant::ParamInfo>& table = plant::networkParams(plant.network);
    plant::Settings settings;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t eq = words[i].find('=');
        double v = 0;
        if (eq == std::string_view::npos || eq == 0 || !parseNumber(words[i].substr(eq + 1), v)) return false;
        settings.emplace_back(std::string(words[i].substr(0, eq)), v);
        if (!plant::findParam(table, settings.back().first)) return false;
    }
    if (table.empty()) return settings.empty() && plant.settings.empty();
    for (const plant::ParamInfo& p : table) {
        // Compared as numbers: bit for bit, so that -0 is told from 0 no more than the network does.
        if (plant::paramValue(table, settings, p.name) != plant::paramValue(table, plant.settings, p.name))
            return false;
    }
    return true;
}

// The scenario's lines of the grid events that leave a state in the source
// (phase jumps, frequency steps and ramps) and act by the snapshot's step:
// the snapshot must have been taken with the same. "" where there are none.
std::string gridLinesBefore(const Scenario& scenario, const Snapshot& s) {
    std::string lines;
    for (const plant::GridEvent& e : scenario.plant.grid)
        if (e.kind != plant::GridEvent::Kind::Dip && plant::actsFrom(e.t0, s.step, kHostStep))
            lines += (lines.empty() ? "" : ", ") + scenario.at(e.line);
    return lines.empty() ? "" : "; the scenario's phase jumps and frequency events by then: " + lines;
}

// The network state of a snapshot, restored into the network the scenario
// builds, sound and at the step the header names (readSnapshotFor).
bool checkNetworkState(const ModelInfo& model, const Scenario& scenario, const Snapshot& s, const std::string& of,
                       std::string& error) {
    std::string why;
    std::unique_ptr<plant::Network> net = plant::makeNetwork(model.name, scenario.plant, kHostStep, why);
    if (!net) {
        if (!why.empty()) return refuseWith(error, of + "cannot be checked: " + why);
        if (!s.networkState.empty())
            return refuseWith(error, of + "holds a network state, this scenario runs without a network");
        return true;
    }
    if (!net->restoreState(s.networkState, &why))
        return refuseWith(error, of + "holds no sound state of network " + scenario.plant.network +
                                     (why.empty() ? "" : " (" + why + ")") + gridLinesBefore(scenario, s));
    if (net->nextStep() != s.step + 1)
        return refuseWith(error, of + "says step " + std::to_string(s.step) +
                                     ", its network state is that after step " + std::to_string(net->nextStep() - 1));
    return true;
}

}  // namespace

std::vector<plant::GridEvent> gridDipsBefore(const Scenario& scenario, int64_t step) {
    std::vector<plant::GridEvent> out;
    for (const plant::GridEvent& e : scenario.plant.grid)
        if (e.kind == plant::GridEvent::Kind::Dip && plant::actsFrom(e.t0, static_cast<long>(step) - 1, kHostStep))
            out.push_back(e);
    return out;
}

std::string earlyGridEvent(const Scenario& scenario, const Snapshot& s, const char* whose,
                           const std::function<bool(const plant::GridEvent&)>& had) {
    for (const plant::GridEvent& e : scenario.plant.grid)
        if (!had(e) && plant::actsFrom(e.t0, static_cast<long>(s.step) - 1, kHostStep))
            return scenario.at(e.line) + ": " + whose + " grid event at " + formatG(e.t0, 6) +
                   " s starts before the time of the restore snapshot (" + formatG(s.time, 6) +
                   " s), so it would never be applied: start it at " + formatG(s.time, 6) +
                   " s or later, or restore a snapshot taken before it";
    return "";
}

namespace {

// A dip for people: "1.1 s for 0.05 s to 0.5 pu", "... to 0.5/1/1 pu, ramp 0.01 s".
std::string dipWords(const plant::GridEvent& e) {
    std::string s = formatG(e.t0, 6) + " s for " + formatG(e.duration, 6) + " s to " + formatG(e.level[0], 6);
    if (e.level[1] != e.level[0] || e.level[2] != e.level[0])
        s += "/" + formatG(e.level[1], 6) + "/" + formatG(e.level[2], 6);
    s += " pu";
    if (e.ramp != 0) s += ", ramp " + formatG(e.ramp, 6) + " s";
    return s;
}

// Whether the snapshot's run had the dip `e` (the same start, length, levels
// and ramp, bit for bit); a snapshot that does not list its dips had every one.
bool hadDip(const Snapshot& s, const plant::GridEvent& e) {
    if (!s.dipsKnown) return true;
    return std::any_of(s.dips.begin(), s.dips.end(), [&](const plant::GridEvent& d) {
        return d.t0 == e.t0 && d.duration == e.duration && d.level[0] == e.level[0] && d.level[1] == e.level[1] &&
               d.level[2] == e.level[2] && d.ramp == e.ramp;
    });
}

}  // namespace

bool readSnapshotFor(const std::string& path, const ModelInfo& model, const Scenario& scenario, Snapshot& s,
                     std::string& error) {
    Snapshot read;
    if (!readFor(path, &model, read, error)) return false;
    const std::string of = "snapshot " + quotePath(path) + " ";
    if (!sameNetwork(read.network, scenario.plant))
        return refuseWith(error, of + "was taken on network '" + quoteInput(read.network) +
                                     "', this scenario runs on '" + quoteInput(snapshotNetworkLine(scenario)) + "'");
    if (read.step >= scenario.steps())
        return refuseWith(error, of + "was taken at " + formatF(read.time, 6) + " s, not before the scenario's end");
    if (read.paramValues != scenarioParameters(model, scenario))
        return refuseWith(error, of + "was taken with other parameters than this scenario's");
    if (!checkNetworkState(model, scenario, read, of, error)) return false;
    // A dip before the snapshot's step that its run did not have (jumps and
    // frequency events the network state holds, checked above).
    for (const plant::GridEvent& e : scenario.plant.grid)
        if (e.kind == plant::GridEvent::Kind::Dip && !hadDip(read, e) &&
            plant::actsFrom(e.t0, static_cast<long>(read.step) - 1, kHostStep)) {
            std::string had;
            for (const plant::GridEvent& d : read.dips) had += (had.empty() ? "" : "; ") + dipWords(d);
            return refuseWith(error, scenario.at(e.line) + ": the scenario's dip (" + dipWords(e) +
                                         ") acts before the time of the restore snapshot (" + formatG(read.time, 6) +
                                         " s), and the run that saved the snapshot had no such dip (its dips by then: " +
                                         (had.empty() ? "none" : had) +
                                         "): give the scenario the dips that run had, or restore a snapshot taken "
                                         "with this dip or before it");
        }
    s = std::move(read);
    return true;
}

ResumeCaveat resumeCaveatOf(const ModelInfo& model, const Snapshot& s) {
    if (model.snapshotCaveat.empty()) return ResumeCaveat::None;
    const bool nothingHeld =
        s.uncarried == Snapshot::Uncarried::Zero && s.faults.known && s.faults.active.empty();
    return nothingHeld ? ResumeCaveat::NothingHeld : ResumeCaveat::HeldState;
}

std::string snapshotNetworkLine(const Scenario& scenario) {
    std::string line = scenario.plant.network;
    for (const auto& [name, value] : scenario.plant.settings) {
        line += " " + name + "=";
        appendG(line, value, 17);
    }
    return line;
}

std::vector<double> scenarioParameters(const ModelInfo& model, const Scenario& scenario) {
    std::vector<double> params = model.params;
    for (auto [index, value] : scenario.params) params[static_cast<size_t>(index)] = value;
    return params;
}

}  // namespace simhost
