// A network's table of measured quantities, checked at compile time
// (plant::measuredTable): -DROW=0 is a table that passes, each other ROW adds
// a row that a check refuses (measured_rows_refused.cmake says which, and
// with what words).
#include <vector>

#include <simhost/plant/Network.h>

namespace {

// A network of three probes.
struct Net {
    std::vector<double> p = {1, 2, 3};
    const std::vector<double>& probes() const { return p; }
};
using Q = simhost::plant::MeasuredQuantity<Net>;
constexpr auto one = [](const Net&) { return 1.0; };
constexpr Q kRows[] = {
    {.shown = {"A", "V", "1 V"}, .rating = one, .probe = 2},
    {.shown = {"B", "", "1"}, .rating = one, .sample = one},
#if ROW == 1  // the probe after the last
    {.shown = {"C", "V", "1 V"}, .rating = one, .probe = 3},
#elif ROW == 2  // a probe before the first
    {.shown = {"C", "V", "1 V"}, .rating = one, .probe = -2},
#elif ROW == 3
    {.shown = {"C", "V", "1 V"}, .probe = 1},
#elif ROW == 4
    {.shown = {"C", "V", "1 V"}, .rating = one, .probe = 1, .sample = one},
#elif ROW == 5
    {.shown = {"C", "V", "1 V"}, .rating = one},
#elif ROW == 6
    {.shown = {"", "V", "1 V"}, .rating = one, .probe = 1},
#elif ROW == 7
    {.shown = {"C", nullptr, "1 V"}, .rating = one, .probe = 1},
#endif
};
static_assert(simhost::plant::measuredTable<kRows, 3>());

}  // namespace

// A row of a probe reads that probe, a row of its own its sample.
int main() {
    const auto s = simhost::plant::samplesOf(kRows, Net{});
    return s[0] == 3 && s[1] == 1 ? 0 : 1;
}
