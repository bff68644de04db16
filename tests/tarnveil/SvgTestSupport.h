// Fixture of the Tarnveil block tests: a controller state made from the
// default per-unit parameters, host arrays of the right sizes and a balanced grid.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HostTestSupport.h"
#include <simhost/ModelInfo.h>
#include "SvgControl.h"

namespace svgtest {

constexpr double kPhasePeak = 0.81649658;  // phase peak of a 1.0 pu rms line voltage

inline std::vector<double> defaultParams() { return simhost::tarnveilModel().params; }

// A controller state with host arrays, stepped directly (no entry points).
class Controller {
public:
    explicit Controller(std::vector<double> par = defaultParams()) : par_(std::move(par)) {
        EXPECT_EQ(SvgControlCreate(&s, par_.data()), 0);
    }
    ~Controller() { delete s; }  // released without the termination text
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    int step() { return SvgControlStep(s, in.data(), out.data(), buffer); }
    double slot0() const {
        double v;
        std::memcpy(&v, buffer, sizeof v);
        return v;
    }
    void setSlot0(double v) { std::memcpy(buffer, &v, sizeof v); }

    // Balanced phase voltages of `amplitude` (phase peak) at both measuring
    // points at time t (s), frequency f (Hz).
    void setGrid(double t, double amplitude = kPhasePeak, double f = 50.0) {
        const double w = 2.0 * kPi * f * t;
        for (int k = 0; k < 3; ++k) {
            const double v = amplitude * std::sin(w - 2.0 * kPi / 3.0 * k);
            in[12 + k] = v;
            in[15 + k] = v;
        }
    }
    // Steps n host steps on a balanced grid, time advancing 50 us per step.
    void run(int n, double amplitude = kPhasePeak, double f = 50.0) {
        for (int i = 0; i < n; ++i) {
            time += 5e-5;
            setGrid(time, amplitude, f);
            step();
        }
    }

    SvgControlState* s = nullptr;
    std::vector<double> in = std::vector<double>(kSvgInputCount, 0.0);
    std::vector<double> out = std::vector<double>(kSvgOutputCount, 0.0);
    alignas(8) char buffer[104] = {};
    double time = 0.0;

private:
    std::vector<double> par_;
};

}  // namespace svgtest
