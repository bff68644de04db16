// Stops a run at the first NaN or infinite quantity of its network (state or
// probes) or of the model's inputs: past it every value of the loop is
// meaningless. The model's outputs may be NaN where the model prescribes it:
// the summary counts them, the run goes on.
#pragma once

#include <cmath>
#include <string>

#include <simhost/ModelInfo.h>
#include <simhost/report/RunReport.h>
#include <simhost/StepView.h>
#include <simhost/Text.h>

namespace simhost {

class NonFiniteGuard final : public RunObserver {
public:
    NonFiniteGuard(const ModelInfo& model, RunReport& report) : model_(model), r_(report) {}
    bool observe(const StepView& v, std::string& error) override {
        NonFiniteAt at{"", NonFiniteKind::NetworkQuantity, v.step, v.t};
        // The network's own answer first (its state), then its probes.
        const char* q = v.network ? v.network->firstNonFinite() : nullptr;
        for (size_t i = 0; v.network && !q && i < v.network->probes().size(); ++i)
            if (!std::isfinite(v.network->probes()[i])) q = v.network->probeNames()[i].c_str();
        if (q) at.quantity = q, at.kind = NonFiniteKind::NetworkQuantity;
        for (size_t i = 0; at.quantity.empty() && i < v.inputs.size(); ++i)
            if (!std::isfinite(v.inputs[i]))
                at.quantity = i < model_.inputs.size() ? model_.inputs[i] : std::to_string(i), at.kind = NonFiniteKind::ModelInput;
        if (at.quantity.empty()) return true;
        r_.stoppedNonFinite = at;
        error = kNonFiniteTokens.words(at.kind) + (" " + at.quantity) + " is not finite at step " + std::to_string(v.step) + " (t = " + formatG(v.t, 6) +
                " s): the run stopped there";
        return false;
    }

private:
    const ModelInfo& model_;
    RunReport& r_;
};

}  // namespace simhost
