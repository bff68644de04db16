#include <simhost/plant/DfigPlant.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <simhost/Text.h>
#include <simhost/models/ModelChannels.h>

namespace simhost::plant {

namespace {

namespace chIn = channels::quellmark::in;
namespace chOut = channels::quellmark::out;
static_assert(chOut::rotorUc == chOut::rotorUa + 2 && chOut::lineUc == chOut::lineUa + 2 &&
                  chIn::frt_AsymHvrtOnLvl - chIn::frt_HvrtIqRefOnLvl == 6,
              "network dfig reads the rotor's and the line's three voltage outputs in a row each, and writes the seven "
              "ride-through inputs from frt_HvrtIqRefOnLvl on in a row");
constexpr int kLscSeqPrecharge = 1;

// Probes, in the order they are added (kProbes below names them).
enum Probe {
    kProbeTe, kProbePbus, kProbeQbus, kProbeIlineD, kProbeIlineQ,
    kProbeVdc, kProbeIsMag, kProbeIrMag, kProbeVsMag, kProbeSpeedRpm,
    kProbeBreaker, kProbeMainContactor, kProbeStatorContactor, kProbeLscBridge, kProbeRscBridge,
    kProbeChopper, kProbeLedgerResidual, kProbePstator, kProbeVsAngle, kProbeIgridD, kProbeIgridQ,
    kProbeBusVa  // then the six of the bus phases
};

// One row per probe, in the order of the enum.
constexpr ProbeInfo kProbes[] = {
    {"plant_Te", "N*m", "electrical torque, step mean, positive motoring"},
    {"plant_Pbus", "W", "active power delivered to the grid at the bus, step mean"},
    {"plant_Qbus", "var", "reactive power delivered to the grid at the bus, step mean"},
    {"plant_IlineD", "A", "line current toward the grid, along the source's angle (peak; the angle runs on through a dip)"},
    {"plant_IlineQ", "A", "line current toward the grid, leading the source's angle (peak; the angle runs on through a dip)"},
    {"plant_Vdc", "V", "DC-link voltage at the end of the step"},
    {"plant_IsMag", "A", "stator current, phase peak"},
    {"plant_IrMag", "A", "rotor current on the rotor side, phase peak"},
    {"plant_VsMag", "V", "stator terminal voltage, phase peak, at the step start"},
    {"plant_SpeedRpm", "rpm", "generator speed"},
    {"plant_Breaker", "", "circuit breaker closed (1)"},
    {"plant_MainContactor", "", "main (line-side) contactor closed (1)"},
    {"plant_StatorContactor", "", "stator contactor closed (1)"},
    {"plant_LscBridge", "", "line-side bridge modulating (1)"},
    {"plant_RscBridge", "", "rotor-side bridge modulating (1)"},
    {"plant_Chopper", "", "DC chopper on (1)"},
    {"plant_LedgerResidual", "", "energy ledger residual, relative to the energy moved and stored"},
    {"plant_Pstator", "W", "active power delivered by the stator, step mean"},
    {"plant_VsAngle", "rad", "stator terminal voltage ahead of the source EMF, at the step start"},
    {"plant_IgridD", "A",
     "current into the grid (line less stator and filter capacitor), along the source's angle: the angle of its "
     "EMF at full magnitude, which a dip leaves running at the source's frequency (jumps and frequency events "
     "turn it); peak, step mean"},
    {"plant_IgridQ", "A",
     "reactive current into the grid, lagging the source's angle (same frame): > 0 delivers reactive power, "
     "supporting the voltage; peak, step mean"},
    {"plant_BusVa", "V", "bus phase a voltage to neutral (the source at the point of connection), step mean"},
    {"plant_BusVb", "V", "bus phase b voltage to neutral, step mean"},
    {"plant_BusVc", "V", "bus phase c voltage to neutral, step mean"},
    {"plant_BusIa", "A",
     "phase a current delivered into the grid at the bus (line less stator and filter capacitor), step mean"},
    {"plant_BusIb", "A", "phase b current delivered into the grid at the bus, step mean"},
    {"plant_BusIc", "A", "phase c current delivered into the grid at the bus, step mean"},
};
static_assert(std::size(kProbes) == kProbeBusVa + 6,
              "network dfig's probe table has a row for each probe its enumeration names, then the six of the bus phases");

// The version counts the state's fields: 2 has the precharge resistor's loss.
constexpr char kSnapshotTag[8] = {'d', 'f', 'i', 'g', 'v', '3', 0, 0};

enum Warn { kWarnBlockedLine, kWarnBlockedRotorVolt, kWarnRotorBlockedConnected, kWarnNegativeEnergy };

bool on(double v) { return v > 0.5; }

// Output of a six-pulse diode bridge fed with the phase voltages of e: the
// largest phase less the smallest (its mean over a cycle is 3 sqrt(3)/pi |e|).
double bridgeVoltage(cplx e) {
    double abc[3];
    toPhases(e, 0, abc);
    return std::max({abc[0], abc[1], abc[2]}) - std::min({abc[0], abc[1], abc[2]});
}

}  // namespace

LagFilter::LagFilter(double tau, double omegaN, double h, bool allPass) {
    const double K = omegaN / std::tan(0.5 * omegaN * h);
    c_ = tau * K;
    d_ = 1 + c_;
    bx_ = allPass ? 1 - c_ : 1;
    ax_ = allPass ? d_ : 1;
}

double LagFilter::update(double x) {
    // Lag:      y_k = (x_k + x_k-1 - (1 - cK) y_k-1) / (1 + cK)
    // All-pass: y_k = ((1 - cK) x_k + (1 + cK) x_k-1 - (1 - cK) y_k-1) / (1 + cK)
    const double y = (bx_ * x + ax_ * x1_ - (1 - c_) * y1_) / d_;
    x1_ = x;
    y1_ = y;
    return y;
}

// The plant's own table: member values after the controller's start-up
// (member name, value), then the plant's assumptions. Ranges: what a machine,
// line and link of this kind can have (positive impedances, whole pole
// pairs, angles within a turn, lags below a quarter period); usual bands:
// within a factor of 4 of the controller's own values, or the common
// practice for the quantity (50/60 Hz, inertia constants of 1-10 s).
const std::vector<ParamInfo>& DfigPlant::params() {
    static const std::vector<ParamInfo> table = {
        {"grid_FreqRat", 50, "Hz", "P[46] rated grid frequency",
         within(kMinRatedFrequency, kMaxRatedFrequency, 45, 65)},
        {"grid_VllRat", 1140, "V", "P[39] rated grid line voltage, rms", positive(1e5, 570, 1710)},
        {"grid_TrafoKvaRat", 6700, "kVA", "P[111] transformer rating", positive(1e7, 1675, 26800)},
        {"grid_TrafoUkPct", 9, "%", "P[112] transformer short-circuit voltage", within(0, 100, 4, 20)},
        {"grid_TrafoRPct", 0.25, "%", "P[113] transformer resistance", within(0, 100, 0, 2)},
        {"lsc_FilterL", 0.00038, "H", "P[114] line filter inductance", positive(1, 9.5e-5, 0.00152)},
        {"lsc_FilterR", 0.001, "Ohm", "P[116] line filter resistance", positive(10, 0.00025, 0.004)},
        {"lsc_FilterC", 0.0006, "F", "P[247] filter capacitance", positive(1, 0.00015, 0.0024)},
        {"lsc_FilterCRatio", 0, "", "P[248] filter capacitance ratio", within(0, 10, 0, 2)},
        {"lsc_DcLinkCap", 0.01512, "F", "P[91] DC-link capacitance", positive(1e12, 0.00378, 0.0605)},
        {"lsc_VdcRefNom", 1700, "V", "P[2] nominal DC-link voltage: the link's rating (for reports only)",
         positive(1e5, 425, 6800)},
        {"chopper_Resistance", 0.36, "Ohm", "P[636] chopper resistance across the link", positive(1000, 0.09, 1.44)},
        {"generator_PolePairs", 2, "", "P[194] pole pairs", wholeIn(1, 12, 1, 4)},
        {"generator_X1", 0.029979, "Ohm", "P[182] stator leakage reactance at rated frequency",
         positive(100, 0.0075, 0.12)},
        {"generator_X2", 0.027707, "Ohm", "P[183] rotor leakage reactance, stator-referred",
         positive(100, 0.0069, 0.111)},
        {"generator_Xm", 1.2687666, "Ohm", "P[186] magnetising reactance", positive(1000, 0.317, 5.08)},
        {"generator_R1", 0.0018364, "Ohm", "P[184] stator resistance", positive(10, 0.00046, 0.0073)},
        {"generator_R2", 0.0017749, "Ohm", "P[185] rotor resistance, stator-referred", positive(10, 0.00044, 0.0071)},
        {"generator_StatorRatio", 0.289021, "", "P[188] stator/rotor turns ratio", positive(10, 0.072, 1.16)},
        {"generator_R1Ext", 0.0024, "Ohm", "P[245] external stator-side resistance", nonNegative(10, 0, 0.0096)},
        {"generator_R2Ext", 0.00628, "Ohm", "P[246] external rotor-side resistance (rotor side)",
         nonNegative(10, 0, 0.025)},
        {"gsc_SeriesL", 5e-05, "H", "P[570] rotor series reactor (rotor side)", nonNegative(1, 0, 0.0002)},
        {"gsc_ExtraL", 0, "H", "P[577] extra rotor-side inductance", nonNegative(1, 0, 0.0002)},
        {"gsc_SpeedRatRpm", 1750, "rpm", "P[156] rated speed", positive(10000, 500, 3000)},
        {"generator_PowerRat", 7000000, "W", "P[200] rated power", positive(1e9, 1.75e6, 2.8e7)},
        {"stator_AngOffset", 0.1432376, "rad", "P[198] stator-voltage measurement lag at rated frequency",
         {0, kPi / 2, false, true, false, 0, 0.5, true}},
        {"stator_IFbkAngOffset", -0.02, "rad", "P[1131] stator-current measurement lag (negative)",
         {-kPi / 2, 0, true, false, false, -0.2, 0, true}},
        {"shaft_mode", 0, "", "0: stiff shaft at the scenario speed; 1: one mass", choice(2)},
        {"shaft_H", 4, "s", "inertia constant of the one-mass shaft", nonNegative(100, 1, 10)},
        {"shaft_D", 0, "N m s", "damping of the one-mass shaft", nonNegative(1e5, 0, 200)},
        {"start_mode", 0, "", "0: DC link precharged at start; 1: cold start through the precharge path", choice(2)},
        {"vdc_initial", -1, "V", "DC-link voltage at start (-1: the rated line peak)", within(-1, 3000, -1, 2290)},
        {"precharge_R", 33, "Ohm", "precharge path resistance", nonNegative(1e4, 5, 200)},
        {"stator_filter", 0, "", "stator-voltage measurement: 0 low-pass, 1 all-pass", choice(2)},
        {"encoder_offset", 0, "rad", "electrical encoder angle at rotor angle 0", angle()},
        {"rotor_angle0", 0, "rad", "mechanical rotor angle at t = 0", angle()},
        {"grid_phase0", 0, "rad", "source angle at t = 0 (phase a = cos)", angle()},
        {"converter_VoltageLimit", 1, "",
         "leg voltage limit of the line and rotor converters as a factor of the linear range (reference +-1: +-V_dc/2); 0: no limit",
         nonNegative(100, 0, 1)},
    };
    return table;
}

std::string DfigPlant::checkTogether(const Settings& s, double h) {
    auto P = [&](const char* name) { return paramValue(params(), s, name); };
    if (P("start_mode") > 0.5 && !(P("precharge_R") > 0))
        return "precharge_R " + formatShortest(P("precharge_R")) +
               " is impossible with start_mode 1: a cold start charges the link through it (needs > 0 Ohm)";
    if (P("shaft_mode") > 0.5) {
        if (!(P("shaft_H") > 0))
            return "shaft_H " + formatShortest(P("shaft_H")) +
                   " is impossible with shaft_mode 1: the one-mass shaft needs an inertia (> 0 s)";
        // The shaft is integrated explicitly: its damping time constant J/D must exceed the step.
        const double omegaRat = P("gsc_SpeedRatRpm") * kPi / 30;
        const double J = 2 * P("shaft_H") * P("generator_PowerRat") / (omegaRat * omegaRat);
        if (P("shaft_D") * h >= J)
            return "shaft_D " + formatShortest(P("shaft_D")) + " N m s is impossible with shaft_H " +
                   formatShortest(P("shaft_H")) + " s: the shaft's damping time constant J/D (" +
                   formatG(J / P("shaft_D"), 4) + " s) must be longer than the step";
    }
    return "";
}

namespace {

// A bound in per cent at two significant digits, rounded up so that it stays
// a bound, and written out in full (a bound from 100 % on has more digits).
std::string percentUp(double fraction) {
    const double x = 100 * fraction;
    if (!(x > 0)) return "0";
    const double unit = std::pow(10.0, std::floor(std::log10(x)) - 1);
    const double up = std::ceil(x / unit * (1 - 1e-12)) * unit;
    return formatG(up, std::max(2, static_cast<int>(std::floor(std::log10(up))) + 1));
}

// DfigPlant::rampFluxBound as a formula, for the warning and the help.
constexpr const char* kFluxBound = "f_r |df| / (pi f^3 T)";

// The ramp of the scenario help's example: 50 to 45 Hz in 0.5 s at the rated 50 Hz.
constexpr double kExampleF1 = 45, kExampleSpan = 0.5;

// A ramp from f0 to f1 Hz over `span` s: the natural flux it can leave, then
// how the controller follows it.
std::string rampEffect(double f0, double f1, double span, double ratedHz) {
    const double step = 100 * ratedHz * std::fabs(1 / f1 - 1 / f0);
    std::string s = "it leaves a natural (DC) stator flux of at most " +
                    percentUp(DfigPlant::rampFluxBound(f0, f1, span, ratedHz)) +
                    " % of rated (" + kFluxBound + ", f the lower frequency; a step: " + formatG(step, 3) +
                    " %); " + pllFollowsRamp("dfig", f0, f1, span);
    if (f1 < DfigPlant::kUnderFrequencyAlarm) s += "; " + DfigPlant::underFrequencyAlarm();
    return s;
}

}  // namespace

double DfigPlant::rampFluxBound(double f0, double f1, double span, double ratedHz) {
    // The natural flux is the integral of e^(j theta) w' / (j w^2) over the
    // ramp (per unit of the rated flux, times w_r). Integrated by parts it is
    // its end terms, each at most w'/w^3, and an integral of at most
    // |w'| |1/w0^3 - 1/w^3|: together at most 2 |w'| / w_min^3 times w_r.
    const double lower = std::min(f0, f1), df = std::fabs(f1 - f0);
    const double ramp = ratedHz * df / (kPi * lower * lower * lower * span);
    return std::min(ramp, ratedHz * std::fabs(1 / f1 - 1 / f0));
}

std::string DfigPlant::underFrequencyAlarm() {
    return "the under-frequency alarm (" + formatShortest(kUnderFrequencyAlarm) +
           " Hz) acts on the PLL's frequency lagged by 5 s, so it comes seconds after the grid's";
}

std::string DfigPlant::rampHelp() {
    return "it leaves a natural stator flux of at most " + std::string(kFluxBound) +
           " of rated (T its time, f the lower of its two frequencies, f_r the rated one; never more than a step's "
           "f_r |1/f1 - 1/f0|: " +
           percentUp(rampFluxBound(50, kExampleF1, kExampleSpan, 50)) + " % for 50 to " + formatShortest(kExampleF1) +
           " Hz in " + formatShortest(kExampleSpan) + " s); ";
}

std::vector<PlantWarning> DfigPlant::warnTogether(const PlantSpec& spec, double duration) {
    auto P = [&](const char* name) { return paramValue(params(), spec.settings, name); };
    std::vector<PlantWarning> out;
    // The speed range a doubly fed machine runs in: a slip within a third of
    // its synchronous speed 60 f / p either way (1000..2000 rpm at 50 Hz with
    // two pole pairs, the controller's minimum speed being 1000 rpm).
    const double f = P("grid_FreqRat"), sync = 60 * f / P("generator_PolePairs");
    const double lo = sync * 2 / 3, hi = sync * 4 / 3;
    const bool oneMass = P("shaft_mode") > 0.5;
    for (const auto& [name, plan] : spec.signals) {
        if (name == "speed") {
            double vLo = 0, vHi = 0;
            if (!sourceRange(plan.source, duration, vLo, vHi)) continue;  // the scenario reader refuses it
            const double v = vLo < lo ? vLo : vHi;
            if (vLo < lo || vHi > hi)
                out.push_back({PlantWarning::At::Signal, name, 0,
                               "speed " + formatG(v, 6) + " rpm is outside the operating range of network dfig, " +
                                   formatG(lo, 6) + ".." + formatG(hi, 6) + " rpm (synchronous speed " +
                                   formatG(sync, 6) + " rpm +-1/3; speed is in rpm)"});
        } else if (name == "turbine_torque" && !oneMass) {
            out.push_back({PlantWarning::At::Signal, name, 0,
                           "turbine_torque drives only the one-mass shaft (plant shaft_mode 1); with shaft_mode 0 "
                           "the shaft turns at the speed signal and the turbine torque is not applied"});
        }
    }
    const char* step =
        "it leaves a natural (DC) stator flux of about df/f of rated, as a voltage dip of that depth does";
    for (PlantWarning& w : frequencyStepWarnings(spec, duration, f, "dfig", step, rampEffect)) out.push_back(std::move(w));
    return out;
}

DfigConstants DfigPlant::constants(const std::vector<std::pair<std::string, double>>& s, double h) {
    requirePlantSettings("dfig", s, h);  // every value below is in its range (a whole pole-pair count)
    auto P = [&](const char* name) { return paramValue(params(), s, name); };
    DfigConstants c{};
    c.h = h;
    c.omegaN = 2 * kPi * P("grid_FreqRat");
    const double vll = P("grid_VllRat");
    c.E = std::sqrt(2.0 / 3.0) * vll;
    // Transformer and filter in series, the totals the line current loop is designed for.
    const double zBase = vll * vll / (P("grid_TrafoKvaRat") * 1000);
    c.LT = P("grid_TrafoUkPct") / 100 * zBase / c.omegaN + P("lsc_FilterL");
    c.RT = P("grid_TrafoRPct") / 100 * zBase + P("lsc_FilterR");
    c.Cf = std::max(1.5, 1 + P("lsc_FilterCRatio")) * P("lsc_FilterC");
    c.C = P("lsc_DcLinkCap");
    c.Rch = P("chopper_Resistance");
    c.p = static_cast<int>(P("generator_PolePairs"));
    c.a = P("generator_StatorRatio");
    const double a2 = c.a * c.a;
    const double Lss = P("generator_X1") / c.omegaN;
    c.Lm = P("generator_Xm") / c.omegaN;
    const double Lsr = P("generator_X2") / c.omegaN + a2 * (P("gsc_SeriesL") + P("gsc_ExtraL"));
    c.Ls = Lss + c.Lm;
    c.Lr = Lsr + c.Lm;
    c.Rs = P("generator_R1") + P("generator_R1Ext");
    c.Rr = P("generator_R2") + a2 * P("generator_R2Ext");
    c.omegaBase = c.omegaN / c.p;
    c.allPassStator = P("stator_filter") > 0.5;
    c.tauS = std::tan((c.allPassStator ? 0.5 : 1.0) * P("stator_AngOffset")) / c.omegaN;
    c.tauCt = std::tan(-P("stator_IFbkAngOffset")) / c.omegaN;
    const double omegaRat = P("gsc_SpeedRatRpm") * kPi / 30;
    c.PRat = P("generator_PowerRat");
    c.VdcRated = P("lsc_VdcRefNom");
    c.TRat = c.PRat / omegaRat;
    c.J = 2 * P("shaft_H") * c.PRat / (omegaRat * omegaRat);
    c.D = P("shaft_D");
    c.oneMass = P("shaft_mode") > 0.5;
    c.coldStart = P("start_mode") > 0.5;
    const double v0 = P("vdc_initial");
    c.Vdc0 = c.coldStart ? 0.0 : (v0 < 0 ? std::sqrt(2.0) * vll : v0);
    c.Rpre = P("precharge_R");
    c.thetaEnc0 = P("encoder_offset");
    c.phase0 = P("grid_phase0");
    c.thetaM0 = P("rotor_angle0");
    c.voltageLimit = P("converter_VoltageLimit");
    return c;
}

// Its measured quantities, each with its rating and its sample: the bus's P,
// Q and voltage, the link, the stator current.
struct DfigMeasured {
    using Q = MeasuredQuantity<DfigPlant>;
    static constexpr auto power = [](const DfigPlant& n) { return n.c_.PRat; };
    static constexpr Q kRows[] = {
        {.shown = {"Pbus", "W", "the rated power"}, .rating = power, .probe = kProbePbus},
        {.shown = {"Qbus", "var", "the rated power"}, .rating = power, .probe = kProbeQbus},
        // The bus voltage's magnitude in pu, a quantity of the network's own.
        {.shown = {"BusV", "pu", "1 pu"}, .rating = [](const DfigPlant&) { return 1.0; },
         .sample = [](const DfigPlant& n) { return std::abs(n.busV_) / n.c_.E; }},
        {.shown = {"Vdc", "V", "the nominal DC-link voltage"}, .rating = [](const DfigPlant& n) { return n.c_.VdcRated; },
         .probe = kProbeVdc},
        {.shown = {"IsMag", "A", "the bus current of rated power, peak"},
         .rating = [](const DfigPlant& n) { return n.busRating().iPeak; }, .probe = kProbeIsMag},
    };
    static constexpr auto kShown = shownOf(kRows, kProbes);
};
static_assert(measuredTable<DfigMeasured::kRows, std::size(kProbes)>());

DfigPlant::DfigPlant(const PlantSpec& spec, double h)
    : c_(constants(spec.settings, h)), grid_(c_.E, c_.omegaN / (2 * kPi), c_.phase0, h, spec.grid) {
    for (const auto& [name, plan] : spec.signals) {
        if (name == "speed") speed_ = plan;
        if (name == "turbine_torque") turbine_ = plan;
    }
    fV_[0] = fV_[1] = LagFilter(c_.tauS, c_.omegaN, h, c_.allPassStator);
    fI_[0] = fI_[1] = LagFilter(c_.tauCt, c_.omegaN, h);
    lineLimit_.factor = rotorLimit_.factor = c_.voltageLimit;
    vdc_ = c_.Vdc0;
    W_ = 0.5 * c_.C * vdc_ * vdc_;
    busV_ = grid_.emf(grid_.sample(0));
    thetaM_ = c_.thetaM0;
    rotor_ = std::polar(1.0, c_.p * thetaM_);
    omegaM_ = speedAt(0.0);
    W0_ = storedEnergy();

    addProbes(kProbes);
    probes_[kProbeVdc] = vdc_;
    // Its steady values: the bus's P, Q and voltage (pu), the link, the stator current.
    steady_ = SegmentFollower(SegmentLog(steadyTable(), ratingsOf(DfigMeasured::kRows, *this), 1000, c_.h,
                                         c_.omegaN / (2 * kPi)),
                              GridSource::edges(spec.grid), kAsked, 1);
    ownInputs(chIn::StatorVoltAB, chIn::MechAngle);
    // The simulation's ride-through settings (these inputs are copied into the
    // parameter block every step; zeros would overwrite them).
    constexpr double rideThrough[7] = {1.14, 0.08, 1, 0.15, 0.1, 0, 30};
    for (int i = 0; i < 7; ++i) defaults_.push_back({chIn::frt_HvrtIqRefOnLvl + i, rideThrough[i]});
}

std::span<const ProbeInfo> DfigPlant::probeTable() { return kProbes; }

std::span<const SteadyQuantity> DfigPlant::steadyTable() { return DfigMeasured::kShown; }

cplx DfigPlant::sourceAngle() const {
    GridSource::Sample full = sample_;
    full.level[0] = full.level[1] = full.level[2] = 1;
    return grid_.peak() > 0 ? grid_.emf(full) / grid_.peak() : cplx(1, 0);
}

double DfigPlant::speedAt(double t) const {
    return speed_.value(t) * kPi / 30;
}

double DfigPlant::magEnergy() const {
    // 1.5 * 1/2 x^H L x for the amplitude-invariant space vectors.
    const double w = c_.Ls * std::norm(is_) + c_.Lr * std::norm(ir_) + 2 * c_.Lm * std::real(std::conj(is_) * ir_);
    return 0.75 * w;
}

double DfigPlant::storedEnergy() const {
    return W_ + magEnergy() + 0.75 * c_.LT * std::norm(iLine_) + 0.75 * c_.Cf * std::norm(vCf_);
}

double DfigPlant::ledgerResidual() const {
    // Scale: the energy moved plus the largest energy stored, so that the rounding
    // of a large stored energy does not count as an error when little moves.
    const double stored = storedEnergy();
    const double balance = (stored - W0_) - (Egrid_ + Emech_ - ER_ - Ech_ - Esw_ - Epre_);
    const double scale = throughput_ + std::max({W0_, stored, storedPeak_});
    return scale > 0 ? balance / scale : balance;
}

std::string DfigPlant::askedLabel(const double* from, const double* to) const {
    const auto value = [&](int i, const char* what, const char* unit) {
        return askedWords(what, from[i], to[i], 6, unit);
    };
    return (to[0] == 0 ? "run off, " : "") + value(1, "torque", "N m") + ", " + value(2, "Q", "var") + ", " +
           (c_.oneMass ? value(3, "turbine torque", "N m") : value(3, "speed", "rpm"));
}

void DfigPlant::followScenario(const double* in) {
    const double asked[kAsked] = {on(in[chIn::Start]) ? 1.0 : 0.0, in[chIn::TorqueCommand], in[chIn::QPowerCommand],
                                  c_.oneMass ? turbine_.value(tNow_) : speed_.value(tNow_)};
    steady_.follow(grid_.step(), c_.h, asked, words(), [this] { return grid_.label(sample_); });
}

SteadyValues DfigPlant::steadyValues() const {
    return steady_.values(tNow_, words());
}

void DfigPlant::measure(double* in) {
    const long k = grid_.step();
    const double t = static_cast<double>(k) * c_.h;
    tNow_ = t;
    // Events due at t_k: the source takes its new state; a connected filter
    // capacitor follows the stiff bus at once.
    sample_ = grid_.sample(k);
    followScenario(in);
    e_ = grid_.emf(sample_);
    if (mc_ && vCf_ != e_) recharge(e_);
    if (!c_.oneMass) omegaM_ = speedAt(t);
    const double omegaR = c_.p * omegaM_;

    // Stator terminal voltage.
    cplx vs{};
    if (sc_) {
        vs = e_;
    } else if (rscOn_) {
        // Open stator: the EMF L_m di_r/dt from the rotor equation, with the
        // rotor voltage held over the step just ended.
        const cplx vr = c_.a * rotor_ * vRot_;
        vs = (c_.Lm / c_.Lr) * (vr - (c_.Rr - cplx(0, omegaR) * c_.Lr) * ir_);
    }
    const cplx irRot = c_.a * std::conj(rotor_) * ir_;

    in[chIn::StatorVoltAB] = lineAB(vs);
    in[chIn::StatorVoltBC] = lineBC(vs);
    in[chIn::CircBkrVoltAB] = in[chIn::GridVoltAB] = lineAB(e_);
    in[chIn::CircBkrVoltBC] = in[chIn::GridVoltBC] = lineBC(e_);
    in[chIn::VoltDCbus] = vdc_;
    in[chIn::StatorABFilt] = fV_[0].update(in[chIn::StatorVoltAB]);
    in[chIn::StatorBCFilt] = fV_[1].update(in[chIn::StatorVoltBC]);
    in[chIn::StatorCurA] = fI_[0].update(is_.real());
    in[chIn::StatorCurB] = fI_[1].update(phaseB(is_));
    in[chIn::LineCurA] = iLine_.real();
    in[chIn::LineCurB] = phaseB(iLine_);
    in[chIn::RotorCurA] = irRot.real();
    in[chIn::RotorCurB] = phaseB(irRot);
    in[chIn::speedPU] = omegaM_ / c_.omegaBase;
    double ang = std::fmod(c_.p * thetaM_ + c_.thetaEnc0, 2 * kPi);
    if (ang < 0) ang += 2 * kPi;
    in[chIn::MechAngle] = ang;
    probes_[kProbeVsMag] = std::abs(vs);
    probes_[kProbeVsAngle] = (probes_[kProbeVsMag] > 0 && e_ != cplx{}) ? std::arg(vs * std::conj(e_)) : 0.0;

    // The library's own breaker feedback follows its run request, which rises
    // once Start has been high for 0.1 s without a break; the plant breaker
    // follows out12.
    startTime_ = on(in[chIn::Start]) ? startTime_ + c_.h : 0.0;  // the harness clock resets with Start low
    const bool fb = on(in[chIn::Start]) && startTime_ > 0.1 + 1e-9;
    if (fb != cb_) {
        if (mismatchSince_ < 0) mismatchSince_ = t, mismatchOpen_ = !cb_;
    } else if (mismatchSince_ >= 0) {
        if (t - mismatchSince_ > 0.1) {
            if (nMismatches_ < kMaxMismatches) {
                mismatches_[nMismatches_] = {mismatchSince_, t};
                mismatchOpens_[nMismatches_] = mismatchOpen_;
            }
            ++nMismatches_;
        }
        mismatchSince_ = -1;
    }
}

void DfigPlant::recharge(cplx v) {
    // The stiff bus sets the capacitor voltage at once: the grid supplies
    // C*v*(v - v0) per phase, of which C*|v - v0|^2/2 is lost in the switching.
    const cplx dv = v - vCf_;
    const double fromGrid = 1.5 * c_.Cf * std::real(std::conj(v) * dv);
    Egrid_ += fromGrid;
    Esw_ += 0.75 * c_.Cf * std::norm(dv);
    throughput_ += std::fabs(fromGrid);
    vCf_ = v;
}

void DfigPlant::openStator() {
    if (rscOn_) {
        // The rotor keeps its flux; the stator current's share of the field
        // energy is released in the contactor.
        const double before = magEnergy();
        ir_ += (c_.Lm / c_.Lr) * is_;
        is_ = 0;
        Esw_ += before - magEnergy();
    } else {
        Esw_ += magEnergy();
        is_ = 0;
    }
}

void DfigPlant::blockRotor() {
    const double before = magEnergy();
    if (sc_) {
        // Unphysical: the stator keeps its flux, the rest collapses in one step.
        warn(kWarnRotorBlockedConnected, tNow_, "rotor bridge blocked while the stator is connected");
        is_ += (c_.Lm / c_.Ls) * ir_;
    } else {
        is_ = 0;
    }
    ir_ = 0;
    // The freewheel diodes return the field energy to the link.
    W_ += before - magEnergy();
}

void DfigPlant::apply(const double* out) {
    const bool cb = on(out[chOut::gCB_RunCmd]);
    const bool mc = cb && on(out[chOut::io_MainContactor_OnCmd]);
    const bool sc = cb && on(out[chOut::g_StatorContactorONCmd_Z1]);
    const bool lsc = on(out[chOut::lsc_PwmEnb]);
    const bool rsc = on(out[chOut::gsc_PwmEnb]);

    // Line branch: conducts with the contactor closed and the bridge modulating.
    const double linkBefore = W_;
    if ((mc_ && lscOn_) && !(mc && lsc)) {
        const double w = 0.75 * c_.LT * std::norm(iLine_);
        if (!mc) Esw_ += w;  // opened in the contactor or breaker
        else W_ += w;        // blocked bridge: back into the link
        iLine_ = 0;
    }
    // Filter capacitor: switched with the main contactor; recharged to the bus on closing.
    if (mc && !mc_) recharge(e_);
    if (sc_ && !sc) openStator();
    sc_ = sc;
    if (rscOn_ && !rsc) blockRotor();
    rscOn_ = rsc;
    cb_ = cb;
    mc_ = mc;
    lscOn_ = lsc;
    chopper_ = on(out[chOut::g_DCChopperEnbZ1]);
    precharge_ = c_.coldStart && out[chOut::lsc_SeqStatus] == kLscSeqPrecharge;

    // Converter voltages held over the step, from the DC voltage at its start
    // (with the field energy a blocking bridge returned to the link at t_k+);
    // each leg makes at most +-V_dc/2.
    if (W_ != linkBefore) vdc_ = std::sqrt(2 * W_ / c_.C);
    const double half = 0.5 * vdc_;
    double line[3] = {out[chOut::lineUa], out[chOut::lineUa + 1], out[chOut::lineUa + 2]};
    double rotor[3] = {out[chOut::rotorUa], out[chOut::rotorUa + 1], out[chOut::rotorUa + 2]};
    if (lscOn_) lineLimit_.apply(line);
    if (rscOn_) rotorLimit_.apply(rotor);
    uLine_ = lscOn_ ? half * clarke(line[0], line[1], line[2]) : cplx{};
    vRot_ = rscOn_ ? half * clarke(rotor[0], rotor[1], rotor[2]) : cplx{};

    const double lineLinePeak = kSqrt3 * std::abs(e_);
    if (mc_ && !lscOn_ && lineLinePeak > vdc_ * (1 + 1e-9))
        warn(kWarnBlockedLine, tNow_, "blocked line bridge sees a line-to-line peak above V_dc");
    if (sc_ && !rscOn_) {
        // Open-circuit rotor voltage of the connected machine (rotor side).
        const double omegaR = c_.p * omegaM_;
        const cplx vr = (c_.Lm / c_.Ls) * (e_ - c_.Rs * is_) - cplx(0, omegaR) * c_.Lm * is_;
        if (kSqrt3 * std::abs(vr) / c_.a > vdc_ * (1 + 1e-9))
            warn(kWarnBlockedRotorVolt, tNow_, "blocked rotor's open-circuit line peak above V_dc");
    }
}

double DfigPlant::stepLink(double W, double p, double h, double decay) {
    if (decay == 0) return W - p * h;
    // W(h) = W e^(-decay h) - p (1 - e^(-decay h)) / decay.
    const double m = std::expm1(-decay * h);  // e^(-decay h) - 1
    return W + W * m + p * m / decay;
}

DfigPlant::Coefs DfigPlant::coefs(const DfigConstants& c, double omegaR) {
    // (L + h/2 R) x1 = (L - h/2 R) x0 + h/2 (v0 + v1),
    // L = [[Ls, Lm], [Lm, Lr]], R = [[Rs, 0], [-j wr Lm, Rr - j wr Lr]].
    Coefs k;
    k.omegaR = omegaR;
    const double hh = 0.5 * c.h;
    const cplx jw(0, omegaR);
    const cplx r21 = -jw * c.Lm, r22 = c.Rr - jw * c.Lr;
    const cplx a11 = c.Ls + hh * c.Rs, a12 = c.Lm, a21 = c.Lm + hh * r21, a22 = c.Lr + hh * r22;
    const cplx invDet = 1.0 / (a11 * a22 - a12 * a21);
    // x1 = A^-1 (B x0 + h/2 (v0 + v1)), A^-1 = [[a22, -a12], [-a21, a11]] / det.
    k.i11 = a22 * invDet, k.i12 = -a12 * invDet, k.i21 = -a21 * invDet, k.i22 = a11 * invDet;
    k.b11 = c.Ls - hh * c.Rs, k.b12 = c.Lm, k.b21 = c.Lm - hh * r21, k.b22 = c.Lr - hh * r22;
    // Stator open: the rotor alone.
    k.rotorGain = (c.Lr - hh * r22) / (c.Lr + hh * r22);
    k.rotorIn = hh / (c.Lr + hh * r22);
    return k;
}

DfigPlant::Machine DfigPlant::stepMachine(const Coefs& k, const Machine& x, cplx vs0, cplx vs1, cplx vr0,
                                          cplx vr1, double h) {
    const cplx r1 = k.b11 * x.is + k.b12 * x.ir + 0.5 * h * (vs0 + vs1);
    const cplx r2 = k.b21 * x.is + k.b22 * x.ir + 0.5 * h * (vr0 + vr1);
    return {k.i11 * r1 + k.i12 * r2, k.i21 * r1 + k.i22 * r2};
}

void DfigPlant::advance() {
    const double h = c_.h;
    const double t0 = tNow_, t1 = t0 + h;
    const cplx e0 = e_, u0 = sourceAngle();
    grid_.advance();
    const cplx e1 = grid_.emf(sample_);  // old event state up to t_k+1
    const cplx eMean = 0.5 * (e0 + e1);
    // The frame of the bus currents: the source's angle at mid-step.
    const cplx frame = u0 + sourceAngle();
    const cplx unit = std::abs(frame) > 0 ? frame / std::abs(frame) : cplx(1, 0);

    // Shaft: the scenario's speed, or one mass with the torque of the last step.
    const double omega0 = omegaM_;
    double omega1 = c_.oneMass ? omega0 : speedAt(t1);
    // The speed the rotor turns at over the step (the one mass: the speed at its start).
    const double omegaStep = c_.oneMass ? omega0 : 0.5 * (omega0 + omega1);
    const double omegaR = c_.p * omegaStep;
    const cplx rotor0 = rotor_;  // e^(j theta_r) at both ends of the step
    const cplx rotor1 = std::polar(1.0, c_.p * (thetaM_ + omegaStep * h));

    double flow = 0;  // |energy| moved this step, for the ledger's scale
    // Line branch.
    cplx iLineMean{};
    double pLsc = 0;
    if (mc_ && lscOn_) {
        const cplx i0 = iLine_;
        iLine_ = stepRL(c_.LT, c_.RT, h, i0, uLine_ - e0, uLine_ - e1);
        iLineMean = 0.5 * (i0 + iLine_);
        pLsc = 1.5 * std::real(uLine_ * std::conj(iLineMean));
        const double toGrid = 1.5 * std::real(eMean * std::conj(iLineMean)) * h;
        Egrid_ -= toGrid;
        ER_ += 1.5 * c_.RT * std::norm(iLineMean) * h;
        flow += std::fabs(toGrid) + std::fabs(pLsc * h);
    }

    // Machine.
    const cplx vr0 = c_.a * rotor0 * vRot_;
    const cplx vr1 = c_.a * rotor1 * vRot_;
    const cplx is0 = is_, ir0 = ir_;
    if ((sc_ || rscOn_) && omegaR != coefs_.omegaR) coefs_ = coefs(c_, omegaR);
    if (sc_ && rscOn_) {
        const Machine m = stepMachine(coefs_, {is_, ir_}, e0, e1, vr0, vr1, h);
        is_ = m.is, ir_ = m.ir;
    } else if (rscOn_) {
        ir_ = coefs_.rotorGain * ir_ + coefs_.rotorIn * (vr0 + vr1);  // stator open: the rotor alone
    } else if (sc_) {
        is_ = stepRL(c_.Ls, c_.Rs, h, is_, e0, e1);  // rotor open: the stator alone
    }
    const cplx isMean = 0.5 * (is0 + is_), irMean = 0.5 * (ir0 + ir_);
    const double pStator = sc_ ? 1.5 * std::real(eMean * std::conj(isMean)) : 0.0;
    const double pRsc = rscOn_ ? 1.5 * std::real(0.5 * (vr0 + vr1) * std::conj(irMean)) : 0.0;
    const double te = 1.5 * c_.p * c_.Lm * std::imag(isMean * std::conj(irMean));
    const double pMech = -1.5 * omegaR * c_.Lm * std::imag(isMean * std::conj(irMean));
    Egrid_ += pStator * h;
    Emech_ += pMech * h;
    ER_ += 1.5 * (c_.Rs * std::norm(isMean) + c_.Rr * std::norm(irMean)) * h;
    flow += (std::fabs(pStator) + std::fabs(pRsc) + std::fabs(pMech)) * h;

    if (c_.oneMass) omega1 = omega0 + h / c_.J * (te + turbine_.value(t0) - c_.D * omega0);
    thetaM_ += omegaStep * h;  // the angle the rotor voltage was rotated with
    omegaM_ = omega1;
    rotor_ = rotor1;

    // DC link in energy form.
    double Wn = W_;
    if (precharge_) {
        // Charge form: V_dc += h i_pre / C. The six-pulse diode bridge
        // conducts while its output, the largest line voltage, is above the
        // link: i_pre = max(0, u_bridge - V_dc) / R_pre on the DC side, the
        // mean of both ends of the step. The grid delivers the bridge's output
        // power u_bridge i_pre; what the link does not store is the resistor's
        // loss (R_pre i_pre^2, to the step's discretisation).
        const double u0 = bridgeVoltage(e0), u1 = bridgeVoltage(e1);
        const double i0 = std::max(0.0, u0 - vdc_) / c_.Rpre, i1 = std::max(0.0, u1 - vdc_) / c_.Rpre;
        const double v = vdc_ + h * 0.5 * (i0 + i1) / c_.C;
        const double dW = 0.5 * c_.C * v * v - 0.5 * c_.C * vdc_ * vdc_;
        const double drawn = 0.5 * h * (u0 * i0 + u1 * i1);
        Wn += dW;
        Egrid_ += drawn;
        Epre_ += drawn - dW;
        flow += drawn;
    }
    // Converters and chopper together over the step.
    const double beforeLink = Wn;
    Wn = stepLink(Wn, pLsc + pRsc, h, chopper_ ? 2 / (c_.Rch * c_.C) : 0.0);
    if (chopper_) {
        const double chopped = beforeLink - (pLsc + pRsc) * h - Wn;
        Ech_ += chopped;
        flow += std::fabs(chopped);
    }
    if (Wn < 0) {
        warn(kWarnNegativeEnergy, t0, "DC-link energy went negative (clamped to 0)");
        Egrid_ -= Wn;  // what the clamp adds is booked, so the ledger stays closed
        Wn = 0;
    }
    W_ = Wn;
    vdc_ = std::sqrt(2 * W_ / c_.C);

    // Filter capacitor across the bus: its energy change comes from the grid.
    cplx iCf{};
    if (mc_) {
        iCf = c_.Cf * (e1 - vCf_) / h;
        const double dW = 0.75 * c_.Cf * (std::norm(e1) - std::norm(vCf_));
        Egrid_ += dW;
        flow += std::fabs(dW);
        vCf_ = e1;
    }
    throughput_ += flow;
    storedPeak_ = std::max(storedPeak_, storedEnergy());

    // Probes (step means).
    const cplx iGrid = iLineMean - (sc_ ? isMean : cplx{}) - iCf;
    const cplx sBus = 1.5 * eMean * std::conj(iGrid);
    const cplx iLineFrame = iLineMean * std::conj(unit), iGridFrame = iGrid * std::conj(unit);
    probes_[kProbeTe] = te;
    probes_[kProbePbus] = sBus.real();
    probes_[kProbeQbus] = sBus.imag();
    probes_[kProbeIlineD] = iLineFrame.real();
    probes_[kProbeIlineQ] = iLineFrame.imag();
    probes_[kProbeIgridD] = iGridFrame.real();
    probes_[kProbeIgridQ] = -iGridFrame.imag();
    probes_[kProbeVdc] = vdc_;
    probes_[kProbeIsMag] = std::abs(is_);
    probes_[kProbeIrMag] = c_.a * std::abs(ir_);
    probes_[kProbeSpeedRpm] = omegaM_ * 30 / kPi;
    probes_[kProbeBreaker] = cb_, probes_[kProbeMainContactor] = mc_, probes_[kProbeStatorContactor] = sc_, probes_[kProbeLscBridge] = lscOn_, probes_[kProbeRscBridge] = rscOn_;
    probes_[kProbeChopper] = chopper_;
    probes_[kProbeLedgerResidual] = ledgerResidual();
    probes_[kProbePstator] = sc_ ? -pStator : 0.0;
    busV_ = eMean;
    busI_ = iGrid;
    setBusProbes(kProbeBusVa);
    steady_.add(samplesOf(DfigMeasured::kRows, *this).data());
}

DfigPlant::Ledger DfigPlant::ledger() const {
    return {storedEnergy() - W0_, Egrid_, Emech_, ER_, Ech_, Esw_, Epre_, throughput_};
}

bool DfigPlant::busPhases(BusPhases& out) const {
    toPhases(busV_, 0, out.v);
    toPhases(busI_, 0, out.i);
    return true;
}

BusRating DfigPlant::busRating() const {
    // The current of rated power at unity power factor.
    return {.vPeak = c_.E, .iPeak = c_.PRat / (1.5 * c_.E), .frequency = c_.omegaN / (2 * kPi), .power = c_.PRat,
            .dcRated = c_.VdcRated};
}

template <class F>
void DfigPlant::visitState(F&& f) {
    grid_.visitState(f);
    f(iLine_), f(is_), f(ir_), f(vCf_), f(W_), f(vdc_), f(thetaM_), f(omegaM_), f(rotor_);
    f(cb_), f(mc_), f(sc_), f(lscOn_), f(rscOn_), f(chopper_), f(precharge_), f(uLine_), f(vRot_);
    fV_[0].visitState(f), fV_[1].visitState(f), fI_[0].visitState(f), fI_[1].visitState(f);
    f(W0_), f(storedPeak_), f(Egrid_), f(Emech_), f(ER_), f(Ech_), f(Esw_), f(Epre_), f(throughput_);
    f(startTime_), f(mismatchSince_), f(tNow_), f(mismatches_), f(nMismatches_);
    for (double& p : probes_) f(p);
    f(lineLimit_.steps), f(rotorLimit_.steps);
    f(busV_), f(busI_);
    f(mismatchOpen_), f(mismatchOpens_);
}

bool DfigPlant::saveState(std::vector<char>& out) const {
    out.assign(kSnapshotTag, kSnapshotTag + sizeof kSnapshotTag);
    auto self = const_cast<DfigPlant*>(this);  // the visitor only reads here
    self->visitState([&](auto& v) {
        const char* p = reinterpret_cast<const char*>(&v);
        out.insert(out.end(), p, p + sizeof v);
    });
    return true;
}

std::vector<StateField> DfigPlant::stateFields() const {
    StateLayout layout(sizeof kSnapshotTag);
    const_cast<DfigPlant*>(this)->visitState(layout);  // the visitor only reads here
    return layout.fields;
}

bool DfigPlant::restoreState(const std::vector<char>& in, std::string* why) {
    std::string problem;
    const size_t pos = sizeof kSnapshotTag;
    DfigPlant restored = *this;  // this plant stays as it is unless the whole state is sound
    if (in.size() < pos || !std::equal(kSnapshotTag, kSnapshotTag + 4, in.begin())) {
        problem = "no DFIG network state";
    } else if (!std::equal(kSnapshotTag, kSnapshotTag + pos, in.begin())) {
        problem = "a DFIG network state of another version (the snapshot must be taken again)";
    } else {
        StateReader reader(in, pos);
        restored.visitState(reader);
        problem = reader.finish();
        if (problem.empty()) problem = restored.stateProblem();
    }
    if (!problem.empty()) {
        if (why) *why = problem;
        return false;
    }
    *this = std::move(restored);
    steady_.restart();  // the run goes on from here: its first stretch starts at its next step
    return true;
}

std::string DfigPlant::stateProblem() const {
    // Times and counts: the state is taken after an advance, so the plant's
    // time is that of the step before the grid's step count.
    const long k = grid_.step();
    const double h = c_.h;
    if (k < 0) return "network state: negative step count";
    if (tNow_ != (k > 0 ? static_cast<double>(k - 1) * h : 0.0))
        return "network state: time " + formatG(tNow_, 10) + " s does not belong to step " + std::to_string(k);
    if (nMismatches_ < 0 || nMismatches_ > k) return "network state: breaker-mismatch count out of range";
    if (lineLimit_.steps < 0 || lineLimit_.steps > k || rotorLimit_.steps < 0 || rotorLimit_.steps > k)
        return "network state: steps at the voltage limit out of range";
    for (int i = 0; i < kMaxMismatches; ++i) {
        const auto [a, b] = mismatches_[i];
        const bool sound = i < nMismatches_ ? (a >= 0 && a < b && b <= tNow_ + h) : (a == 0 && b == 0);
        if (!sound) return "network state: breaker-mismatch interval " + std::to_string(i) + " out of range";
    }
    if (mismatchSince_ != -1 && !(mismatchSince_ >= 0 && mismatchSince_ <= tNow_))
        return "network state: start of the breaker mismatch out of range";
    if (!(startTime_ >= 0 && startTime_ <= tNow_ * (1 + 1e-9) + 2 * h))
        return "network state: time with Start high out of range";
    // The grid source at its step, as the scenario's grid gives it then.
    if (std::string bad = grid_.checkState(); !bad.empty()) return "network state: " + bad;
    // Stored energies and the switch states that go together; the link
    // voltage is that of its energy, as every step leaves it.
    if (!(W_ >= 0 && vdc_ >= 0)) return "network state: negative DC-link energy or voltage";
    if (const double v = std::sqrt(2 * W_ / c_.C); std::fabs(vdc_ - v) > 1e-12 * std::max(1.0, v))
        return "network state: DC-link voltage " + formatShortest(vdc_) + " V is not that of its stored energy (" +
               formatShortest(v) + " V)";
    if (probes_[kProbeVdc] != vdc_) return "network state: the DC-link probe is not the link's voltage";
    if (!(throughput_ >= 0 && storedPeak_ >= 0 && Epre_ >= -1e-9 * throughput_))
        return "network state: negative ledger totals";
    if ((mc_ || sc_) && !cb_) return "network state: a contactor closed behind an open breaker";
    if (precharge_ && !c_.coldStart) return "network state: precharge path on without a cold start";
    if (std::fabs(std::abs(rotor_) - 1) > 1e-9) return "network state: rotor angle vector not of unit length";
    return "";
}

const char* DfigPlant::firstNonFinite() const {
    // Real quantities as space vectors of no imaginary part.
    const std::pair<cplx, const char*> state[] = {
        {iLine_, "line current"}, {is_, "stator current"}, {ir_, "rotor current"},
        {vCf_, "filter capacitor voltage"}, {W_, "DC-link energy"}, {vdc_, "DC-link voltage"},
        {omegaM_, "rotor speed"}, {thetaM_, "rotor angle"}, {rotor_, "rotor angle"},
        {uLine_, "line converter voltage"}, {vRot_, "rotor converter voltage"},
        {busV_, "bus voltage"}, {busI_, "current into the grid"}};
    for (const auto& [x, name] : state)
        if (!isFinite(x)) return name;
    return firstNonFiniteProbe();
}

std::vector<std::string> DfigPlant::summaryLines() const {
    std::vector<std::string> lines;
    char buf[160];
    const Ledger l = ledger();
    char terms[400];
    std::snprintf(terms, sizeof terms,
                  "energy ledger residual %.3g of the energy moved and stored (%.6g J moved): stored %+.6g J = grid "
                  "%.6g J + shaft %.6g J - windings and lines %.6g J - chopper %.6g J - switching %.6g J - "
                  "precharge resistor %.6g J",
                  ledgerResidual(), throughput_, l.stored, l.grid, l.mechanical, l.resistors, l.chopper, l.switching,
                  l.precharge);
    lines.emplace_back(terms);
    // The intervals where the breaker is open while the feedback reads closed
    // (the other way round is the feedback's own lag behind Start, said with
    // the model's conventions).
    std::string open = "breaker open while the controller's emulated feedback reads closed (Start high, the "
                       "controller has commanded the breaker open):";
    const size_t head = open.size();
    auto add = [&](double t0, double t1) {
        std::snprintf(buf, sizeof buf, " %.6g-%.6g s", t0, t1);
        open += buf;
    };
    for (int i = 0; i < std::min(nMismatches_, kMaxMismatches); ++i)
        if (mismatchOpens_[i]) add(mismatches_[i].first, mismatches_[i].second);
    if (mismatchOpen_ && mismatchSince_ >= 0 && tNow_ - mismatchSince_ > 0.1) add(mismatchSince_, tNow_);
    lines.push_back(open.size() > head ? open
                                       : "breaker agrees with the controller's emulated feedback while Start is high "
                                         "(no interval over 0.1 s)");
    if (nMismatches_ > kMaxMismatches)
        lines.push_back("breaker and emulated feedback differ in " + std::to_string(nMismatches_ - kMaxMismatches) +
                        " more intervals");
    lines.push_back(lineLimit_.line("line converter", c_.h));
    lines.push_back(rotorLimit_.line("rotor converter", c_.h));
    return lines;
}

}  // namespace simhost::plant
