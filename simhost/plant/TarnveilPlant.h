// The network around one Tarnveil instance, in the controller's own per-unit
// system: voltages in per unit of the nominal line rms voltage (instantaneous
// phase-to-ground values, rated phase peak sqrt(2/3)), currents in per unit of
// the rated rms current (instantaneous, rated peak sqrt(2)), powers as the
// controller counts them (three-phase power / sqrt(3), 1.0 = rated). Bus B
// (measuring point 1) with the grid impedance and the load, the converter
// reactor and an average two-level converter on a stiff DC side of dc_Voltage
// (per unit of the rated phase peak), whose line voltages reach at most V_dc.
//
// Sign conventions: converter current positive from bus B into the converter,
// grid current positive from the source into bus B; converter phase voltage
// = +k_m x modulation; reactive power > 0 absorbed.
//
// The current regulator has no feed-forward: the converter voltage is
// k_m * Kp * (I1 - reference), and only the fixed active reference of -0.54
// peak pu carries the grid voltage. The modulation unit k_m = V_n / (0.54 Kp)
// makes that reference supply exactly the rated voltage with no active current.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <simhost/plant/AcBus.h>

namespace simhost::plant {

struct TarnveilMeasured;

class TarnveilPlant final : public BusNetwork {
    friend struct TarnveilMeasured;  // its table of measured quantities reads what it samples
public:
    TarnveilPlant(const PlantSpec& spec, double h);

    static constexpr const char* kNetwork = "svg";  // its name in the registry
    static const std::vector<ParamInfo>& params();
    // The range of the controller's PLL frequency, Hz: a grid beyond it makes the PLL slip.
    static constexpr double kPllLo = 47, kPllHi = 53;
    // The probes every Tarnveil network writes, in order.
    static std::span<const ProbeInfo> probeTable();
    static std::span<const SteadyQuantity> steadyTable();  // the quantities of its steady values

    void measure(double* in) override;
    void apply(const double* out) override;
    void advance() override;
    std::vector<std::string> summaryLines() const override;
    const char* firstNonFinite() const override;

    // Converter phase voltage per unit of modulation (set at the first measure).
    double modulationUnit() const { return km_; }
    // The DC side's voltage, in the voltage unit (per unit of the nominal line rms).
    double dcVoltage() const { return vdc_; }
    bool converterOn() const { return onAt_ >= 0; }

private:
    std::string commandLabel(const double* from, const double* to) const override;

    double kmSetting_ = 0, km_ = 0;
    double vdc_;  // DC side, in the voltage unit
    bool kmFixed_ = false;
    bool started_ = false;  // the run command, latched as the controller latches it
    double onAt_ = -1;  // s, first step with references: the converter branch connects then
    cplx vc_{};         // converter voltage held over the step
};

}  // namespace simhost::plant
