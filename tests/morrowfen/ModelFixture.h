// A freshly initialised model object on the heap (it is about 150 KB) and
// functions that feed it grid voltages.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Morrowfen.h"
#include "MorrowfenChannels.h"

namespace morrowfentest {

constexpr double kH = 5e-5;               // model step, s
constexpr double kOmega = 314.1592653589793;  // 50 Hz, rad/s
constexpr double kTwoPi = 6.283185307179586;

inline std::unique_ptr<MorrowfenModelClass> newModel() {
    auto m = std::make_unique<MorrowfenModelClass>();
    m->initialize();
    return m;
}

// Balanced 50 Hz voltages at time t: phase peak `v` on the metering-point
// phase voltages (GridVoltageA..C) and the matching line voltages on the
// converter terminals (LineVoltageAB..CA, ab leading phase a by 30 degrees).
inline void setBalancedGrid(MorrowfenModelClass& m, double v, double t) {
    const double a = 2.0 * M_PI / 3.0;
    const double vll = v * std::sqrt(3.0);
    for (int i = 0; i < 3; ++i) {
        m.U[MfIn::GridVoltageA + i] = v * std::sin(kOmega * t - i * a);
        m.U[MfIn::LineVoltageAB + i] = vll * std::sin(kOmega * t - i * a + M_PI / 6.0);
    }
}

class ModelTest : public ::testing::Test {
protected:
    std::unique_ptr<MorrowfenModelClass> m = newModel();
    void steps(int n) {
        for (int i = 0; i < n; ++i) m->step();
    }
};

}  // namespace morrowfentest
