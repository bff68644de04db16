/*
 * Simulates a three-phase bus as complex space vectors: a source behind an R-L impedance feeds a
 * parallel R and L load and a switchable R-L converter branch. A time step starts with beginStep,
 * which puts the source at t_k on the bus, and ends with endStep, which integrates to t_k+1 with
 * the converter voltage held. Only the inductor currents are integrated; the bus voltage follows
 * from the current balance. Step means are kept beside the end values for measurement, and the
 * remaining functions supply parameter rows, log entries and report texts.
 */
#include <simhost/plant/AcBus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace simhost::plant {

namespace {

// i' = A i + B (u + u') for L di/dt = u - R i.
void trapezoidal(double L, double R, double h, double& A, double& B) {
    // The end value of i is on both sides of the trapezoidal rule; solving for it gives this
    // common divisor. With R = 0, A is 1 and B is h / (2 L).
    const double d = 1 + 0.5 * h * R / L;
    A = (1 - 0.5 * h * R / L) / d;
    B = 0.5 * h / L / d;
}

// Turns per-unit settings into ohms and henries. With grid_X 0.1 and grid_XR 10 the grid gets a
// reactance of 0.1 zBase and a resistance of 0.01 zBase; a load_Q of 0.3 becomes a reactance of
// zBase / 0.3. A zero setting skips its element, which also avoids the division by zero.
AcBusParams busParams(const std::vector<ParamInfo>& table, const std::vector<std::pair<std::string, double>>& s,
                      double h, double zBase, double Lf, double Rf) {
    auto P = [&](const char* name) { return paramValue(table, s, name); };
    AcBusParams b{.h = h, .omega = 2 * kPi * P("grid_FreqRat"), .Lf = Lf, .Rf = Rf};
    const double xg = P("grid_X") * zBase;
    if (xg > 0) {
        b.Lg = xg / b.omega;
        b.Rg = xg / P("grid_XR");
    }
    if (P("load_P") > 0) b.RL = zBase / P("load_P");
    if (P("load_Q") > 0) b.LL = zBase / P("load_Q") / b.omega;
    return b;
}

}  // namespace

AcBus::AcBus(const AcBusParams& p) : p_(p) {
    GL_ = p_.RL > 0 ? 1 / p_.RL : 0.0;
    if (p_.Lg > 0) trapezoidal(p_.Lg, p_.Rg, p_.h, Ag_, Bg_);
    if (p_.Lf > 0) trapezoidal(p_.Lf, p_.Rf, p_.h, Af_, Bf_);
    if (p_.LL > 0) BL_ = 0.5 * p_.h / p_.LL;
}

void AcBus::startSteady(cplx e) {
    // Phasors at the trapezoidal rule's own frequency, so that the discrete
    // solution starts exactly in its steady state.
    const double w = 2 / p_.h * std::tan(0.5 * p_.omega * p_.h);
    // The converter branch starts open, so the bus is a plain divider between grid impedance and
    // load. Without a load the admittance is 0, which gives v = e and no grid current.
    const cplx yLoad = GL_ + (p_.LL > 0 ? 1.0 / cplx(0, w * p_.LL) : cplx{});
    const cplx zGrid = hasGridImpedance() ? cplx(p_.Rg, w * p_.Lg) : cplx{};
    e_ = e;
    v_ = e / (1.0 + zGrid * yLoad);
    iL_ = p_.LL > 0 ? v_ / cplx(0, w * p_.LL) : cplx{};
    ig_ = v_ * yLoad;
    if_ = 0;
    branchOn_ = false;
    vMean_ = v_, igMean_ = ig_, ifMean_ = 0;
}

void AcBus::setSource(cplx e) {
    e_ = e;
    // A stiff bus takes a source jump at once, and the grid current must be rebalanced with it.
    // Behind an impedance the inductor currents cannot jump, so only e_ changes here.
    if (!hasGridImpedance()) {
        v_ = e;
        ig_ = if_ + iL_ + GL_ * v_;
    }
}

double AcBus::magneticEnergy() const {
    double w = p_.Lf * std::norm(if_);
    if (hasGridImpedance()) w += p_.Lg * std::norm(ig_);
    if (p_.LL > 0) w += p_.LL * std::norm(iL_);
    // Half L i squared summed over three phases is 1.5 times half L times the squared peak vector,
    // hence 0.75.
    return 0.75 * w;
}

// Forces the branch current to zero and restores the current balance, booking the magnetic energy
// lost in switchEnergy_. With grid and load inductors alone, the flux sum is kept: Lg 1, LL 3, ig
// 2 and iL 1 give a common current of (2 + 3) / 4 = 1.25.
void AcBus::openBranch() {
    if (!branchOn_) return;
    const double before = magneticEnergy();
    if_ = 0;
    branchOn_ = false;
    if (!hasGridImpedance()) {
        ig_ = iL_ + GL_ * v_;
    } else if (GL_ > 0) {
        // Through the load resistor the bus voltage follows the current balance.
        v_ = (ig_ - iL_) / GL_;
    } else if (p_.LL > 0) {
        // Grid and load inductor in series: one current with their summed flux.
        ig_ = iL_ = (p_.Lg * ig_ + p_.LL * iL_) / (p_.Lg + p_.LL);
    } else {
        ig_ = 0;  // nothing left at the bus
    }
    switchEnergy_ += before - magneticEnergy();
}

