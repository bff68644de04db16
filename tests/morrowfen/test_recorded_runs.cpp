// Long runs of the model through the host entry points, each compared bit for
// bit with the run recorded before the step was last reworked for speed: a
// hash of every output bit of every step, and of the state buffer, which steps
// without a snapshot (all of these) must leave as it was. A change of any
// block's arithmetic, however small, changes the hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <simhost/Loader.h>
#include "MorrowfenChannels.h"
#include "TestSupport.h"

namespace {

constexpr int kInputs = 90, kOutputs = 36, kSlots = 36;
constexpr double kTwoPi = 6.283185307179586;

struct RunCase {
    const char* name;
    double seconds;
    double mode;           // ReactiveControlMode
    double law;            // RideThroughMode
    double frequency;      // Hz
    double dipStart, dipLength, dipDepthA, dipDepthBC;  // voltage factors during the event
    double converterCurrent;  // A peak of the simulated converter currents
    double noise;          // relative noise on the measured voltages and currents
    bool randomInputs;     // every input drawn afresh each step, special values included
    uint64_t expectedHash;
};

// The recorded runs: default operation with a balanced dip, every reactive
// mode and ride-through law, an unbalanced dip, a swell, off-nominal
// frequencies, measurement noise, and inputs drawn at random.
constexpr RunCase kCases[] = {
    {"SetpointModeBalancedDipLaw1", 4.0, 0, 1, 50.0, 2.0, 0.15, 0.5, 0.5, 0.0, 0.0, false, 0xe6c3af27cfa177c3ULL},
    {"DroopModeUnbalancedDipLaw2", 4.0, 1, 2, 50.0, 1.5, 0.3, 0.3, 1.0, 300.0, 0.002, false, 0xad6ca83d2e65beaeULL},
    {"CompensationModeSwellLaw3", 3.0, 2, 3, 50.8, 1.0, 0.4, 1.25, 1.2, 150.0, 0.0, false, 0x14d37f0c0071043fULL},
    {"PowerFactorModeUnbalancedDipLaw4", 3.0, 3, 4, 48.2, 1.2, 0.5, 0.6, 0.85, 500.0, 0.01, false, 0xdc410f331f2b7c1bULL},
    {"SwellLaw2HighVoltageBranch", 3.0, 0, 2, 49.9, 1.0, 0.6, 1.3, 1.3, 200.0, 0.001, false, 0xf7fc761cfe1bcf2bULL},
    {"RandomInputs", 1.0, 0, 0, 50.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, true, 0x795bc7724b4ba1bcULL},
};

// Deterministic generator of the noise and random inputs.
struct Lcg {
    uint64_t s = 0x9e3779b97f4a7c15ULL;
    uint64_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s ^ (s >> 29);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
};

double randomInput(Lcg& g) {
    static const double kSpecial[] = {0.0, -0.0, 1.0, -1.0, 2.0, 3.0, 4.0,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::denorm_min(), 1e300, -1e300};
    const uint64_t r = g.next();
    if (r % 97 == 0) return kSpecial[(r >> 8) % (sizeof kSpecial / sizeof kSpecial[0])];
    const double scale = std::ldexp(1.0, static_cast<int>((r >> 16) % 40) - 10);  // 2^-10 .. 2^29
    return (g.uniform() * 2.0 - 1.0) * scale;
}

// The host inputs of a case at time t: a 35 kV grid with the event of the case.
void fillInputs(const RunCase& c, double t, Lcg& g, double* U) {
    if (c.randomInputs) {
        for (int i = 0; i < kInputs; ++i) U[i] = randomInput(g);
        return;
    }
    const bool event = t >= c.dipStart && t < c.dipStart + c.dipLength;
    const double factor[3] = {event ? c.dipDepthA : 1.0, event ? c.dipDepthBC : 1.0,
                              event ? c.dipDepthBC : 1.0};
    auto noisy = [&](double v) { return c.noise == 0.0 ? v : v * (1.0 + c.noise * (g.uniform() - 0.5)); };
    const double w = kTwoPi * c.frequency * t;
    for (int ph = 0; ph < 3; ++ph) {
        const double shift = -kTwoPi / 3.0 * ph;
        U[MfIn::SvgCurrentA + ph] = noisy(c.converterCurrent * std::sin(w + shift + kTwoPi / 4.0));
        U[MfIn::LineVoltageAB + ph] = noisy(49497.4747 * factor[ph] * std::sin(w + shift + kTwoPi / 12.0));
        U[MfIn::GridVoltageA + ph] = noisy(28577.8939 * factor[ph] * std::sin(w + shift));
        U[MfIn::GridCurrentA + ph] = noisy(349.9 * std::sin(w + shift + kTwoPi / 4.0));
        U[MfIn::ClusterDcVoltageC + ph] = 31980.0 * (1.0 + 0.01 * ph * std::sin(2.0 * w));
    }
    U[MfIn::ReactiveControlMode] = c.mode;
    U[MfIn::RunCommand] = 1.0;     // run
    U[MfIn::ReactivePowerSetpoint] = 0.5;     // reactive power setpoint, pu
    U[MfIn::VoltageSetpoint] = 1.0;     // voltage setpoint, pu
    U[MfIn::ProtectionBypass] = 0.0;     // protection active
    U[MfIn::CurrentLoopGain] = 0.1;     // current loop gain
    U[MfIn::RatedReactivePower] = 30e6;    // rated reactive power, var
    U[MfIn::RatedLineVoltage] = 35000;   // rated line voltage, V
    U[MfIn::LvrtReactivePower] = 0.4;
    U[MfIn::HvrtReactivePower] = -0.4;
    U[MfIn::ProtectionTimerEnable] = 1.0;     // protection timers on
    U[MfIn::RideThroughMode] = c.law;
    U[MfIn::ReactiveCurrentMax] = 1.2;
    U[MfIn::ReactiveCurrentMin] = -1.2;
    U[MfIn::OverFrequencyTripLevel] = 52.0;
    U[MfIn::UnderFrequencyTripLevel] = 47.5;
    U[MfIn::OverVoltageTripLevel] = 45500;
    U[MfIn::UnderVoltageTripLevel] = 7000;
    U[MfIn::HvrtEnable] = t >= 0.1 ? 1.0 : 0.0;  // HVRT enable
    U[MfIn::HvrtEntryLevel] = 1.1;
    U[MfIn::HvrtExitLevel] = 1.08;
    U[MfIn::LvrtEnable] = t >= 0.1 ? 1.0 : 0.0;  // LVRT enable
    U[MfIn::LvrtEntryLevel] = 0.9;
    U[MfIn::LvrtExitLevel] = 0.92;
    // Four ride-through coefficient sets: gain, hold factor, offset, level, max, min.
    const double sets[4][6] = {{1.5, 1.0, 0.0, 0.9, 1.1, -1.1},
                               {2.0, 0.5, 0.1, 0.9, 1.0, -1.0},
                               {1.5, 1.0, 0.0, 1.1, 1.1, -1.1},
                               {2.0, 0.5, -0.1, 1.1, 1.0, -1.0}};
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 6; ++k) U[MfIn::LvrtBalancedGain + 6 * s + k] = sets[s][k];
    U[MfIn::NegativeQCorrection] = 0.0;
    U[MfIn::PositiveQCorrection] = 0.0;
    U[MfIn::ReactivePowerBias] = 0.0;
    U[MfIn::NegativeSequenceGain] = 1.0;
    U[MfIn::ResonantGain] = 1.0;
    U[MfIn::FilterInductance] = 0.02;
    U[MfIn::LineVoltageFilterCutoff] = 1000.0;
    const double filters[8] = {0.1, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0};
    for (int k = 0; k < 8; ++k) U[MfIn::FeedForwardFilter1B0 + k] = filters[k];
    U[MfIn::FeedForwardGain] = 1.0;
    U[MfIn::DqVoltageFilterCutoff] = 100.0;
    U[MfIn::PllProportionalGain] = 9.0;
    U[MfIn::PllIntegralGain] = 300.0;
    U[MfIn::VoltageDroopGain] = 10.0;
    U[MfIn::TotalDcProportionalGain] = 0.05;
    U[MfIn::TotalDcIntegralGain] = 1.0;
    U[MfIn::BalancingGain] = 1.0;
    U[MfIn::BalancingProportionalGain] = 0.5;
    U[MfIn::BalancingIntegralGain] = 5.0;
    U[MfIn::FeedForwardDqCutoff] = 50.0;
    U[MfIn::FeedForwardDqSelect] = 1.0;
}

