// The thresholds and windows of the ride-through measurement, its verdicts
// with their definitions and the token set of the reasons a figure is not
// measured, stated once: the measurement (measure/RideThrough.h) applies them,
// the figure table (RideThroughEntry.h), the reasons' words and `simhost help
// study` quote them.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <simhost/report/RideThroughEntry.h>

namespace simhost {

// The thresholds and windows of the measurement, stated once.
namespace ridethrough {
constexpr double kWindowAfter = 1.0;     // s after the event's end: the verdict's, peaks' and faults' window
constexpr double kInstantSpan = 0.1;     // s: the held part of a phase jump or frequency step
constexpr double kPreWindow = 1.0;       // s: the longest reference span before the event
constexpr double kMinReference = 0.2;    // s: the shortest
constexpr double kSettle = 0.2;          // s after the converter begins to run: its start, not a reference
constexpr double kPowerBack = 0.9;       // of the reference power: power back
constexpr double kNoPower = 0.05;        // of the rated power: below it there is no power to recover
constexpr double kDcBand = 0.05;         // of the DC-link reference: DC link back
constexpr double kIqRise = 0.9;          // of the change of iq: its rise time
constexpr double kIqRiseFloor = 0.1;     // pu: a smaller change of iq is not timed
constexpr double kIqBand = 0.1;          // pu: iq back within this of its value before the event
constexpr double kKFactorFloor = 0.1;    // pu: the dead band; a smaller change of voltage gives no k-factor
constexpr double kMinHeldMean = 0.02;    // s: the shortest mean during an event that its own span leaves
constexpr double kMinRestartCycles = 1;  // cycles of the rated frequency a converter runs before it counts as running again
constexpr double kDefaultFrequency = 50; // Hz: the rated frequency of a run without a network
constexpr double kFrameFloor = 0.02;     // pu of the rated voltage: below it iq's frame is held
constexpr double kMinFrequency = 1.0;    // Hz: the lowest rated frequency the one-cycle DFT takes
constexpr double kMaxFrequency = 2000.0; // Hz: the highest (at least 10 steps a cycle)
}  // namespace ridethrough

// One verdict and what it means (its name: verdictName).
struct RideThroughVerdictDef {
    Verdict verdict;
    std::string definition;
};
const std::vector<RideThroughVerdictDef>& rideThroughVerdicts();

// A reason's row: its token and its words, with "{}" where its data goes (a
// figure, Data::Value, or a text, Data::Text), then where each of its
// figures goes (the thresholds it quotes, as the summary writes a number).
struct ReasonRow {
    Reason value{};
    const char* token = "";
    const char* words = "";
    enum class Data { None, Value, Text } data = Data::None;
    double figures[2] = {};
};
inline constexpr auto kReasonTokens = [] {
    using namespace ridethrough;
    using R = Reason;
    using D = ReasonRow::Data;
    return nullableTokenSet<ReasonRow>({
        {R::None, "none", ""},
        {R::NoBusPhases, "no_bus_phases", "the network gives no bus phases"},
        {R::NoNetwork, "no_network", "the run has no network"},
        {R::FrequencyOutside, "frequency_outside",
         "the network's rated frequency {} Hz is outside the {} .. {} Hz that the one-cycle measurement takes",
         D::Value, {kMinFrequency, kMaxFrequency}},
        {R::NotReached, "not_reached", "not reached"},
        {R::NoReference, "no_reference", "no reference span before the event"},
        {R::NoHeldMeasurement, "no_held_measurement", "no measurement in the held part"},
        {R::LevelUnchanged, "level_unchanged", "the event does not change the voltage's level"},
        {R::SmallVoltageChange, "small_voltage_change", "the voltage changed less than the {} pu dead band", D::None,
         {kKFactorFloor}},
        {R::NotRunningThrough, "not_running_through", "the converter was not running through the held part"},
        {R::SmallIqChange, "small_iq_change", "the change of iq is below {} pu of rated current", D::None,
         {kIqRiseFloor}},
        {R::RiseNotReached, "rise_not_reached", "the change did not reach {} % of its mean", D::None, {100 * kIqRise}},
        {R::OwnCurrents, "own_currents", "the bus currents are the {}'s: its own power, not the grid's", D::Text},
        {R::LowPower, "low_power", "bus power below {} % of rating over the reference second", D::None,
         {100 * kNoPower}},
        {R::NoDcNetwork, "no_dc_network", "the network gives no DC link"},
        {R::RunEndedBefore, "run_ended_before", "the run ended before the event did"},
        {R::RunEndedWhen, "run_ended_when", "the run ended when the event did"},
        {R::NoBridgeEnable, "no_bridge_enable", "the model has no bridge enable"},
        {R::HeldCut, "held_cut", "the next event began in the held part, less than {} s of its second half before it",
         D::None, {kMinHeldMean}},
        {R::NoSample, "no_sample", "no step of its watch had a value of the quantity"},
        {R::RiseAtStart, "rise_at_start", "iq was already past {} % of its change at the event's start", D::None,
         {100 * kIqRise}},
        {R::ModelWords, "model_words", "{}", D::Text},  // the model's own words (its data)
        {R::NoReferenceRestoredCut, "no_reference_restored_cut",
         "no reference span before the event: the restored start cut it"},
        {R::NoReferenceChainBeforeStart, "no_reference_chain_before_start",
         "no reference span before the event: the first event of its chain began before the restored start"},
    });
}();
static_assert(completeTokenSet(kReasonTokens));
// Each reason's words hold no more "{}" than its data and its figures fill.
static_assert([] {
    for (const ReasonRow& r : kReasonTokens) {
        std::size_t marks = 0;
        for (std::string_view w = r.words; w.size() >= 2; w.remove_prefix(1)) marks += w.starts_with("{}");
        if (marks > (r.data != ReasonRow::Data::None) + std::size(r.figures)) return false;
    }
    return true;
}());

}  // namespace simhost
