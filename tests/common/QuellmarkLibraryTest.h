// Quellmark's shared library opened through simhost's loader, instances created
// as a simulator host creates them, and the open-loop scenario with some of its
// channels given other sources.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <simhost/Loader.h>
#include <simhost/ModelInfo.h>
#include <simhost/Scenario.h>
#include "TestSupport.h"

class QuellmarkLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        lib = testsupport::openModel("quellmark");
        ASSERT_TRUE(lib);
        model = simhost::findModel("quellmark");
    }

    std::unique_ptr<simhost::Instance> create() {
        auto q = std::make_unique<simhost::Instance>(*lib, *model);
        EXPECT_EQ(q->init(0.0, 0), 0);
        return q;
    }

    // A weaker grid with the start command and the ride-through disable
    // toggling: the second operating point of the instance and recorded-run tests.
    static constexpr const char* kWeakGridLines =
        "CircBkrVoltAB = sine 1400 50 10\nCircBkrVoltBC = sine 1400 50 -110\n"
        "VoltDCbus = ramp 0 0.1 0 1800\nStart = step 0.05 0 1\n"
        "DisEnableFRT_Function = step 0.02 1 0\nTorqueCommand = const -0.3\n";

    // The open-loop scenario with the channels that the lines of `extra` set
    // taken from `extra` (a scenario sets each channel once).
    simhost::Scenario openLoopWith(const std::string& extra) const {
        std::vector<std::string> replaced;
        std::istringstream in(extra);
        for (std::string line; std::getline(in, line);) replaced.push_back(line.substr(0, line.find(' ')) + " ");
        std::string text;
        std::istringstream base(model->openLoopScenario);
        for (std::string line; std::getline(base, line);)
            if (std::none_of(replaced.begin(), replaced.end(),
                             [&](const std::string& r) { return line.rfind(r, 0) == 0; }))
                text += line + "\n";
        simhost::Scenario s;
        std::string error;
        EXPECT_TRUE(simhost::parseScenario(text + extra, *model, s, error)) << error;
        return s;
    }

    std::unique_ptr<simhost::Library> lib;
    const simhost::ModelInfo* model = nullptr;
};
