// Every model's default study on its network, cut short, against a digest of
// its outputs and probes recorded before the host's closed loop was made
// faster: a speed change must leave every value bit for bit as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include "TestSupport.h"

namespace {

// FNV-1a over the bytes of the values.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(const std::vector<double>& v) {
        for (double x : v) {
            unsigned char b[sizeof x];
            std::memcpy(b, &x, sizeof x);
            for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
        }
    }
};

TEST(RecordedRuns, DefaultStudiesGiveTheRecordedOutputsAndProbes) {
    struct Case {
        const char* model;
        double duration;  // s
        uint64_t digest;
    };
    const Case cases[] = {
        {"quellmark", 1.0, 0xf2cdd8480c5e1877ull},
        {"tarnveil", 0.7, 0x1e3c56d4896cad52ull},
        {"morrowfen", 0.7, 0xc05c6d17a7e39b6bull},
    };
    for (const Case& c : cases) {
        const simhost::ModelInfo& model = *simhost::findModel(c.model);
        simhost::Scenario scenario;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(model.defaultScenario, model, scenario, error)) << error;
        scenario.duration = c.duration;
        Digest d;
        simhost::RunOptions options;
        options.libraryPath = testsupport::libraryPath(model.libraryFile);
        options.observers.push_back([&](const simhost::StepView& v) {
            d.add(v.outputs);
            if (!v.probes.empty()) d.add(v.probes);
        });
        simhost::RunReport report;
        bool ok;
        {
            testsupport::StdoutCapture quiet;  // the libraries' console texts
            ok = simhost::runScenario(model, scenario, options, report, error);
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(d.h, c.digest) << c.model << std::hex << " digest 0x" << d.h;
    }
}

}  // namespace
