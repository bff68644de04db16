// What a tone on an input reaches of what the model samples more slowly
// than the host steps (ModelInfo::sampledInputs): an alias, and where a task
// takes means of picks, the gain each value the mean yields sees it with.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <simhost/ModelInfo.h>

namespace simhost {

// A part of what a tone of f Hz is in a mean's values before the mean (at
// f, or at f - f0 and f + f0 in a frame, ...): its frequency (Hz, the
// least and largest over a range of frames' frequencies) and the least and
// largest share of it the values carry after the mean, over the frames.
struct TonePart {
    double hzLo = 0, hzHi = 0;
    double lo = 0, hi = 0;
};

// The parts of a tone of `hz` on the input `name` in `values` of the row
// `s` (whose frames turn at `frameHz`), per unit of the tone: the mean's
// gain times what lies before it (what of the tone a frame's parts carry, a
// low-pass, a loop of the model's); a ramp before the mean is not in them.
std::vector<TonePart> toneParts(const ModelInfo& model, const ModelInfo::SampledInputs& s,
                                const ModelInfo::MeanValues& values, const std::string& name, double hz,
                                double frameHz);

// The largest tone (in the input's unit, peak) that a rate limit of `ramp`
// per s, run every `every` s, passes whole at `hz` (infinite where the
// samples do not move).
double rampPassesUpTo(double ramp, double every, double hz);

// The warning of a sine or angle of `hz` on the input `name`, at or above
// half a rate the model samples it at, or reaching such a rate in a frame
// or a square: every row of the model's table it reaches, in the table's
// order, each with what it feeds; "" where none does. The lead ("name: hz
// Hz ...") is the caller's.
std::string sampledToneWarning(const ModelInfo& model, const std::string& name, double hz, double frameHz);

}  // namespace simhost
