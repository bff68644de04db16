/*
 * Models the electrical side of three star-connected cell clusters on a bus, one host step at a
 * time. A step runs measure(), apply(), advance(): the first opens the step and writes the
 * controller's inputs from the present state, the second turns the controller's outputs into
 * cluster voltages held over the step, and the third closes the step on the network with them. The
 * energies W_ are the state of the clusters, and the voltages vdc_ follow from them. What
 * advance() leaves in vdc_ and the bus is what the next measure() reports, and its probes feed the
 * steady-value log.
 */
#include <simhost/plant/MorrowfenPlant.h>

#include <algorithm>
#include <string>

#include <simhost/Text.h>
#include <simhost/models/ModelChannels.h>

namespace simhost::plant {

namespace {

namespace chIn = channels::morrowfen::in;
namespace chOut = channels::morrowfen::out;
enum Warn { kWarnNegativeEnergy, kWarnRectifying };
// The cluster voltage the controller normalises its references to and
// regulates each cluster's sum of cells toward (41 cells of 780 V).
constexpr double kNominalCluster = 31980;

// Probes, in the order they are added (kProbes below names them).
enum Probe {
    // The values index both probes_ and kProbes, so a probe added here needs its row at the same
    // place there.
    kProbeQ, kProbeP, kProbeGridQ, kProbeGridP, kProbeBusV, kProbeSourceV, kProbeI, kProbeCellA, kProbeCellB,
    kProbeCellC, kProbeModulating,
    kProbeBusVa  // then the six of the bus phases
};

// One row per probe, in the order of the enum; per-unit powers refer to rated_Power.
constexpr ProbeInfo kProbes[] = {
    {"plant_Q", "pu", "reactive power absorbed by the converter (> 0 absorbed)"},
    {"plant_P", "pu", "active power into the converter"},
    {"plant_GridQ", "pu", "reactive power from the source into bus B, absorbed beyond it"},
    {"plant_GridP", "pu", "active power from the source into bus B (the metering point)"},
    {"plant_BusV", "pu", "bus B voltage magnitude, per unit of the rated voltage (its phase peak at 1)"},
    {"plant_SourceV", "pu", "source EMF magnitude, as plant_BusV"},
    {"plant_I", "A", "converter current magnitude, peak"},
    {"plant_CellA", "V", "mean cell voltage of cluster a"},
    {"plant_CellB", "V", "mean cell voltage of cluster b"},
    {"plant_CellC", "V", "mean cell voltage of cluster c"},
    {"plant_Modulating", "", "clusters modulating (1): the run permission is high"},
    {"plant_BusVa", "V",
     "bus B phase a voltage, three-wire part (the source's zero sequence left out), step mean"},
    {"plant_BusVb", "V", "bus B phase b voltage, as plant_BusVa"},
    {"plant_BusVc", "V", "bus B phase c voltage, as plant_BusVa"},
    {"plant_BusIa", "A", "converter phase a current delivered into bus B (out of the converter), step mean"},
    {"plant_BusIb", "A", "converter phase b current delivered into bus B, as plant_BusIa"},
    {"plant_BusIc", "A", "converter phase c current delivered into bus B, as plant_BusIa"},
};
// The enumeration names 11 probes before kProbeBusVa, so the table must have 17 rows. This checks
// the count only, not the order of the rows.
static_assert(std::size(kProbes) == kProbeBusVa + 6,
              "network cascaded_svg's probe table has a row for each probe its enumeration names, then the six of "
              "the bus phases");
// The constructor, advance() and the cluster loops address these as kProbeCellA + p.
static_assert(kProbeCellB == kProbeCellA + 1 && kProbeCellC == kProbeCellA + 2,
              "network cascaded_svg's cell probes are those of clusters a, b and c in turn");

double P(const PlantSpec& spec, const char* name) { return paramValue(MorrowfenPlant::params(), spec.settings, name); }

// From line rms to phase peak: sqrt(2) for the peak over sqrt(3) for the phase. 35000 V gives
// about 28577 V.
double ratedPeak(const PlantSpec& spec) { return std::sqrt(2.0 / 3.0) * P(spec, "rated_Voltage"); }
// The impedance of 1 pu, V^2 / S with line rms voltage and three-phase power: 35000^2 / 30e6 is
// about 40.8 Ohm.
double zBase(const PlantSpec& spec) {
    const double v = P(spec, "rated_Voltage");
    return v * v / P(spec, "rated_Power");
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers.
const std::vector<ParamInfo>& MorrowfenPlant::params() {
    static const std::vector<ParamInfo> table = busParamRows(0.3, 0.2, {
        // Usual: near the converter the controller normalises to (41 cells of
        // 780 V, whose two clusters in series carry a line peak up to 39 kV rms).
        {"rated_Power", 30e6, "VA", "rating the per-unit grid and load values refer to", positive(1e10, 5e6, 1e8)},
        {"rated_Voltage", 35000, "V", "rated line voltage, rms", positive(1e6, 1e4, 3.9e4)},
        {"filter_L", 0.02, "H", "converter reactor (the current loop's own model value)", positive(10, 0.005, 0.08)},
        {"filter_R", 2e-6, "Ohm", "converter reactor resistance (the current loop's own model value)",
         nonNegative(1000, 0, 1)},
        {"cluster_Cells", 41, "", "cells per cluster", wholeIn(1, 1000, 30, 55)},
        {"cell_C", 0.01, "F", "cell capacitance", positive(100, 0.0025, 0.04)},
        {"cell_Voltage", 780, "V", "cell voltage at t = 0", nonNegative(1e4, 600, 900)},
        {"converter_VoltageLimit", 1, "",
         "cluster voltage limit as a factor of the linear range (modulation +-1: +-the cluster's DC voltage); 0: no limit",
         nonNegative(100, 0, 1)},
    });
    return table;
}

// Its measured quantities, each with its rating and its sample: 1 pu for
// the powers and the bus voltage, the rated phase peak current for I, a
// cell's nominal voltage for the cells.
struct MorrowfenMeasured {
    using Q = MeasuredQuantity<MorrowfenPlant>;
    // The quantities rated this way are already per unit.
    static constexpr auto one = [](const MorrowfenPlant&) { return 1.0; };
    static constexpr auto cell = [](const MorrowfenPlant& n) { return n.rating_.dcRated; };
    static constexpr Q kRows[] = {
        {.shown = {"Q", "pu", "1 pu"}, .rating = one, .probe = kProbeQ},
        {.shown = {"GridQ", "pu", "1 pu"}, .rating = one, .probe = kProbeGridQ},
        {.shown = {"BusV", "pu", "1 pu"}, .rating = one, .probe = kProbeBusV},
        {.shown = {"I", "A", "the rated peak current"}, .rating = [](const MorrowfenPlant& n) { return n.rating_.iPeak; },
         .probe = kProbeI},
        {.shown = {"CellA", "V", "a cell's nominal voltage"}, .rating = cell, .probe = kProbeCellA},
        {.shown = {"CellB", "V", "a cell's nominal voltage"}, .rating = cell, .probe = kProbeCellB},
        {.shown = {"CellC", "V", "a cell's nominal voltage"}, .rating = cell, .probe = kProbeCellC},
    };
    static constexpr auto kShown = shownOf(kRows, kProbes);
};
static_assert(measuredTable<MorrowfenMeasured::kRows, std::size(kProbes)>());

MorrowfenPlant::MorrowfenPlant(const PlantSpec& spec, double h)
    : BusNetwork(checkedPlant("cascaded_svg", spec, h), params(), h, ratedPeak(spec), zBase(spec), P(spec, "filter_L"),
                 P(spec, "filter_R")),
      cells_(static_cast<int>(P(spec, "cluster_Cells"))),
      cellC_(P(spec, "cell_C")),
      sRated_(P(spec, "rated_Power")) {
    limit_.factor = P(spec, "converter_VoltageLimit");
    // The nominal cluster voltage is fixed, so the cell rating moves with the cell count: 41 cells
    // give 780 V, 40 give 799.5 V. It must be set before the steady-value log below is built,
    // which takes its cell ratings from here.
    rating_.dcRated = kNominalCluster / cells_;  // V per cell
    addProbes(kProbes);
    const double v0 = P(spec, "cell_Voltage");
    for (int p = 0; p < 3; ++p) {
        // The energy of all cells in series, each at v0: 41 cells of 0.01 F at 780 V hold 124722
        // J. advance() inverts this formula, so the two must change together.
        W_[p] = cells_ * 0.5 * cellC_ * v0 * v0;
        vdc_[p] = cells_ * v0;
        // Gives the cell probes their starting voltage, as advance() writes them only at the end
        // of a step.
        probes_[kProbeCellA + p] = v0;
    }
    ownInputs(chIn::SvgCurrentA, chIn::GridCurrentA + 2);
    // The ratings the converter is sized for.
    defaults_ = {{chIn::RatedReactivePower, sRated_}, {chIn::RatedLineVoltage, P(spec, "rated_Voltage")}};
    // Rated and sampled by its table (MorrowfenMeasured).
    // Asked: the run command and the mode (by steps only), the two setpoints.
    keepSteadyValues(SegmentLog(steadyTable(), ratingsOf(MorrowfenMeasured::kRows, *this), 1000, h, rating_.frequency),
                     spec, 4, 2);
}

std::span<const ProbeInfo> MorrowfenPlant::probeTable() { return kProbes; }

std::span<const SteadyQuantity> MorrowfenPlant::steadyTable() { return MorrowfenMeasured::kShown; }

// Tests the clusters before the network, and voltage before energy: a NaN energy makes the voltage
// derived from it NaN too, so the voltage is the one named.
const char* MorrowfenPlant::firstNonFinite() const {
    static constexpr const char* kEnergy[3] = {"cluster a energy", "cluster b energy", "cluster c energy"};
    static constexpr const char* kVoltage[3] = {"cluster a voltage", "cluster b voltage", "cluster c voltage"};
    for (int p = 0; p < 3; ++p) {
        if (!std::isfinite(vdc_[p]) || !std::isfinite(vPhase_[p])) return kVoltage[p];
        if (!std::isfinite(W_[p])) return kEnergy[p];
    }
    return BusNetwork::firstNonFinite();
}

// Names only what matters in the new state: a stopped converter hides mode and setpoints, mode 0
// shows the reactive setpoint, and another mode shows its number and the voltage setpoint.
std::string MorrowfenPlant::commandLabel(const double* from, const double* to) const {
    if (to[0] == 0) return "run off";
    if (to[1] == 0) return askedWords("setpoint", from[2], to[2], 4);
    return "mode " + formatG(to[1], 4) + " " + askedWords("voltage", from[3], to[3], 4);
}

void MorrowfenPlant::measure(double* in) {
    beginStep();
    // The order is the one commandLabel() indexes. The run command is reduced to 0 or 1, so that a
    // change between two nonzero values is no new command.
    const double commands[4] = {in[chIn::RunCommand] != 0 ? 1.0 : 0.0, in[chIn::ReactiveControlMode],
                                in[chIn::ReactivePowerSetpoint], in[chIn::VoltageSetpoint]};
    followCommands(commands);

    // The branch current counts positive into the converter, the controller's input positive out
    // of it, hence the minus.
    toPhases(-bus_.branchCurrent(), 0, in + chIn::SvgCurrentA);
    in[chIn::ClusterDcVoltageA] = vdc_[0];
    in[chIn::ClusterDcVoltageB] = vdc_[1];
    in[chIn::ClusterDcVoltageC] = vdc_[2];
    const cplx v = bus_.bus();
    in[chIn::LineVoltageAB] = lineAB(v);
    in[chIn::LineVoltageBC] = lineBC(v);
    // The three line voltages sum to zero, so the third follows from the other two.
    in[chIn::LineVoltageCA] = -(in[chIn::LineVoltageAB] + in[chIn::LineVoltageBC]);
    busToGround(in + chIn::GridVoltageA);
    toPhases(bus_.gridCurrent(), 0, in + chIn::GridCurrentA);
}

void MorrowfenPlant::apply(const double* out) {
    run_ = out[chOut::RunPermission] > 0.5;
    double m[3] = {out[chOut::ModulationRefA], out[chOut::ModulationRefB], out[chOut::ModulationRefC]};
    if (run_) limit_.apply(m);  // a cluster of H-bridges makes at most its DC voltage
    // vdc_ is still that of the end of the previous step: a reference of 0.8 on 31980 V holds
    // 25584 V over this one.
    for (int p = 0; p < 3; ++p) vPhase_[p] = run_ ? m[p] * vdc_[p] : 0.0;
    if (!run_) {
        // A blocked converter rectifies once a line peak exceeds two clusters in series.
        double two[3] = {vdc_[0], vdc_[1], vdc_[2]};
        // Sorted upward, the first two are the weakest pair in series, which a line peak exceeds
        // first. At 35 kV rms the peak is about 49497 V: clusters of 24600 V (49200 V a pair)
        // warn, clusters of 31980 V do not.
        std::sort(two, two + 3);
        if (kSqrt3 * std::abs(bus_.bus()) > two[0] + two[1])
            warn(kWarnRectifying, time(), "blocked clusters see a line peak above two cluster voltages (not modelled)");
    }
}

void MorrowfenPlant::advance() {
    // Comes first, since the mean current and the bus values read below are those of the step it
    // completes. clarke() drops the zero sequence here, while the energy balance below uses the
    // full vPhase_.
    endStep(clarke(vPhase_[0], vPhase_[1], vPhase_[2]), run_);
    if (run_) {
        // W_p -= h v_p i_p (J; V, A out of the converter), an energy below zero held at 0.
        double iOut[3];
        toPhases(-bus_.branchMean(), 0, iOut);
        for (int p = 0; p < 3; ++p) {
            // The voltage is constant over the step, so its product with the mean current is the
            // exact mean power. 10 kV with 100 A out over 100 us takes 100 J from the cluster.
            W_[p] -= h_ * vPhase_[p] * iOut[p];
            if (W_[p] < 0) {
                W_[p] = 0;
                warn(kWarnNegativeEnergy, time(), "a cluster's energy went below zero (held at 0)");
            }
            // Cell voltage from the cluster's energy, times the cell count: 124722 J gives 780 V a
            // cell and 31980 V in all. The clamp above keeps a negative energy out of the root.
            vdc_[p] = cells_ * std::sqrt(2 * W_[p] / (cells_ * cellC_));
        }
    }
    const cplx v = bus_.bus(), iF = bus_.branchCurrent();
    // Space vectors here have the length of the phase peak, so three-phase power is 1.5 v conj(i).
    // Dividing by the rating makes it per unit.
    const double scale = 1.5 / sRated_, peak = rating_.vPeak;
    const cplx sConv = scale * v * std::conj(iF), sGrid = scale * v * std::conj(bus_.gridCurrent());
    probes_[kProbeQ] = sConv.imag();
    probes_[kProbeP] = sConv.real();
    probes_[kProbeGridQ] = sGrid.imag();
    probes_[kProbeGridP] = sGrid.real();
    probes_[kProbeBusV] = std::abs(v) / peak;
    probes_[kProbeSourceV] = std::abs(bus_.source()) / peak;
    probes_[kProbeI] = std::abs(iF);
    for (int p = 0; p < 3; ++p) probes_[kProbeCellA + p] = vdc_[p] / cells_;
    probes_[kProbeModulating] = run_;
    limit_.noteCurrent(probes_[kProbeI], rating_.iPeak, time());
    setBusProbes(kProbeBusVa);
    // Stays last, as the samples are taken from the probes written above.
    steady_.add(samplesOf(MorrowfenMeasured::kRows, *this).data());
}

std::vector<std::string> MorrowfenPlant::summaryLines() const {
    std::vector<std::string> lines = {limit_.line("converter", h_)};
    // The second line appears only when the limiter has something to report.
    if (std::string beyond = limit_.beyondLine("converter", rating_.iPeak, "A", h_); !beyond.empty())
        lines.push_back(beyond);
    return lines;
}

}  // namespace simhost::plant
