// Stops a run at the first NaN or infinite quantity of its network (state or
// probes): past it every value of the loop is meaningless.
#pragma once

#include <cmath>
#include <string>

#include <simhost/RunReport.h>
#include <simhost/StepView.h>
#include <simhost/Text.h>

namespace simhost {

// The network's own answer first (its state), then its probes; nullptr when all are finite.
inline const char* firstNonFiniteQuantity(const plant::Network& net) {
    if (const char* q = net.firstNonFinite()) return q;
    const std::vector<double>& p = net.probes();
    for (size_t i = 0; i < p.size(); ++i)
        if (!std::isfinite(p[i])) return net.probeNames()[i].c_str();
    return nullptr;
}

class NonFiniteGuard final : public RunObserver {
public:
    explicit NonFiniteGuard(RunReport& report) : r_(report) {}
    bool observe(const StepView& v, std::string& error) override {
        if (!v.network) return true;
        const char* q = firstNonFiniteQuantity(*v.network);
        if (!q) return true;
        r_.stoppedNonFinite = {q, v.step, v.t};
        error = "network quantity " + std::string(q) + " is not finite at step " + std::to_string(v.step) +
                " (t = " + formatG(v.t, 6) + " s): the run stopped there";
        return false;
    }

private:
    RunReport& r_;
};

}  // namespace simhost