cplx AcBus::busAtStepStart(cplx vc, bool branch) const {
    if (!hasGridImpedance()) return e_;
    // With a load resistor the bus voltage is continuous (a function of the
    // branch currents); without one it is the inductive divider of the source
    // and the converter voltage, which jumps with the held converter voltage.
    if (GL_ > 0) return v_;
    // Setting i_g' = i_f' + i_L' makes the bus a mean of the voltages behind the inductors,
    // weighted by 1/L. With Lg 0.1, Lf 0.15, e 1, vc 0.8, no resistances and no load it is (10 +
    // 5.333) / 16.667 = 0.92. A closed branch needs Lf above 0.
    double yg = 1 / p_.Lg, y = yg;
    cplx num = (e_ - p_.Rg * ig_) * yg;
    if (branch) {
        num += (vc + p_.Rf * if_) / p_.Lf;
        y += 1 / p_.Lf;
    }
    if (p_.LL > 0) y += 1 / p_.LL;
    return num / y;
}

void AcBus::step(cplx e1, cplx vc, bool branch) {
    if (branch && !branchOn_) if_ = 0;  // closes with zero current
    if (!branch && branchOn_) openBranch();
    branchOn_ = branch;
    // Must follow the switching above, since opening the branch changes the currents and possibly
    // v_ that the step starts from.
    const cplx e0 = e_, v0 = busAtStepStart(vc, branch);
    const cplx ig0 = ig_, if0 = if_;
    cplx v1;
    if (hasGridImpedance()) {
        // Current balance at t_k+1: i_g' = i_f' + i_L' + G_L v'.
        cplx num = Ag_ * ig_ + Bg_ * (e0 - v0 + e1);
        double den = GL_ + Bg_;
        // vc is constant over the step, so it enters the sum of start and end voltages twice. The
        // terms in v1 go to the divisor, the known ones to num.
        if (branch) {
            num -= Af_ * if_ + Bf_ * (v0 - 2.0 * vc);
            den += Bf_;
        }
        if (p_.LL > 0) {
            num -= iL_ + BL_ * v0;
            den += BL_;
        }
        v1 = num / den;
        ig_ = Ag_ * ig_ + Bg_ * (e0 - v0 + e1 - v1);
    } else {
        v1 = e1;
    }
    if (branch) if_ = Af_ * if_ + Bf_ * (v0 + v1 - 2.0 * vc);
    if (p_.LL > 0) iL_ += BL_ * (v0 + v1);
    // Needs the branch and load currents already advanced to t_k+1.
    if (!hasGridImpedance()) ig_ = if_ + iL_ + GL_ * v1;
    e_ = e1;
    v_ = v1;
    vMean_ = 0.5 * (v0 + v1);
    ifMean_ = 0.5 * (if0 + if_);
    igMean_ = 0.5 * (ig0 + ig_);
}

std::string VoltageLimit::line(const char* converter, double h) const {
    char buf[200];
    const double t = static_cast<double>(steps) * h;
    // A positive factor means a limit is in force; otherwise steps counts the time at or beyond
    // the linear range. At h = 5e-5, 40 steps read as 0.002 s.
    if (factor > 0 && steps == 0)
        std::snprintf(buf, sizeof buf, "%s never at its voltage limit (%.4g x the linear range)", converter, factor);
    else if (factor > 0)
        std::snprintf(buf, sizeof buf, "%s at its voltage limit (%.4g x the linear range) for %.6g s (%ld steps)",
                      converter, factor, t, steps);
    else if (steps == 0)
        std::snprintf(buf, sizeof buf, "%s without a voltage limit: never at or beyond the linear range", converter);
    else
        std::snprintf(buf, sizeof buf, "%s without a voltage limit: at or beyond the linear range for %.6g s (%ld steps)",
                      converter, t, steps);
    return buf;
}

std::string VoltageLimit::beyondLine(const char* converter, double ratedPeak, const char* unit, double h) const {
    // An empty string tells the caller there is nothing to report.
    if (beyondRating == 0) return "";
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "%s at its voltage limit with its current beyond its rated peak (%.4g %s) for %.6g s (%ld steps) "
                  "from %.6g s, at most %.4g %s (%.3g x rated): the limited voltage cannot drive the current its "
                  "controller asks for, so the current is out of the controller's hands",
                  converter, ratedPeak, unit, static_cast<double>(beyondRating) * h, beyondRating, beyondFrom,
                  beyondPeak, unit, beyondPeak / ratedPeak);
    return buf;
}

