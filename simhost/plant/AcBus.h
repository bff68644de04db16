// Bus B of a shunt-converter study, shared by the SVG networks:
//
//   source e ──R_g,L_g──[bus B]──┬── R_f,L_f ──► converter terminals (v_c)
//   (optional impedance)          ├── load R_L  (optional)
//                                 └── load L_L  (optional)
//
// Every circuit is three-wire: the states are space vectors and the source's
// zero sequence drives no current (it still appears in the bus's
// phase-to-ground voltages, see Grid.h toPhases). Each inductive branch is
// integrated by the trapezoidal rule; the bus voltage is algebraic and solved
// once per step. Units are the caller's (volts and amperes, or a per-unit set).
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <simhost/plant/Network.h>

namespace simhost::plant {

// One trapezoidal step of a series R-L branch, L di/dt = u - R i, with u given
// at both ends of the step.
inline cplx stepRL(double L, double R, double h, cplx i, cplx u0, cplx u1) {
    return ((L - 0.5 * h * R) * i + 0.5 * h * (u0 + u1)) / (L + 0.5 * h * R);
}

// The voltage limit of a converter fed from its DC side: each leg (phase
// cluster) makes at most +-V_dc/2 (+-V_dc for a cluster of H-bridges), that is
// a modulation reference of +-1 in the unit where the reference 1 stands for
// that voltage. `factor` scales the limit; 0 removes it. It counts the steps
// in which a reference reached the limit (the linear range when there is
// none), whether the plant clamped it or the controller held it there.
struct VoltageLimit {
    static constexpr double kReach = 1e-5;  // relative: a reference this close counts as at the limit
    double factor = 1;
    long steps = 0;  // steps at the limit (or beyond the linear range without one)
    bool reached = false;  // the references of the step last applied reached it
    // Steps at the limit in which the converter's current exceeded its rated
    // peak: there its voltage cannot drive the current its controller asks
    // for. Their count, the first one's time (s) and the largest current then.
    long beyondRating = 0;
    double beyondFrom = NAN, beyondPeak = 0;

    // Clamps the three references of one step to +-factor (none with factor 0)
    // and counts the step if one reached it.
    void apply(double m[3]) {
        const double bound = factor > 0 ? factor : 1.0;
        reached = false;
        for (int p = 0; p < 3; ++p) {
            if (!(std::fabs(m[p]) >= bound * (1 - kReach))) continue;
            reached = true;
            if (factor > 0 && std::fabs(m[p]) > factor) m[p] = std::copysign(factor, m[p]);
        }
        if (reached) ++steps;
    }
    // The three-wire limit of a two-level converter: its line voltages reach
    // at most V_dc, so the references may spread (largest less smallest) by at
    // most `spread` x factor, the spread that stands for V_dc (legs within
    // +-V_dc/2 once a common part is added, which a three-wire circuit does
    // not see; 15.5 % more than +-V_dc/2 per leg for a sine). Beyond it the
    // references are scaled toward their mean, the voltage vector kept in its
    // direction on the edge of the range. Counted as apply() counts;
    // references that are not finite are left for the network to name.
    void applyThreeWire(double m[3], double spread) {
        const double bound = (factor > 0 ? factor : 1.0) * spread;
        const double hi = std::max({m[0], m[1], m[2]}), lo = std::min({m[0], m[1], m[2]});
        reached = std::isfinite(hi - lo) && hi - lo >= bound * (1 - kReach);
        if (!reached) return;
        ++steps;
        if (factor > 0 && hi - lo > bound) {
            const double mean = (m[0] + m[1] + m[2]) / 3, scale = bound / (hi - lo);
            for (int p = 0; p < 3; ++p) m[p] = mean + (m[p] - mean) * scale;
        }
    }
    // After the step whose references were applied last: the converter's
    // current magnitude then, its rated peak (in one unit) and the step's time.
    void noteCurrent(double magnitude, double ratedPeak, double t) {
        if (reached && factor > 0 && magnitude > ratedPeak) {
            if (beyondRating++ == 0) beyondFrom = t;
            beyondPeak = std::max(beyondPeak, magnitude);
        }
        reached = false;
    }
    // The summary line: how long `converter` sat at its limit (or that it
    // never did), h: step, s.
    std::string line(const char* converter, double h) const;
    // The summary line of the steps at the limit with a current beyond its
    // rated peak ("" where there were none), the current in `unit`.
    std::string beyondLine(const char* converter, double ratedPeak, const char* unit, double h) const;
};

struct AcBusParams {
    double h = 5e-5;            // s
    double omega = 2 * kPi * 50;  // rad/s, for the steady state the bus starts in
    double Lg = 0, Rg = 0;      // grid impedance; Lg = 0: none, the bus is the source
    double RL = 0, LL = 0;      // load at the bus; 0: that element is absent
    double Lf = 0, Rf = 0;      // converter branch
};

class AcBus {
public:
    explicit AcBus(const AcBusParams& p);

