#include <simhost/plant/TarnveilPlant.h>

#include <cmath>
#include <cstdio>

#include <simhost/Text.h>
#include <simhost/models/ModelChannels.h>

namespace simhost::plant {

namespace {

namespace chIn = channels::tarnveil::in;
constexpr int kOutModulation = channels::tarnveil::out::ModulationA;
enum Warn { kWarnNoModulationUnit };

constexpr double kRatedPeak = 0.81649658092772603;  // sqrt(2/3): phase peak at 1 pu line voltage
constexpr double kZBase = 1 / kSqrt3;                // 1 pu impedance in voltage unit / current unit
constexpr double kActiveRef = 0.54;                  // peak pu, the regulator's fixed active reference
constexpr double kPowerScale = 1.5 / kSqrt3;         // space-vector power -> the controller's P, Q
constexpr double kDcVoltage = 2.4;                   // pu of the rated phase peak: 1.386 x the line peak

// Inputs the study sets unless the scenario does: event levels, regulator
// settings, trip and ride-through enables.
constexpr InputDefault kDefaults[] = {
    {chIn::LvEnterLevel, 0.9}, {chIn::LvExitLevel, 0.95}, {chIn::HvEnterLevel, 1.1}, {chIn::HvExitLevel, 1.05},
    {chIn::CurrentRegGain, 0.5}, {chIn::VoltRegKp, 10}, {chIn::VoltRegKi, 100}, {chIn::OvTripEnable, 1},
    {chIn::UvTripEnable, 1}, {chIn::RideThroughEnable, 1}};

// Probes, in the order they are added (kProbes below names them).
enum Probe {
    kProbeConvP, kProbeConvQ, kProbeGridP1, kProbeGridQ1, kProbeBusV, kProbeSourceV, kProbeConvI, kProbePdc,
    kProbeConverterOn,
    kProbeBusVa  // then the six of the bus phases
};

// One row per probe, in the order of the enum; powers as the controller
// counts them (three-phase power / sqrt(3), 1.0 = rated).
constexpr ProbeInfo kProbes[] = {
    {"plant_ConvP", "pu", "active power into the converter, from the plant state"},
    {"plant_ConvQ", "pu", "reactive power absorbed by the converter (> 0 absorbed)"},
    {"plant_GridP1", "pu", "active power from the source into bus B (measuring point 1)"},
    {"plant_GridQ1", "pu", "reactive power from the source into bus B, absorbed by bus B and beyond"},
    {"plant_BusV", "pu", "bus B voltage magnitude as line rms (1 at rating; its phase peak is 0.8165 times it)"},
    {"plant_SourceV", "pu", "source EMF magnitude as line rms, as plant_BusV"},
    {"plant_ConvI", "pu", "converter current magnitude, peak (rated peak 1.414)"},
    {"plant_Pdc", "pu", "power booked to the stiff DC side (dc_Voltage): the AC power into the converter, step mean"},
    {"plant_ConverterOn", "", "converter branch connected (1), from the first step with references"},
    {"plant_BusVa", "pu",
     "bus B phase a voltage, three-wire part (the source's zero sequence left out), step mean (rated peak "
     "0.8165)"},
    {"plant_BusVb", "pu", "bus B phase b voltage, as plant_BusVa"},
    {"plant_BusVc", "pu", "bus B phase c voltage, as plant_BusVa"},
    {"plant_BusIa", "pu",
     "converter phase a current delivered into bus B (out of the converter), step mean (rated peak "
     "1.414)"},
    {"plant_BusIb", "pu", "converter phase b current delivered into bus B, as plant_BusIa"},
    {"plant_BusIc", "pu", "converter phase c current delivered into bus B, as plant_BusIa"},
};
static_assert(std::size(kProbes) == kProbeBusVa + 6,
              "network svg's probe table has a row for each probe its enumeration names, then the six of the bus phases");

// Power into the side the current flows toward, in the controller's units.
cplx power(cplx v, cplx i) { return kPowerScale * v * std::conj(i); }

double P(const PlantSpec& spec, const char* name) { return paramValue(TarnveilPlant::params(), spec.settings, name); }

double reactorL(const PlantSpec& spec) { return P(spec, "filter_X") * kZBase / (2 * kPi * P(spec, "grid_FreqRat")); }
double reactorR(const PlantSpec& spec) { return P(spec, "filter_X") * kZBase / P(spec, "filter_XR"); }

}  // namespace

const std::vector<ParamInfo>& TarnveilPlant::params() {
    static const std::vector<ParamInfo> table = busParamRows(0.5, 0.3, {
        // The current loop is stable with a reactor above 0.041 pu; a reactor
        // far from the 0.15 pu the controller's lead fits is unusual.
        {"filter_X", 0.15, "pu", "converter reactor at rated frequency", positive(10, 0.05, 0.5)},
        {"filter_XR", 50, "", "X/R ratio of the converter reactor", positive(1e6, 5, 200)},
        // Negative would reverse the converter's voltage: positive feedback.
        {"modulation_unit", 0, "pu",
         "converter phase voltage per unit of modulation; 0: V_n / (0.54 CurrentRegGain) at t = 0",
         nonNegative(1000, 0, 10)},
        // The DC side: a real SVG's link is 1.1-1.5 times the line peak
        // (1.9-2.6 x the phase peak). 2.4 leaves the controller the capacitive
        // current of its own limit on a 1 pu grid (0.89 of rated) with a
        // margin for the grid's rise.
        {"dc_Voltage", kDcVoltage, "pu",
         "DC-link voltage of the stiff DC side, per unit of the rated phase peak (line peak: 1.732)",
         positive(100, 1.9, 2.6)},
        {"converter_VoltageLimit", 1, "",
         "converter voltage limit as a factor of the DC side's three-wire linear range (line voltages "
         "up to dc_Voltage); 0: no limit",
         nonNegative(100, 0, 1)},
    });
    return table;
}

// Its measured quantities, each with its rating and its sample: 1 pu for
// the powers and the bus voltage, the rated peak current (1.414 pu) for ConvI.
struct TarnveilMeasured {
    using Q = MeasuredQuantity<TarnveilPlant>;
    static constexpr auto one = [](const TarnveilPlant&) { return 1.0; };
    static constexpr Q kRows[] = {
        {.shown = {"ConvQ", "pu", "1 pu"}, .rating = one, .probe = kProbeConvQ},
        {.shown = {"ConvP", "pu", "1 pu"}, .rating = one, .probe = kProbeConvP},
        {.shown = {"GridQ1", "pu", "1 pu"}, .rating = one, .probe = kProbeGridQ1},
        {.shown = {"GridP1", "pu", "1 pu"}, .rating = one, .probe = kProbeGridP1},
        {.shown = {"BusV", "pu", "1 pu"}, .rating = one, .probe = kProbeBusV},
        {.shown = {"ConvI", "pu", "the rated peak current, 1.414 pu"},
         .rating = [](const TarnveilPlant&) { return std::sqrt(2.0); }, .probe = kProbeConvI},
    };
    static constexpr auto kShown = shownOf(kRows, kProbes);
};
static_assert(measuredTable<TarnveilMeasured::kRows, std::size(kProbes)>());

TarnveilPlant::TarnveilPlant(const PlantSpec& spec, double h)
    : BusNetwork(checkedPlant("svg", spec, h), params(), h, kRatedPeak, kZBase, reactorL(spec), reactorR(spec)),
      kmSetting_(P(spec, "modulation_unit")), vdc_(P(spec, "dc_Voltage") * kRatedPeak) {
    limit_.factor = P(spec, "converter_VoltageLimit");
    rating_.dcRated = vdc_;
    addProbes(kProbes);
    // Rated and sampled by its table (TarnveilMeasured).
    // Asked: started and the mode (by steps only), the three commands.
    keepSteadyValues(SegmentLog(steadyTable(), ratingsOf(TarnveilMeasured::kRows, *this), 1000, h, rating_.frequency),
                     spec, 5, 2);
    owned_ = {chIn::I1a, chIn::I1c, chIn::I2a, chIn::I2c};
    ownInputs(chIn::I3a, chIn::I3a + 2);
    ownInputs(chIn::V1a, chIn::V1a + 2);
    ownInputs(chIn::V2a, chIn::V2a + 2);
    defaults_.assign(std::begin(kDefaults), std::end(kDefaults));
}

std::span<const ProbeInfo> TarnveilPlant::probeTable() { return kProbes; }

std::span<const SteadyQuantity> TarnveilPlant::steadyTable() { return TarnveilMeasured::kShown; }

const char* TarnveilPlant::firstNonFinite() const {
    if (!isFinite(vc_)) return "converter voltage";
    return BusNetwork::firstNonFinite();
}

std::string TarnveilPlant::commandLabel(const double* from, const double* to) const {
    if (to[0] != 1.0) return "not started";
    const auto command = [&](const char* mode, const char* name, int i) {
        return std::string(mode) + askedWords(name, from[i], to[i], 4);
    };
    // The mode is outside input: taken as a whole number through the bounded
    // conversion (NaN and values beyond 64 bits name no mode).
    switch (wholeOr(to[1], 0)) {
    case 1: return command("mode 1 ", "QCmd", 2);
    case 2: return command("mode 2 ", "PfCmd", 4);
    case 3: return command("mode 3 ", "VoltCmd", 3);
    case 4: return command("mode 4 ", "QCmd", 2);
    default: return "mode " + formatG(to[1], 4);
    }
}

void TarnveilPlant::measure(double* in) {
    beginStep();
    if (!kmFixed_) {
        kmFixed_ = true;
        const double kp = in[chIn::CurrentRegGain];
        km_ = kmSetting_ > 0 ? kmSetting_ : (kp > 0 && std::isfinite(kp) ? kRatedPeak / (kActiveRef * kp) : 0.0);
        if (km_ == 0) warn(kWarnNoModulationUnit, time(), "CurrentRegGain is not positive: the converter makes no voltage");
    }
    // The steady values' stretches follow the commands and the grid.
    // The controller latches its run command the first time Start is exactly 1.
    started_ = started_ || in[chIn::Start] == 1.0;
    const double commands[5] = {started_ ? 1.0 : 0.0, in[chIn::ControlMode], in[chIn::QCmd], in[chIn::VoltCmd],
                                in[chIn::PfCmd]};
    followCommands(commands);
    const cplx iF = bus_.branchCurrent(), iG = bus_.gridCurrent();
    in[chIn::I1a] = iF.real();
    in[chIn::I1c] = phaseC(iF);
    in[chIn::I2a] = iG.real();
    in[chIn::I2c] = phaseC(iG);
    // Measuring point 2, at the source end of the grid impedance, carries the same current.
    toPhases(iG, 0, in + chIn::I3a);
    busToGround(in + chIn::V1a);
    for (int p = 0; p < 3; ++p) in[chIn::V2a + p] = sourcePhases()[p];
}

void TarnveilPlant::apply(const double* out) {
    double m[3] = {out[kOutModulation], out[kOutModulation + 1], out[kOutModulation + 2]};
    // The controller has no enable: the converter connects with the first references.
    if (onAt_ < 0 && (m[0] != 0 || m[1] != 0 || m[2] != 0)) onAt_ = time();
    const bool on = converterOn();
    // Line voltages up to V_dc: references spread by at most V_dc / k_m.
    if (on && km_ > 0) limit_.applyThreeWire(m, vdc_ / km_);
    vc_ = on ? km_ * clarke(m[0], m[1], m[2]) : cplx{};
}

void TarnveilPlant::advance() {
    endStep(vc_, converterOn());
    const cplx v = bus_.bus(), iF = bus_.branchCurrent();
    const cplx sConv = power(v, iF), sGrid = power(v, bus_.gridCurrent());
    probes_[kProbeConvP] = sConv.real();
    probes_[kProbeConvQ] = sConv.imag();
    probes_[kProbeGridP1] = sGrid.real();
    probes_[kProbeGridQ1] = sGrid.imag();
    probes_[kProbeBusV] = std::abs(v) / kRatedPeak;
    probes_[kProbeSourceV] = std::abs(bus_.source()) / kRatedPeak;
    probes_[kProbeConvI] = std::abs(iF);
    probes_[kProbePdc] = power(vc_, bus_.branchMean()).real();
    probes_[kProbeConverterOn] = converterOn();
    limit_.noteCurrent(probes_[kProbeConvI], rating_.iPeak, time());
    setBusProbes(kProbeBusVa);
    steady_.add(samplesOf(TarnveilMeasured::kRows, *this).data());
}

std::vector<std::string> TarnveilPlant::summaryLines() const {
    if (onAt_ < 0) return {"converter never received references (branch open throughout)"};
    char buf[160];
    std::snprintf(buf, sizeof buf, "converter connected at %.6g s; modulation unit %.6g pu", onAt_, km_);
    const std::string connected = buf;
    const double t = static_cast<double>(limit_.steps) * h_, vdc = vdc_ / kRatedPeak;
    char during[48] = "";
    if (limit_.steps > 0) std::snprintf(during, sizeof during, " for %.6g s (%ld steps)", t, limit_.steps);
    if (limit_.factor > 0)
        std::snprintf(buf, sizeof buf,
                      "converter %s its voltage limit (line voltages up to %.4g x V_dc, V_dc %.4g pu of the rated "
                      "phase peak)%s",
                      limit_.steps > 0 ? "at" : "never at", limit_.factor, vdc, during);
    else
        std::snprintf(buf, sizeof buf,
                      "converter without a voltage limit: line voltages %s V_dc (%.4g pu of the rated phase peak)%s",
                      limit_.steps > 0 ? "at or beyond" : "never at or beyond", vdc, during);
    std::vector<std::string> lines = {connected, buf};
    if (std::string beyond = limit_.beyondLine("converter", rating_.iPeak, "pu", h_); !beyond.empty())
        lines.push_back(beyond);
    return lines;
}

}  // namespace simhost::plant
