// The network around one Quellmark instance: stiff grid source, breaker, main
// and stator contactors following the controller's commands, the line filter
// with the average-model line-side converter and the filter capacitor, the DC
// link in energy form with the chopper (and the precharge path for a cold
// start), the fourth-order doubly-fed machine in the stationary frame referred
// to the stator, the shaft (scenario speed or one mass), the encoder and the
// two measurement lags. Trapezoidal integration of every inductive state; an
// energy ledger checks the step.
//
// Sign conventions: stator current positive into the stator (motor
// convention), line current positive from the converter toward the grid,
// rotor current positive from the rotor-side converter into the rotor,
// T_e > 0 motoring; bus P and Q are positive when delivered to the grid.
#pragma once

#include <cmath>
#include <complex>
#include <span>
#include <string>
#include <vector>

#include <simhost/plant/AcBus.h>
#include <simhost/plant/Network.h>

namespace simhost::plant {

// First-order lag 1/(1 + s*tau) (or the all-pass (1 - s*tau)/(1 + s*tau)),
// Tustin with the frequency prewarped at omegaN: at omegaN its discrete gain and
// phase are the continuous ones.
class LagFilter {
public:
    LagFilter() = default;
    LagFilter(double tau, double omegaN, double h, bool allPass = false);
    double update(double x);  // the output for the sample x
    template <class F>
    void visitState(F&& f) { f(x1_), f(y1_); }

private:
    double c_ = 0, d_ = 1, bx_ = 1, ax_ = 1;  // tau*K, 1 + tau*K, numerators of x_k and x_k-1
    double x1_ = 0, y1_ = 0;
};

// Plant constants, derived in double from the plant's own parameter table.
struct DfigConstants {
    double h;
    double omegaN, E;                 // rad/s; phase peak, V
    double LT, RT, Cf, C, Rch;        // line branch, filter capacitor (star), DC link, chopper
    int p;                            // pole pairs
    double a;                         // stator/rotor turns ratio
    double Ls, Lr, Lm, Rs, Rr;        // referred to the stator
    double omegaBase;                 // mechanical rad/s at speed 1.0 pu
    double tauS, tauCt;               // measurement lags, s
    bool allPassStator;
    double J, D;                      // one-mass shaft
    bool oneMass, coldStart;
    double Vdc0, Rpre, thetaEnc0, phase0, thetaM0;
    double TRat, PRat, VdcRated;      // ratings (for reports)
    double voltageLimit;              // converter legs, factor of the linear range (0: none)
};

struct DfigMeasured;

class DfigPlant final : public Network {
    friend struct DfigMeasured;  // its table of measured quantities reads what it samples
public:
    DfigPlant(const PlantSpec& spec, double h);

    static const std::vector<ParamInfo>& params();
    // The settings that matter only together (each already in its range) at the step h: "" or why they clash.
    static std::string checkTogether(const Settings& settings, double h);
    // What a scenario's plant has that is probably not meant: a speed outside
    // the machine's range, a turbine torque on the stiff shaft, frequency steps.
    static std::vector<PlantWarning> warnTogether(const PlantSpec& spec, double duration);
    // The natural (DC) stator flux, per unit of rated, that a linear ramp of
    // the grid frequency from f0 to f1 Hz over `span` s can leave in an ideal
    // winding (no resistance) at most, during the ramp or after it:
    // f_r |f1 - f0| / (pi f^3 T) with f the lower frequency and f_r the rated
    // one, and never more than a step's f_r |1/f1 - 1/f0|.
    static double rampFluxBound(double f0, double f1, double span, double ratedHz);
    // What such a ramp leaves, for the scenario help: the bound's formula and an example.
    static std::string rampHelp();
    // The controller's under-frequency alarm, Hz: raised below it (and
    // cleared from 47.5 Hz), so a ramp to a frequency at or above it never
    // raises it; and what it does in words.
    static constexpr double kUnderFrequencyAlarm = 47.25;
    static std::string underFrequencyAlarm();
    // The probes every DFIG network writes, in order.
    static std::span<const ProbeInfo> probeTable();
    static std::span<const SteadyQuantity> steadyTable();  // the quantities of its steady values
    // Constants from the table with the scenario's settings applied.
    static DfigConstants constants(const std::vector<std::pair<std::string, double>>& settings, double h);

    void measure(double* in) override;
    void apply(const double* out) override;
    void advance() override;
    std::vector<std::string> summaryLines() const override;
    bool saveState(std::vector<char>& out) const override;
    bool restoreState(const std::vector<char>& in, std::string* why = nullptr) override;
    const char* firstNonFinite() const override;
    // The bus (the stiff source) over the last step, means: phase voltages and
    // the phase currents delivered into the grid (line current less the
    // stator's and the filter capacitor's).
    bool busPhases(BusPhases& out) const override;
    // Rated phase peak, the phase peak current of rated power at unity power
    // factor, rated frequency and power.
    BusRating busRating() const override;
    long nextStep() const override { return grid_.step(); }
    // Per stretch in which the scenario holds what it asks of the plant (run
    // command, set points, the shaft's drive signal, grid), the means of the
    // bus's P and Q (W, var; rated: the rated power), its voltage (pu of the
    // rated phase peak), the DC link (V; rated: its nominal voltage) and the
    // stator current (A phase peak; rated: busRating's current). A command
    // that changes at consecutive steps (a ramp) makes one stretch until it
    // holds. A restored run's first stretch starts at its first step.
    SteadyValues steadyValues() const override;

    const DfigConstants& k() const { return c_; }

