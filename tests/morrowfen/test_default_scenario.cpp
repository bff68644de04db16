// The open-loop Morrowfen scenario (no network), stepped as the runner steps it:
// facts that must hold in its run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <simhost/ChannelRef.h>
#include <simhost/ModelInfo.h>
#include <simhost/Loader.h>
#include <simhost/Scenario.h>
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
        ASSERT_TRUE(simhost::parseScenario(model.openLoopScenario, model, scenario, error)) << error;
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

// Setpoint mode at 0.5 pu; during the dip the low-voltage law holds the
// reactive current near 0.4 pu of rated power over 1.5 |V+|.
TEST_F(DefaultScenario, ReactiveCurrentAndRideThroughThroughTheDip) {
    EXPECT_NEAR(at(1.0, "ReactiveCurrentRefPu"), 0.5, 0.005);
    EXPECT_NEAR(at(1.99, "ReactiveCurrentRefPu"), 0.5, 0.005);
    EXPECT_EQ(at(1.99, "LvrtActive"), 0.0);
    EXPECT_EQ(at(2.1, "LvrtActive"), 1.0);
    EXPECT_EQ(at(2.3, "LvrtActive"), 0.0);
    for (double t = 0.0001; t < 3.0; t += 0.0005) EXPECT_EQ(at(t, "HvrtActive"), 0.0) << t;
    const double ipk = std::sqrt(2.0) * 30e6 / (std::sqrt(3.0) * 35000.0);
    EXPECT_NEAR(at(1.99, "ReactiveCurrentRef"), 0.5 * ipk, 0.005 * ipk);
    EXPECT_NEAR(at(2.1, "ReactiveCurrentRef"), at(2.1, "RideThroughCurrentRefPu") * ipk, 0.02 * ipk);
    EXPECT_GT(at(2.1, "ReactiveCurrentRef"), 0.7 * ipk);
    EXPECT_NEAR(at(2.5, "ReactiveCurrentRef"), 0.5 * ipk, 0.005 * ipk);
}

// The instantaneous references form a balanced set of the reactive current's
// amplitude; the modulation references stay within their +-5.6 reach.
TEST_F(DefaultScenario, CurrentAndModulationReferences) {
    double peak[3] = {0.0, 0.0, 0.0};
    for (double t = 1.98; t < 2.0; t += 0.00005)
        for (int ph = 0; ph < 3; ++ph) {
            const char* names[3] = {"CurrentRefA", "CurrentRefB", "CurrentRefC"};
            peak[ph] = std::max(peak[ph], std::fabs(at(t, names[ph])));
            EXPECT_NEAR(at(t, "CurrentRefA") + at(t, "CurrentRefB") + at(t, "CurrentRefC"), 0.0, 1e-9);
        }
    for (double p : peak) EXPECT_NEAR(p, at(1.99, "ReactiveCurrentRef"), 0.01 * p);
    for (const auto& row : run_->rows)
        for (const char* name : {"ModulationRefA", "ModulationRefB", "ModulationRefC"})
            ASSERT_LE(std::fabs(row[static_cast<size_t>(out(name))]), 5.6);
    EXPECT_NEAR(at(1.0, "MeanCellVoltageA"), 1.0, 1e-9);
}

}  // namespace