std::vector<ParamInfo> BusNetwork::busParamRows(double loadP, double loadQ, std::vector<ParamInfo> rows) {
    // The shared rows go ahead of the caller's own; busParams and the constructor look them up by
    // these names.
    rows.insert(rows.begin(), {
        {"grid_FreqRat", 50, "Hz", "rated grid frequency", within(kMinRatedFrequency, kMaxRatedFrequency, 45, 65)},
        {"grid_Voltage", 1, "pu", "source voltage before any event, per unit of rated", nonNegative(2, 0.9, 1.1)},
        {"grid_phase0", 0, "rad", "source angle at t = 0 (phase a = cos)", angle()},
        {"grid_X", 0.1, "pu", "grid reactance behind bus B (0.1: short-circuit ratio 10); 0: bus B is the source",
         nonNegative(10, 0, 0.5)},
        {"grid_XR", 10, "", "X/R ratio of the grid impedance", positive(1e6, 2, 50)},
        {"load_P", loadP, "pu", "active power of the constant-impedance load at bus B at 1 pu voltage; 0: none",
         nonNegative(10, 0, 1.5)},
        {"load_Q", loadQ, "pu", "inductive reactive power of the load at 1 pu voltage; 0: none",
         nonNegative(10, 0, 1.5)},
    });
    return rows;
}

const char* AcBus::firstNonFinite() const {
    // From the converter toward the source, the way a converter fault spreads.
    const std::pair<cplx, const char*> state[] = {
        {if_, "converter current"}, {ig_, "grid current"}, {iL_, "load inductor current"}, {v_, "bus B voltage"},
        {e_, "source voltage"}};
    for (const auto& [x, name] : state)
        if (!isFinite(x)) return name;
    return nullptr;
}

BusNetwork::BusNetwork(const PlantSpec& spec, const std::vector<ParamInfo>& table, double h, double ratedPeak,
                       double zBase, double Lf, double Rf)
    : h_(h),
      grid_(ratedPeak * paramValue(table, spec.settings, "grid_Voltage"),
            paramValue(table, spec.settings, "grid_FreqRat"), paramValue(table, spec.settings, "grid_phase0"), h,
            spec.grid),
      bus_(busParams(table, spec.settings, h, zBase, Lf, Rf)) {
    rating_ = {.vPeak = ratedPeak, .iPeak = ratedPeak / zBase,
               .frequency = paramValue(table, spec.settings, "grid_FreqRat"), .measuredAt = "converter"};
    // The factor 1.5 turns the product of phase peaks into three-phase power.
    rating_.power = 1.5 * rating_.vPeak * rating_.iPeak;
    sample_ = grid_.sample(0);
    bus_.startSteady(grid_.emf(sample_));
    edges_ = GridSource::edges(spec.grid);
}

bool BusNetwork::busPhases(BusPhases& out) const {
    toPhases(bus_.busMean(), 0, out.v);
    // The branch current counts positive into the converter, so the sign is turned to give the
    // current out of it.
    toPhases(-bus_.branchMean(), 0, out.i);
    return true;
}

std::string BusNetwork::gridLabel() const { return grid_.label(sample_); }

void BusNetwork::followCommands(const double* commands, double* held, int n) {
    // A new log entry starts at t = 0, at a grid event edge or when a command differs from its
    // held value. beginStep must run first, as it sets edge_ and t_.
    bool changed = edge_ || t_ == 0;
    for (int i = 0; i < n; ++i)
        if (commands[i] != held[i]) changed = true, held[i] = commands[i];
    if (changed) log_.start(t_, commandLabel() + ", " + gridLabel());
}

const char* BusNetwork::firstNonFinite() const {
    if (const char* bad = bus_.firstNonFinite()) return bad;
    return firstNonFiniteProbe();
}

void BusNetwork::beginStep() {
    const long k = grid_.step();
    t_ = static_cast<double>(k) * h_;
    sample_ = grid_.sample(k);
    edge_ = false;
    // Passes all edges due by now, so that several at one instant give one flag, up for this step
    // only. The edges must be in ascending order; the tolerance absorbs rounding in k * h.
    for (; nextEdge_ < edges_.size() && edges_[nextEdge_] <= t_ + 1e-12; ++nextEdge_) edge_ = true;
    grid_.phases(sample_, source_);
    // The space vector carries no zero sequence, so the phase mean is kept separately. Phases of
    // 0.5, -0.5 and -0.5 give -0.167.
    zero_ = (source_[0] + source_[1] + source_[2]) / 3;
    bus_.setSource(clarke(source_[0], source_[1], source_[2]));
}

void BusNetwork::endStep(cplx vc, bool branch) {
    // Advancing first moves the source angle to t_k+1 while sample_ still holds the events of t_k.
    // An event starting at t_k+1 then appears as a jump in the next beginStep instead of being
    // smeared over this step.
    grid_.advance();
    bus_.step(grid_.emf(sample_), vc, branch);  // old event state up to t_k+1
}

}  // namespace simhost::plant
