// The network around one Morrowfen instance, in SI units: bus B (the metering
// point) with the grid impedance and the load, the converter reactor, and
// three star-connected clusters of series cells, each cluster one energy
// state (every cell of a cluster shares its modulation and current). The
// cluster phase voltage is m_p x V_dc,p; only its three-wire part drives the
// reactor, the zero sequence moves power between the clusters. The clusters
// modulate while the run permission is high; otherwise the branch is open and
// the cells hold their charge.
//
// Sign conventions: converter current positive out of the converter toward
// bus B, grid current positive from the source into bus B; reactive power
// > 0 absorbed.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <simhost/plant/AcBus.h>

namespace simhost::plant {

struct MorrowfenMeasured;

class MorrowfenPlant final : public BusNetwork {
    friend struct MorrowfenMeasured;  // its table of measured quantities reads what it samples
public:
    MorrowfenPlant(const PlantSpec& spec, double h);

    static constexpr const char* kNetwork = "cascaded_svg";  // its name in the registry
    static const std::vector<ParamInfo>& params();
    // The controller's PLL frequency is not limited.
    static constexpr double kPllLo = 0, kPllHi = 0;
    // The probes every Morrowfen network writes, in order.
    static std::span<const ProbeInfo> probeTable();
    static std::span<const SteadyQuantity> steadyTable();  // the quantities of its steady values

    void measure(double* in) override;
    void apply(const double* out) override;
    void advance() override;
    std::vector<std::string> summaryLines() const override;
    const char* firstNonFinite() const override;

    // State access for tests.
    double clusterEnergy(int p) const { return W_[p]; }
    double clusterVoltage(int p) const { return vdc_[p]; }
    bool modulating() const { return run_; }

private:
    std::string commandLabel(const double* from, const double* to) const override;

    int cells_;
    double cellC_;
    double sRated_;  // VA
    double W_[3] = {0, 0, 0};
    double vdc_[3] = {0, 0, 0};  // cluster sums, V
    double vPhase_[3] = {0, 0, 0};  // cluster voltages held over the step
    bool run_ = false;
};

}  // namespace simhost::plant
