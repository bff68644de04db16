// simhost: a stand-in for the EMT simulator host.
//
//   simhost run <model> [--scenario FILE] [--csv FILE] [--lib PATH] [--snapshot FLAG]
//   simhost scenario <model>      print the model's default scenario
//   simhost models                list the models
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ModelInfo.h"
#include "Runner.h"
#include "Scenario.h"

namespace {

constexpr const char* kUsage =
    "usage: simhost run <model> [--scenario FILE] [--csv FILE] [--lib PATH] [--snapshot FLAG]"
    " | simhost scenario <model> | simhost models";

int failWith(const std::string& line) {
    std::fprintf(stderr, "simhost: %s\n", line.c_str());
    return 2;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) return false;
    text = s.str();
    return true;
}

std::string modelNames() {
    std::string names;
    for (const auto* m : simhost::allModels()) names += (names.empty() ? "" : ", ") + m->name;
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return failWith(kUsage);
    const std::string cmd = argv[1];
    if (cmd == "models") {
        if (argc != 2) return failWith(kUsage);
        for (const auto* m : simhost::allModels())
            std::printf("%s  %s  %zu inputs, %zu outputs, %d state slots\n", m->name.c_str(),
                        m->libraryFile.c_str(), m->inputs.size(), m->outputs.size(), m->stateSlots);
        return 0;
    }
    if (cmd != "run" && cmd != "scenario") return failWith("unknown command '" + cmd + "'; " + kUsage);
    if (argc < 3) return failWith(kUsage);
    const simhost::ModelInfo* model = simhost::findModel(argv[2]);
    if (!model) return failWith("unknown model '" + std::string(argv[2]) + "' (models: " + modelNames() + ")");
    if (cmd == "scenario") {
        if (argc != 3) return failWith(kUsage);
        std::fputs(model->defaultScenario.c_str(), stdout);
        return 0;
    }

    std::string scenarioPath, csvPath, libPath;
    int snapshot = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) return failWith("option '" + opt + "' needs a value; " + kUsage);
        const std::string val = argv[++i];
        if (opt == "--scenario") scenarioPath = val;
        else if (opt == "--csv") csvPath = val;
        else if (opt == "--lib") libPath = val;
        else if (opt == "--snapshot") {
            char* end = nullptr;
            long f = std::strtol(val.c_str(), &end, 10);
            if (*end != '\0' || f < -2147483648L || f > 2147483647L)
                return failWith("--snapshot needs an integer, not '" + val + "'");
            snapshot = static_cast<int>(f);
        } else return failWith("unknown option '" + opt + "'; " + kUsage);
    }

    std::string text = model->defaultScenario;
    if (!scenarioPath.empty() && !readFile(scenarioPath, text))
        return failWith("cannot read scenario file " + scenarioPath);
    simhost::Scenario scenario;
    std::string error;
    if (!simhost::parseScenario(text, *model, scenario, error))
        return failWith((scenarioPath.empty() ? std::string("default scenario") : scenarioPath) + ": " + error);

    FILE* csv = nullptr;
    if (!csvPath.empty()) {
        csv = std::fopen(csvPath.c_str(), "w");
        if (!csv) return failWith("cannot write CSV file " + csvPath);
    }
    simhost::RunOptions options;
    options.libraryPath = libPath;
    options.csv = csv;
    options.snapshotFlag = snapshot;
    simhost::RunReport report;
    bool ok = simhost::runScenario(*model, scenario, options, report, error);
    if (csv && std::fclose(csv) != 0 && ok) return failWith("error writing CSV file " + csvPath);
    if (!ok) return failWith(error);
    std::fflush(stdout);
    std::fputs(simhost::formatSummary(*model, report).c_str(), stdout);
    if (!csvPath.empty()) std::printf("outputs written to %s\n", csvPath.c_str());
    return 0;
}