    // Starts in the sinusoidal steady state of the source e (its space vector at
    // t = 0, turning at omega) with the converter branch open.
    void startSteady(cplx e);
    // The source at t_k, after the events due then; a bus without grid
    // impedance follows it at once.
    void setSource(cplx e);
    // Opens the converter branch: its current is zero from t_k+. With no load
    // resistor the grid and load inductors, now in series, share their flux.
    void openBranch();
    // Integrates t_k -> t_k+1. e1: the source at t_k+1 with the event state of
    // t_k; vc: the converter voltage held over the step; branch: whether the
    // converter branch conducts (it closes with zero current).
    void step(cplx e1, cplx vc, bool branch);

    // State at t_k (after step(): at t_k+1).
    cplx bus() const { return v_; }
    cplx source() const { return e_; }
    cplx gridCurrent() const { return ig_; }    // from the source into the bus
    cplx branchCurrent() const { return if_; }  // from the bus into the converter
    // Means over the last step.
    cplx busMean() const { return vMean_; }
    cplx branchMean() const { return ifMean_; }
    cplx gridMean() const { return igMean_; }

    // Energy the interruptions of the converter branch took out of the
    // inductors (1.5 x the space-vector product, so three-phase energy).
    double switchEnergy() const { return switchEnergy_; }
    // Magnetic energy stored in the three inductive branches now.
    double magneticEnergy() const;

    const AcBusParams& params() const { return p_; }
    // Name of the first state quantity that is not finite, or nullptr.
    const char* firstNonFinite() const;
    bool hasGridImpedance() const { return p_.Lg > 0; }

private:
    // Bus voltage at t_k+ with the converter voltage vc of this step.
    cplx busAtStepStart(cplx vc, bool branch) const;

    AcBusParams p_;
    double GL_ = 0;              // load conductance
    double Ag_ = 1, Bg_ = 0;     // trapezoidal coefficients: i' = A i + B (u + u')
    double Af_ = 1, Bf_ = 0;
    double BL_ = 0;
    cplx e_{}, v_{}, ig_{}, if_{}, iL_{};
    cplx vMean_{}, ifMean_{}, igMean_{};
    bool branchOn_ = false;
    double switchEnergy_ = 0;
};

// The base of a network built on bus B: the shared grid source behind the
// bus, the per-step order of events, measurement and integration, and the
// rows of the parameter table that describe the grid and the load.
class BusNetwork : public Network {
public:
    // Table rows of the source, grid impedance and load (in per unit of the
    // network's ratings), with the load the network's study uses by default,
    // followed by the network's own `rows`.
    static std::vector<ParamInfo> busParamRows(double loadP, double loadQ, std::vector<ParamInfo> rows);

    // The bus, for tests.
    const AcBus& bus() const { return bus_; }

    // Bus B over the last step (means, so voltage and current refer to the
    // same instant): the phases of its three-wire voltage (the source's zero
    // sequence, which drives no current, left out) and the converter's phase
    // currents delivered into the bus.
    bool busPhases(BusPhases& out) const override;
    // Rated phase peak voltage and current of the network's ratings, rated
    // frequency, and the rated power 1.5 vPeak iPeak (in the network's units);
    // the currents of busPhases are the converter branch's.
    BusRating busRating() const override { return rating_; }
    long nextStep() const override { return grid_.step(); }
    SteadyValues steadyValues() const override { return log_.values(time()); }
    // The bus and the probes; a network names its own states first.
    const char* firstNonFinite() const override;
    const VoltageLimit& voltageLimit() const { return limit_; }

protected:
    // ratedPeak: rated phase peak; zBase: impedance base of the ratings; the
    // converter reactor is given in the network's units.
    BusNetwork(const PlantSpec& spec, const std::vector<ParamInfo>& table, double h, double ratedPeak,
               double zBase, double Lf, double Rf);

    // Step start: the events due at t_k act on the source, and the bus follows.
    void beginStep();
    // Integrates to t_k+1 with the converter voltage held over the step.
    void endStep(cplx vc, bool branch);
    // Phase-to-ground voltages at bus B and at the source at t_k (bus B
    // carries the source's zero sequence).
    void busToGround(double abc[3]) const { toPhases(bus_.bus(), zero_, abc); }
    const double* sourcePhases() const { return source_; }
    double time() const { return t_; }
    // The commands held in words, for the study's stretches.
    virtual std::string commandLabel() const = 0;
    // Starts a new stretch of the study at the first step, at a grid edge, or
    // with a change of any of the n commands (held keeps the last).
    void followCommands(const double* commands, double* held, int n);

    double h_;
    GridSource grid_;
    AcBus bus_;
    BusRating rating_;  // measured at the converter branch
    SegmentLog log_;
    VoltageLimit limit_;  // of the converter

private:
    // The source's state in words (for the study's stretches).
    std::string gridLabel() const;

    GridSource::Sample sample_{};
    double source_[3] = {0, 0, 0};
    double zero_ = 0, t_ = 0;
    std::vector<double> edges_;  // s, sorted
    size_t nextEdge_ = 0;
    bool edge_ = false;
};

}  // namespace simhost::plant
