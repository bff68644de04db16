// Whole logs of the first simulated second, compared with the logs recorded
// before the log writer was last reworked: the byte count and a hash of each
// file. One run on a grid with a dip and a start command; one where inputs and
// the unwritten output channel carry random bit patterns and special values
// (NaN, infinities, signed zeros, denormals, huge and tiny values).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "HostTestSupport.h"
#include <simhost/Loader.h>
#include <simhost/files/FileRead.h>
#include "TestSupport.h"

namespace {

constexpr int kParams = 40, kInputs = 49, kOutputs = 20, kSlots = 13;

struct LogCase {
    const char* name;
    bool specialValues;
    size_t inputBytes, outputBytes;
    uint64_t inputHash, outputHash;
};

constexpr LogCase kCases[] = {
    {"GridWithDip", false, 15069994, 6271002, 0x626d50a9dadfb292ULL, 0xcc9d2f65cc5f0fdeULL},
    {"RandomAndSpecialValues", true, 15120763, 4525447, 0xb43b63060905e26fULL, 0xd88e2ab696ab767dULL},
};

// Every "-nan" read as "nan": which of two NaN operands an operation passes
// on (and so the sign printed) depends on the operand order the compiler
// chose, not on the controller. The number text of NaN of either sign has
// its own test (SvgLogFormatTest).
std::string withUnsignedNaN(std::string text) {
    for (size_t at = text.find("-nan"); at != std::string::npos; at = text.find("-nan", at))
        text.erase(at, 1);
    return text;
}

uint64_t fnv1a(const std::string& s) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

struct Lcg {
    uint64_t s = 0x2545f4914f6cdd1dULL;
    uint64_t next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return s ^ (s >> 31);
    }
};

// A special value, a random bit pattern or an ordinary number of any magnitude.
double oddValue(Lcg& g) {
    static const double kSpecial[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-5, -123456.789,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::denorm_min(),
                                      -std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::max(), 9.999999995, 9.9999999949999,
                                      0.000099999999995, 1e300, 1e-300, 12345678.25, 5e-324};
    const uint64_t r = g.next();
    switch (r % 3) {
    case 0:
        return kSpecial[(r >> 8) % (sizeof kSpecial / sizeof kSpecial[0])];
    case 1: {
        double d;
        const uint64_t bits = g.next();
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    default:
        return std::ldexp(static_cast<double>(g.next() >> 11) * 0x1.0p-53 - 0.5,
                          static_cast<int>((r >> 8) % 200) - 100);
    }
}

std::vector<double> hostParameters() {
    std::vector<double> p(kParams, 0.0);
    const std::pair<int, double> set[] = {
        {0, 1.0},   {1, 0.0381481}, {2, 1.0},    {4, 1.0},     {5, 1.0},    {7, 5.0},
        {9, 1.0},   {10, 0.9},      {11, 0.95},  {12, 1.1},    {13, 1.05},  {14, 1.1},
        {15, 1.3},  {16, 0.8},      {17, 0.2},   {18, 1.0},    {19, -1.0},  {20, 0.02},
        {23, 0.5},  {24, 10.0},     {25, 100.0}, {28, 1.0},    {29, -1.0},  {30, 1.2},
        {31, 0.8},  {32, 1000.0},   {33, 999.0}, {34, 163835.0}, {35, 163835.0},
        {36, 107.5}, {37, 107.5},   {38, 10.0},  {39, 10.0}};
    for (auto [k, v] : set) p[static_cast<size_t>(k)] = v;
    return p;
}

// A 1.0 pu grid at both measuring points, a resistive load current, start at
// 0.3 s, reactive-power mode, a dip to 0.5 pu from 0.6 s for 0.2 s.
void gridInputs(double t, double* u) {
    const double w = 2.0 * svgtest::kPi * 50.0 * t;
    const double v = (t >= 0.6 && t < 0.8 ? 0.5 : 1.0) * 0.81649658;
    for (int ph = 0; ph < 3; ++ph) {
        const double s = std::sin(w - 2.0 * svgtest::kPi / 3.0 * ph);
        u[12 + ph] = v * s;
        u[15 + ph] = v * s;
    }
    u[6] = 0.70710678 * std::sin(w);
    u[7] = 0.70710678 * std::sin(w - 2.0 * svgtest::kPi / 3.0);
    u[8] = 0.70710678 * std::sin(w + 2.0 * svgtest::kPi / 3.0);
    u[0] = t >= 0.3 ? 1.0 : 0.0;
    const std::pair<int, double> set[] = {{21, 0.9}, {22, 0.95}, {23, 1.1},   {24, 1.05},
                                          {27, 0.5}, {28, 10.0}, {29, 100.0}, {38, 1.0},
                                          {39, 0.3}, {40, 1.0},  {41, 998.0}, {46, 1.0},
                                          {47, 1.0}, {48, 1.0}};
    for (auto [k, x] : set) u[k] = x;
}

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogRecording : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogRecording, LogsOfTheFirstSecondMatchTheRecording) {
    const LogCase& c = GetParam();
    svgtest::TempWorkDir dir;
    {
        auto lib = testsupport::openModel("tarnveil");
        ASSERT_TRUE(lib);
        simhost::Instance inst(*lib, kParams, kInputs, kOutputs, kSlots);
        inst.params = hostParameters();
        Lcg g;
        gridInputs(0.0, inst.inputs.data());
        ASSERT_EQ(inst.init(0.0), 0);
        for (long k = 1; k <= 21000; ++k) {  // 1.05 s
            const double t = static_cast<double>(k) * simhost::kHostStep;
            gridInputs(t, inst.inputs.data());
            if (c.specialValues) {
                for (int n = 0; n < 6; ++n) inst.inputs[g.next() % kInputs] = oddValue(g);
                inst.outputs[10] = oddValue(g);  // the channel the library never writes
            }
            inst.step(t);
        }
        ASSERT_EQ(inst.terminate(), 0);
    }
    const std::string in = withUnsignedNaN(svgtest::readFile("TarnveilDLLinput.txt"));
    const std::string out = withUnsignedNaN(svgtest::readFile("TarnveilDLLoutput.txt"));
    EXPECT_EQ(in.size(), c.inputBytes);
    EXPECT_EQ(out.size(), c.outputBytes);
    EXPECT_EQ(fnv1a(in), c.inputHash) << std::hex << "0x" << fnv1a(in);
    EXPECT_EQ(fnv1a(out), c.outputHash) << std::hex << "0x" << fnv1a(out);
}

INSTANTIATE_TEST_SUITE_P(Tarnveil, LogRecording, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
