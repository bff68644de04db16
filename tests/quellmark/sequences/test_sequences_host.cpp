// The operating sequences seen by a simulator host: Quellmark's default
// scenario (healthy 1140 V grid, 1700 V DC link, start from t = 0) stepped
// through the loader for three simulated seconds. The stand-in host has no
// electrical network, so no rotor current flows when the rotor side excites the
// machine: the line side starts and runs, the rotor side starts to synchronise
// and the synchronisation stops on the missing rotor current.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <simhost/Scenario.h>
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
        const std::string text = model.openLoopScenario;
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
auto fault = [](const Sample& s) { return s.fault; };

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

// The step (counted from 1 after Init) at which each state is first seen.
TEST_F(SequencesHost, StartOnAHealthyGridReachesEachStateAtItsStep) {
    struct Case {
        const char* what;
        double (*value)(const Sample&);
        double state;
        long step;
    };
    const Case cases[] = {
        {"line side precharge", +[](const Sample& s) { return s.lsc; }, 1, 177},
        {"line side closing", +[](const Sample& s) { return s.lsc; }, 2, 1697},
        {"breaker command", +[](const Sample& s) { return s.cbRunCmd; }, 1, 1717},
        {"main contactor command", +[](const Sample& s) { return s.mainContactor; }, 1, 1717},
        {"main sequence starts the grid side", +[](const Sample& s) { return s.seq; }, 2, 2037},
        {"line side PLL and DC link", +[](const Sample& s) { return s.lsc; }, 3, 7717},
        {"line side running", +[](const Sample& s) { return s.lsc; }, 5, 9477},
        {"main sequence requests the generator side", +[](const Sample& s) { return s.seq; }, 3, 9497},
        {"main sequence waits for the generator", +[](const Sample& s) { return s.seq; }, 4, 9897},
        {"rotor side synchronising", +[](const Sample& s) { return s.gsc; }, 1, 9917},
        {"synchronisation excites the rotor", +[](const Sample& s) { return s.sync; }, 2, 9937},
        {"synchronisation checks the rotor current", +[](const Sample& s) { return s.sync; }, 3, 29957},
    };
    for (const Case& c : cases) EXPECT_EQ(firstStep(run, c.value, c.state), c.step) << c.what;
    EXPECT_EQ(inst->outputs[7], 1.0);  // line-side PWM on at the end
    // Nothing closes the stator while the synchronisation cannot finish.
    EXPECT_TRUE(holdsFrom(run, 1, [](const Sample& s) { return s.sync < 4 ? 0.0 : 1.0; }, 0.0));
}

TEST_F(SequencesHost, FaultsOfTheStartOnAHostWithoutRotorCircuit) {
    // The harness's preparation command is present at the first Task2, so the
    // line-side sequence reports a run command before it was initialised (17).
    EXPECT_EQ(firstStep(run, fault, 17.0), 17);
    EXPECT_TRUE(holdsBetween(run, 17, 2016, fault, 17.0));
    // In simulation the fault table is reset in the first Task2 with the external
    // faults gone.
    EXPECT_EQ(firstStep(run, fault, 2.0), 2017);
    EXPECT_TRUE(holdsBetween(run, 2017, 30976, fault, 2.0));
    // One excitation time plus the averaging time after excitation began, no
    // rotor current has flowed: the rotor current missing trip.
    EXPECT_EQ(firstStep(run, fault, 127.0), 30977);
}

}  // namespace
