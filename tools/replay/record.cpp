// Records what simhost feeds a model through its default scenario, for the
// replay loader: the parameter array, the inputs at Init (t = 0) and the inputs
// of every step, in the format replay.c reads.
//
//   replay_record MODEL RECORDING [--lib PATH]
#include <cstdio>
#include <string>
#include <vector>

#include <simhost/ModelInfo.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include <simhost/plant/Network.h>

namespace {

int fail(const std::string& why) {
    std::fprintf(stderr, "replay_record: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace simhost;
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--lib"))
        return fail("usage: replay_record MODEL RECORDING [--lib PATH]");
    const ModelInfo* model = findModel(argv[1]);
    if (!model) return fail(std::string("unknown model ") + argv[1]);
    Scenario scenario;
    std::string error;
    if (!parseScenario(model->defaultScenario, *model, scenario, error)) return fail(error);

    std::vector<double> params = model->params;
    for (auto [idx, value] : scenario.params) params[static_cast<size_t>(idx)] = value;
    // The inputs at Init, as the run forms them from a fresh network.
    std::vector<double> initInputs(model->inputs.size(), 0.0);
    ClosedLoop loop;
    loop.net = plant::makeNetwork(model->name, scenario.plant, kHostStep, error);
    if (!loop.net && !error.empty()) return fail(error);
    loop.inputs(scenario, 0.0, initInputs.data());

    FILE* out = std::fopen(argv[2], "wb");
    if (!out) return fail(std::string("cannot write ") + argv[2]);
    std::fprintf(out, "emt-replay 1 %zu %zu %zu %d %ld\n", params.size(), model->inputs.size(),
                 model->outputs.size(), model->stateSlots, scenario.steps());
    std::fwrite(params.data(), sizeof(double), params.size(), out);
    std::fwrite(initInputs.data(), sizeof(double), initInputs.size(), out);

    RunOptions options;
    if (argc == 5) options.libraryPath = argv[4];
    options.observers.push_back(
        [&](const StepView& v) { std::fwrite(v.inputs.data(), sizeof(double), v.inputs.size(), out); });
    RunReport report;
    const bool ok = runScenario(*model, scenario, options, report, error);
    if (std::fclose(out) != 0) return fail(std::string("cannot write ") + argv[2]);
    if (!ok) return fail(error);
    return 0;
}
