// The rotor-side measurement seen through the exported entry points: host
// channels reach the controller's rotor currents and encoder position, per
// instance, once the first Task2 has run.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "TestSupport.h"

namespace {

// State-buffer slots of the rotor-side measurements.
constexpr int kSlotGscIa = 455;
constexpr int kSlotGscIb = 456;
constexpr int kSlotGscIc = 457;
constexpr int kSlotGscVdcCompRcp = 454;
constexpr int kSlotEncoderPosn = 1206;

// Host inputs: DC-link voltage, rotor currents a and b, encoder angle.
constexpr int kInVdc = 6;
constexpr int kInRotorIa = 13;
constexpr int kInRotorIb = 14;
constexpr int kInEncoderAngle = 16;

struct Converter {
    std::unique_ptr<simhost::Instance> inst;
    double ia, ib, angle, vdc;
};

TEST(MeasurementHost, RotorMeasurementsFollowEachInstancesHostChannels) {
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    const simhost::ModelInfo& info = *simhost::findModel("quellmark");
    Converter conv[2] = {{nullptr, 120.0, -40.0, 7.0, 1100.0}, {nullptr, -75.5, 30.25, 2.0, 1050.0}};
    for (Converter& c : conv) {
        c.inst = std::make_unique<simhost::Instance>(*lib, info);
        ASSERT_EQ(c.inst->init(), 0);
        c.inst->inputs[kInVdc] = c.vdc;
        c.inst->inputs[kInRotorIa] = c.ia;
        c.inst->inputs[kInRotorIb] = c.ib;
        c.inst->inputs[kInEncoderAngle] = c.angle;
    }

    // Rotor-side Task1 runs at host steps 2, 7, 12, ...; the first Task2 at 17.
    for (int k = 1; k <= 40; ++k) {
        for (Converter& c : conv) {
            ASSERT_EQ(c.inst->step(k * simhost::kHostStep), 0);
            if (k == 12) {
                // No measurement before the first Task2, but the DC-link scale is set.
                EXPECT_EQ(c.inst->stateSlot(kSlotGscIa), 0.0);
                EXPECT_EQ(c.inst->stateSlot(kSlotGscVdcCompRcp),
                          static_cast<double>(static_cast<float>(1.73205080757 / c.vdc)));
            }
        }
    }
    for (Converter& c : conv) {
        const float ia = static_cast<float>(c.ia), ib = static_cast<float>(c.ib);
        EXPECT_EQ(c.inst->stateSlot(kSlotGscIa), static_cast<double>(ia));
        EXPECT_EQ(c.inst->stateSlot(kSlotGscIb), static_cast<double>(ib));
        EXPECT_EQ(c.inst->stateSlot(kSlotGscIc), static_cast<double>(-static_cast<float>(c.ia + c.ib)));
        const double posn = c.inst->stateSlot(kSlotEncoderPosn);
        EXPECT_GE(posn, 0.0);
        EXPECT_NEAR(std::remainder(posn - c.angle, 6.28318530718), 0.0, 1e-5);
    }
}

}  // namespace
