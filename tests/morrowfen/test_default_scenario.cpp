// The default Morrowfen scenario, run as `simhost run morrowfen` runs it:
// facts that must hold in its run.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelInfo.h"
#include "Loader.h"
#include "Scenario.h"
#include "TestSupport.h"

namespace {

struct ScenarioRun {
    std::vector<std::vector<double>> rows;  // outputs of every step
};

class DefaultScenario : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const simhost::ModelInfo& model = *simhost::findModel("morrowfen");
        simhost::Scenario scenario;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(model.defaultScenario, model, scenario, error)) << error;
        // Step through the loader the same way the runner does, keeping every row.
        std::string path = testsupport::libraryPath(model.libraryFile);
        auto lib = simhost::Library::open(path, model.exportName, error);
        ASSERT_TRUE(lib) << error;
        simhost::Instance inst(*lib, model);
        ASSERT_EQ(inst.init(), 0);
        run_ = new ScenarioRun;
        for (long k = 1; k <= scenario.steps(); ++k) {
            const double t = k * simhost::kHostStep;
            scenario.fillInputs(t, inst.inputs.data());
            ASSERT_EQ(inst.step(t), 0);
            run_->rows.push_back(inst.outputs);
        }
    }
    static void TearDownTestSuite() {
        delete run_;
        run_ = nullptr;
    }
    static int out(const char* name) {
        return simhost::channelIndex(simhost::findModel("morrowfen")->outputs, name);
    }
    static double at(double t, const char* name) {
        return run_->rows[static_cast<size_t>(std::lround(t / simhost::kHostStep)) - 1]
                         [static_cast<size_t>(out(name))];
    }
    static ScenarioRun* run_;
};

ScenarioRun* DefaultScenario::run_ = nullptr;

TEST_F(DefaultScenario, LocksToTheGridAndMayRun) {
    // Start-up flags clear within 50 ms; the PLL holds 50 Hz and 1 pu after it.
    for (double t : {0.1, 1.0, 1.99, 2.5, 3.0}) {
        EXPECT_EQ(at(t, "FaultWord"), 0.0) << t;
        EXPECT_EQ(at(t, "RunPermission"), 1.0) << t;
        EXPECT_NEAR(at(t, "FrequencyPu"), 1.0, 0.005) << t;
    }
    EXPECT_EQ(at(0.0001, "RunPermission"), 0.0);
    EXPECT_NE(at(0.0001, "FaultWord"), 0.0);
    EXPECT_NEAR(at(1.99, "PositiveSequenceVoltagePu"), 1.0, 0.001);
    EXPECT_NEAR(at(1.99, "GridVoltageRmsKv"), 35.0, 0.01);
    EXPECT_NEAR(at(3.0, "PositiveSequenceVoltagePu"), 1.0, 0.001);
}

TEST_F(DefaultScenario, DipTo50PercentAtTwoSeconds) {
    EXPECT_NEAR(at(2.1, "PositiveSequenceVoltagePu"), 0.5, 0.03);
    EXPECT_NEAR(at(2.1, "GridVoltageRmsKv"), 17.5, 0.01);
    EXPECT_EQ(at(2.1, "RunPermission"), 1.0);  // no immediate trip, too short for a timed one
}

}  // namespace
