// The operating sequences seen by a simulator host: the default start-up
// scenario (healthy 1140 V grid, 1700 V DC link, start from t = 0) with the
// filtered stator voltages equal to the breaker voltages, stepped through the
// loader for three simulated seconds.
//
// With the line-side and rotor-side control functions not yet measuring
// anything, the grid-present test of the line-side idle state (the measured grid
// voltage peak above P[71]) never holds: the line side stays idle, so the main
// sequence waits in its grid-starting state with the line-side command given,
// the breaker is never commanded and the generator side is never requested.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Scenario.h"
#include "TestSupport.h"

namespace {

// Output channels.
constexpr int kSeqStatus = 8;
constexpr int kLscSeqStatus = 9;
constexpr int kGscSeqStatus = 10;
constexpr int kSyncStatus = 11;
constexpr int kCbRunCmd = 12;
constexpr int kFaultNumber = 13;
constexpr int kMainContactorOnCmd = 19;

struct Sample {
    long step;
    double seq, lsc, gsc, sync, cbRunCmd, fault, mainContactor;
};

// The first step from which `value(sample)` equals v, or 0 when it never does.
template <class F>
long firstStep(const std::vector<Sample>& run, F value, double v) {
    for (const Sample& s : run)
        if (value(s) == v) return s.step;
    return 0;
}

// True when `value(sample)` equals v at every step from `from` to `to`.
template <class F>
bool holdsBetween(const std::vector<Sample>& run, long from, long to, F value, double v) {
    for (const Sample& s : run)
        if (s.step >= from && s.step <= to && value(s) != v) return false;
    return true;
}

// True when `value(sample)` equals v at every step from `from` on.
template <class F>
bool holdsFrom(const std::vector<Sample>& run, long from, F value, double v) {
    return holdsBetween(run, from, run.empty() ? 0 : run.back().step, value, v);
}

class SequencesHost : public ::testing::Test {
protected:
    void SetUp() override {
        const simhost::ModelInfo& model = *simhost::findModel("quellmark");
        const std::string text = model.defaultScenario +
                                 "StatorABFilt = sine 1612.1836 50 30\n"
                                 "StatorBCFilt = sine 1612.1836 50 -90\n";
        simhost::Scenario scenario;
        std::string error;
        ASSERT_TRUE(simhost::parseScenario(text, model, scenario, error)) << error;
        lib = testsupport::openModel("quellmark");
        ASSERT_TRUE(lib);
        inst = std::make_unique<simhost::Instance>(*lib, model);
        ASSERT_EQ(inst->init(), 0);
        const long steps = scenario.steps();
        for (long k = 1; k <= steps; ++k) {
            const double t = k * simhost::kHostStep;
            scenario.fillInputs(t, inst->inputs.data());
            ASSERT_EQ(inst->step(t), 0);
            const std::vector<double>& o = inst->outputs;
            run.push_back({k, o[kSeqStatus], o[kLscSeqStatus], o[kGscSeqStatus], o[kSyncStatus], o[kCbRunCmd],
                           o[kFaultNumber], o[kMainContactorOnCmd]});
        }
    }

    std::unique_ptr<simhost::Library> lib;
    std::unique_ptr<simhost::Instance> inst;
    std::vector<Sample> run;
};

auto seq = [](const Sample& s) { return s.seq; };
auto lsc = [](const Sample& s) { return s.lsc; };
auto gsc = [](const Sample& s) { return s.gsc; };
auto sync = [](const Sample& s) { return s.sync; };
auto cbRunCmd = [](const Sample& s) { return s.cbRunCmd; };
auto fault = [](const Sample& s) { return s.fault; };
auto mainContactor = [](const Sample& s) { return s.mainContactor; };

TEST_F(SequencesHost, StateMachinesLeaveTheirNotInitialisedStateAtTheFirstTask2) {
    ASSERT_EQ(run.size(), 60000u);
    for (const Sample& s : run) {
        if (s.step >= 17) break;
        EXPECT_EQ(s.seq, -1.0) << s.step;
        EXPECT_EQ(s.lsc, -1.0) << s.step;
        EXPECT_EQ(s.gsc, -1.0) << s.step;
        EXPECT_EQ(s.sync, 0.0) << s.step;
    }
    EXPECT_EQ(firstStep(run, seq, 0.0), 17);
    EXPECT_EQ(firstStep(run, lsc, 0.0), 17);
    EXPECT_EQ(firstStep(run, gsc, 0.0), 17);
    // Simulation mode: conditioning ends in the second Task2.
    EXPECT_EQ(firstStep(run, seq, 1.0), 37);
}

TEST_F(SequencesHost, RunRequestStartsTheLineSideCommandWhichWaitsForTheGridPresentTest) {
    // The harness raises the run request at step 2000; its switchgear tick at
    // step 2012 closes the breaker feedback and clears the external faults; the
    // Task2 at step 2017 sees the external fault summary clear and the one at
    // step 2037 finds the converter ready and starts the line side.
    EXPECT_EQ(firstStep(run, seq, 2.0), 2037);
    EXPECT_TRUE(holdsFrom(run, 2037, seq, 2.0));

    // The line side never leaves idle, so nothing is switched.
    EXPECT_TRUE(holdsFrom(run, 17, lsc, 0.0));
    EXPECT_TRUE(holdsFrom(run, 1, cbRunCmd, 0.0));
    EXPECT_TRUE(holdsFrom(run, 1, mainContactor, 0.0));
    EXPECT_EQ(inst->outputs[7], 0.0);  // line-side PWM

    // The generator side is requested only once the line side runs.
    EXPECT_TRUE(holdsFrom(run, 17, gsc, 0.0));
    EXPECT_TRUE(holdsFrom(run, 1, sync, 0.0));
    EXPECT_EQ(inst->outputs[3], 0.0);  // rotor-side PWM
}

TEST_F(SequencesHost, StartUpFaultsAreClearedWhenTheExternalFaultSummaryClears) {
    // The harness's preparation command is present at the first Task2, so the
    // line-side sequence reports a run command before it was initialised (17).
    EXPECT_EQ(firstStep(run, fault, 17.0), 17);
    EXPECT_TRUE(holdsBetween(run, 17, 2016, fault, 17.0));
    // In simulation the fault table is reset in the first Task2 with the external
    // faults gone; nothing is raised afterwards.
    EXPECT_EQ(firstStep(run, fault, 2.0), 2017);
    EXPECT_TRUE(holdsFrom(run, 2017, fault, 2.0));
}

}  // namespace
