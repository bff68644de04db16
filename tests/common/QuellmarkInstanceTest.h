// A Quellmark instance created through the exported entry points of the static
// library, for unit tests that need the whole simulation start-up behind them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/VelmoraITF.h"

class QuellmarkInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        params = {50.0};
        in.assign(29, 0.0);
        out.assign(32, 0.0);
        state.assign(3423 * 8, 0);
        steps = 0;
        ASSERT_EQ(InitQuellmarkDLL(&handle, 0, 29, 32, params.data(), in.data(), out.data(), 0, state.data(),
                                   0.0, 0.0),
                  0);
    }
    void TearDown() override {
        TerminateQuellmarkDLL(handle);
        handle = nullptr;
    }
    // A fresh instance for the next case of a table.
    void restart() {
        TearDown();
        SetUp();
    }
    // One host step at time steps x 5e-5 s.
    void step() {
        ++steps;
        ASSERT_EQ(StepQuellmarkDLL(handle, 0, in.data(), out.data(), 0, state.data(), steps * 5e-5), 0);
    }

    ModelHandle* handle = nullptr;
    std::vector<double> params, in, out;
    std::vector<char> state;
    long steps = 0;
};