    // The machine and line solvers on their own, for tests: one trapezoidal step
    // with the terminal voltages given at both ends of the step.
    struct Machine {
        cplx is, ir;  // stator current into the stator, referred rotor current
    };
    // The step's coefficients for an electrical rotor speed.
    struct Coefs {
        double omegaR = NAN;      // NaN: not computed yet
        cplx i11, i12, i21, i22;  // (L + h/2 R)^-1
        cplx b11, b12, b21, b22;  // L - h/2 R
        cplx rotorGain, rotorIn;  // stator open
    };
    static Coefs coefs(const DfigConstants& c, double omegaR);
    // Both windings connected, with the coefficients of the rotor speed at mid-step.
    static Machine stepMachine(const Coefs& k, const Machine& x, cplx vs0, cplx vs1, cplx vr0, cplx vr1,
                               double h);
    // One step of the DC-link energy W (J) with the converters drawing p (W)
    // and the chopper across the link (decay = 2/(R_ch C), 1/s; 0: off): the
    // exact solution of dW/dt = -decay W - p over h.
    static double stepLink(double W, double p, double h, double decay);

    // State access for tests.
    double vdc() const { return vdc_; }
    cplx lineCurrent() const { return iLine_; }
    Machine machine() const { return {is_, ir_}; }
    void setMachine(const Machine& m) { is_ = m.is, ir_ = m.ir; }
    double ledgerResidual() const;  // relative to the energy moved plus the largest stored
    // The energy ledger, J since t = 0: stored change = grid + mechanical -
    // resistors - chopper - switching - precharge.
    struct Ledger {
        double stored;      // change of the energy in the link, windings, line inductors and filter capacitor
        double grid;        // delivered by the grid (precharge path included)
        double mechanical;  // delivered by the shaft
        double resistors;   // lost in the windings, line and filter resistances
        double chopper;     // lost in the chopper
        double switching;   // released by opening switches
        double precharge;   // lost in the precharge resistor
        double moved;       // the energy moved, the residual's scale
    };
    Ledger ledger() const;
    // The fields of saveState's output, in order.
    std::vector<StateField> stateFields() const;
    const VoltageLimit& lineLimit() const { return lineLimit_; }
    const VoltageLimit& rotorLimit() const { return rotorLimit_; }

private:
    double speedAt(double t) const;  // rad/s mechanical from the scenario (stiff shaft)
    // The source's angle as a unit vector at the grid's current angle: the phase
    // of its EMF at full magnitude, which a dip leaves running.
    cplx sourceAngle() const;
    double magEnergy() const;        // J in the machine windings
    double storedEnergy() const;
    // Every state variable of the plant, for snapshots (one list for both directions).
    template <class F>
    void visitState(F&& f);
    // What is wrong with a restored state beyond its single fields, or "".
    std::string stateProblem() const;
    void recharge(cplx v);  // filter capacitor to the bus voltage v
    // What the scenario asks at t_k, for the steady values' stretches.
    void followScenario(const double* in);
    // What is asked in words, `from` where a ramp began ("torque 38197 -> 0 N m, Q 0 var, speed 1750 rpm").
    std::string askedLabel(const double* from, const double* to) const;
    // askedLabel, for the steady values.
    auto words() const {
        return [this](const double* from, const double* to) { return askedLabel(from, to); };
    }
    void openStator();
    void blockRotor();

    DfigConstants c_;
    GridSource grid_;
    Coefs coefs_;                  // for the last rotor speed
    ChannelPlan speed_, turbine_;  // zero where the scenario gives none

    // State at t_k.
    GridSource::Sample sample_{};
    cplx e_{};                     // source EMF at t_k (after the events due then)
    cplx iLine_{}, is_{}, ir_{};   // A
    cplx vCf_{};                   // filter capacitor voltage
    double W_ = 0, vdc_ = 0;       // J, V
    double thetaM_ = 0, omegaM_ = 0;
    cplx rotor_{1, 0};             // e^(j p theta_m)
    // Switch states and what the outputs hold over the step.
    bool cb_ = false, mc_ = false, sc_ = false, lscOn_ = false, rscOn_ = false, chopper_ = false,
         precharge_ = false;
    cplx uLine_{};   // line converter voltage, stationary frame
    cplx vRot_{};    // rotor converter voltage, rotor frame (actual rotor volts)
    LagFilter fV_[2], fI_[2];  // stator voltages ab and bc, stator currents a and b
    // Ledger, J.
    double W0_ = 0, storedPeak_ = 0, Egrid_ = 0, Emech_ = 0, ER_ = 0, Ech_ = 0, Esw_ = 0, Epre_ = 0, throughput_ = 0;
    // Breaker against the library's own emulated feedback.
    double startTime_ = 0, mismatchSince_ = -1;
    static constexpr int kMaxMismatches = 16;
    std::pair<double, double> mismatches_[kMaxMismatches];  // the first intervals
    int nMismatches_ = 0;                                    // all of them
    double tNow_ = 0;
    VoltageLimit lineLimit_, rotorLimit_;  // legs of the two bridges
    cplx busV_{}, busI_{};                 // bus voltage and current into the grid, last step's means
    bool mismatchOpen_ = false;                 // the open interval: breaker open, feedback closed
    bool mismatchOpens_[kMaxMismatches] = {};   // the same for each recorded interval

    // The steady values, outside the snapshot. Asked: run command (0, 1), torque
    // and reactive power commands, the drive signal (speed, or the one mass's
    // turbine torque).
    static constexpr int kAsked = 4;
    SegmentFollower steady_;
};

}  // namespace simhost::plant