void hashBytes(uint64_t& h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
}

// Hashes n doubles bit for bit, except that every NaN counts as one value:
// which of two NaN operands an operation passes on (its sign and payload)
// depends on the operand order the compiler chose, not on the model.
void hashDoubles(uint64_t& h, const double* v, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const double x = std::isnan(v[i]) ? std::numeric_limits<double>::quiet_NaN() : v[i];
        hashBytes(h, &x, sizeof x);
    }
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RecordedRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(RecordedRuns, OutputsAndStateBufferMatchTheRecordingBitForBit) {
    const RunCase& c = GetParam();
    auto lib = testsupport::openModel("morrowfen");
    ASSERT_TRUE(lib);
    simhost::Instance inst(*lib, 1, kInputs, kOutputs, kSlots);
    ASSERT_EQ(inst.init(0.0), 0);
    Lcg g;
    uint64_t h = 0xcbf29ce484222325ULL;
    const long steps = std::lround(c.seconds / simhost::kHostStep);
    for (long k = 1; k <= steps; ++k) {
        const double t = static_cast<double>(k) * simhost::kHostStep;
        fillInputs(c, t, g, inst.inputs.data());
        ASSERT_EQ(inst.step(t), 0);
        hashDoubles(h, inst.outputs.data(), inst.outputs.size());
        double slots[kSlots];
        std::memcpy(slots, inst.state.data(), sizeof slots);
        hashDoubles(h, slots, kSlots);
    }
    EXPECT_EQ(h, c.expectedHash) << c.name << ": run hash 0x" << std::hex << h;
}

INSTANTIATE_TEST_SUITE_P(Morrowfen, RecordedRuns, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
