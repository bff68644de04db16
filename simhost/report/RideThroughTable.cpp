// The one table of ride-through verdicts and figures: what each means, with
// the thresholds and windows of RideThrough.h written into its words.
#include <simhost/RideThrough.h>

#include <simhost/Text.h>

namespace simhost {

using namespace ridethrough;

namespace {

std::string n(double v) { return formatG(v, 6); }
std::string pct(double fraction) { return formatG(100 * fraction, 6) + " %"; }

}  // namespace

const std::vector<RideThroughVerdictDef>& rideThroughVerdicts() {
    static const std::vector<RideThroughVerdictDef> table = {
        {Verdict::RideThrough, "ride-through",
         "the converter was running when the event began and did not leave its running state from the event's "
         "start to " + n(kWindowAfter) + " s after its end, the whole window observed (a blocked bridge without a "
         "stop is reported in blocked_s, still ride-through)"},
        {Verdict::Incomplete, "incomplete",
         "the run ended inside the window with no stop before: the figures cover what was observed (measured_to), "
         "no ride-through is claimed"},
        {Verdict::Restarted, "restarted",
         "it left its running state inside the window and ran again before the end of the run (stops: each stop with "
         "the state and faults then; stopped_at the first, restarted_at when it ran again after the last)"},
        {Verdict::Stopped, "stopped", "it left its running state inside the window and did not run again"},
        {Verdict::NotRunning, "not running", "it was not running when the event began"},
        {Verdict::NotReached, "not reached",
         "the event begins at or after the end of the run (or after a stop at a non-finite value): no figures"},
    };
    return table;
}

const std::vector<RideThroughFigure>& rideThroughFigures() {
    using F = RideThroughFigure;
    using C = F::Column;
    using E = RideThroughEntry;
    static const std::vector<RideThroughFigure> table = {
        {"v_pre_pu", "", "pu", "before", 6, 3, C::None, &E::vPrePu, nullptr, nullptr, nullptr, nullptr,
         "positive-sequence bus voltage, mean over the reference span (p_reference_from .. p_reference_to)"},
        {"v_residual_pu", "V_res_pu", "pu", "voltage", 6, 3, C::Always, &E::vResidualPu, nullptr, nullptr, nullptr,
         nullptr, "positive-sequence bus voltage (one-cycle DFT) during the event: mean over the second half of its "
                  "held part"},
        {"dv_pu", "", "pu", "change", 4, 3, C::None, &E::dvPu, nullptr, nullptr, nullptr, nullptr,
         "v_residual_pu - v_pre_pu (< 0 in a dip)"},
        {"iq_pre_pu", "", "pu", "before", 6, 3, C::None, &E::iqPrePu, nullptr, nullptr, nullptr, nullptr,
         "iq, mean over the reference span"},
        {"iq_pu", "iq_pu", "pu", "iq", 6, 3, C::Always, &E::iqPu, nullptr, nullptr, nullptr, nullptr,
         "positive-sequence reactive current (one-cycle DFT) at the bus during the event, same mean, > 0 capacitive "
         "(supporting the voltage: delivering reactive power), against the bus voltage's own phase, held at its last "
         "phase (turning at the nominal frequency) where the voltage is below " + n(kFrameFloor) +
             " pu, so a vanishing voltage does not lose it; of the currents power_at names"},
        {"diq_pu", "dIq_pu", "pu", "change", 4, 3, C::Always, &E::diqPu, nullptr, nullptr, nullptr, nullptr,
         "iq_pu - iq_pre_pu: the reactive current the event added"},
        {"k_factor", "k", "", "k-factor", 4, 2, C::Always, &E::kFactor, &E::kFactorWhy, nullptr, "k_factor_why",
         nullptr, "diq_pu / -dv_pu: the reactive current added per unit of voltage lost, > 0 where it supports the "
                  "voltage; only for dips and swells; none where the voltage changed by less than " + n(kKFactorFloor) +
                      " pu or the converter was not running through the held part"},
        {"iq_rise_s", "iq_rise_s", "s", "iq change " + pct(kIqRise) + " after", 4, 4, C::Always, &E::iqRiseS, &E::iqRiseWhy,
         nullptr, "iq_rise_why", nullptr,
         "from the event start until the change of iq from iq_pre_pu first reaches " + pct(kIqRise) +
             " of diq_pu; none where |diq_pu| is below " + n(kIqRiseFloor) +
             " pu or the converter was not running through the held part"},
        {"lv_mode_s", "", "s", "low-voltage mode", 4, 3, C::None, &E::lvModeS, nullptr, nullptr, nullptr, nullptr,
         "time the model's own low-voltage ride-through mode (its output) was active in the event's own span"},
        {"lv_mode_from", "", "s", "from", 6, 3, C::None, &E::lvModeFrom, nullptr, nullptr, nullptr, nullptr,
         "when that mode was first active in the span, s (null: never)"},
        {"hv_mode_s", "", "s", "high-voltage mode", 4, 3, C::None, &E::hvModeS, nullptr, nullptr, nullptr, nullptr,
         "the same of its high-voltage mode"},
        {"hv_mode_from", "", "s", "from", 6, 3, C::None, &E::hvModeFrom, nullptr, nullptr, nullptr, nullptr,
         "when that mode was first active in the span, s"},
        {"p_reference_w", "", "W", "reference", 4, 0, C::None, &E::pReferenceW, nullptr, nullptr, nullptr, nullptr,
         "one-cycle three-phase power at the bus, mean over the reference span, W (V times A)"},
        {"p_reference_from", "", "s", "over", 6, 3, C::None, &E::pReferenceFrom, nullptr, nullptr, nullptr, nullptr,
         "the reference span's first step: the undisturbed time before the event (the converter running, its start-up over and " + n(kSettle) + " s past its start, no earlier event's window, no change of a set point), at most " + n(kPreWindow) + " s; where it is shorter than " + n(kMinReference) + " s, no before-values (disturbed: what came before it, until disturbed_to)"},
        {"p_reference_to", "", "s", "..", 6, 3, C::None, &E::pReferenceTo, nullptr, nullptr, nullptr, nullptr,
         "the reference span's end: the event's start, s"},
        {"p_recovery_s", "P_back_s", "s", "P back", 6, 3, C::GridPower, nullptr, nullptr, &E::pRecovery,
         "p_recovery_why", "p_recovered",
         "from the event end until the one-cycle power at the bus stays at or above " + pct(kPowerBack) +
             " of p_reference_w; only where the bus currents are the grid's (power_at \"grid\") and p_reference_w is "
             "at least " + pct(kNoPower) + " of the rated power"},
        {"iq_recovery_s", "iq_back_s", "s", "iq back", 6, 3, C::ConverterPower, nullptr, nullptr, &E::iqRecovery,
         "iq_recovery_why", "iq_recovered",
         "from the event end until iq stays within " + n(kIqBand) +
             " pu of iq_pre_pu (an SVG's recovery: its bus currents are its own)"},
        {"vdc_recovery_s", "Vdc_back_s", "s", "DC link back", 6, 3,
         C::DcReference, nullptr, nullptr, &E::vdcRecovery, "vdc_recovery_why", "vdc_recovered",
         "from the event end until the DC link stays within " + pct(kDcBand) +
             " of the controller's own DC-link reference (models that have one)"},
        {"blocked_s", "", "s", "bridges blocked", 6, 3, C::None, &E::blockedS, &E::blockedWhy, nullptr, "blocked_why",
         nullptr, "time a bridge was blocked (its enable 0) in the event's own span; none for a model without a bridge "
                  "enable"},
    };
    return table;
}

}  // namespace simhost
