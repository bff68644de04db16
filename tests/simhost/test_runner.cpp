// The run loop and its observers: the CSV writes numbers exactly as printf's
// "%.17g" does, a network quantity that stops being finite stops the run at
// that step, and NaN or infinite model outputs are counted without stopping it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <simhost/CsvRecorder.h>
#include <simhost/files/OutputFile.h>
#include <simhost/report/ReportJson.h>
#include <simhost/Runner.h>
#include <simhost/Scenario.h>
#include <simhost/measure/SummaryCollector.h>
#include <simhost/report/Summary.h>
#include "Scratch.h"
#include "TestSupport.h"

namespace {

double fromBits(uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

std::string printfG17(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// An output file in the test's scratch folder, and what it holds once put in place.
std::unique_ptr<simhost::OutputFile> scratchOutput(const std::string& name) {
    std::string error;
    auto f = simhost::OutputFile::open("--csv", testsupport::scratchFile(name), error);
    EXPECT_TRUE(f) << error;
    return f;
}

std::string contents(simhost::OutputFile& f) {
    std::string error;
    EXPECT_TRUE(f.commit(error)) << error;
    return testsupport::readWholeFile(f.path());
}

const simhost::Scenario kNoScenario{};

// Values whose text printf writes in every form: NaN of both signs, the
// infinities, both zeros, subnormals, the extremes, numbers at the switch
// between fixed and exponent notation, values that round up to a new digit,
// and random bit patterns over the whole range.
std::vector<double> printfCases() {
    using L = std::numeric_limits<double>;
    std::vector<double> v = {L::quiet_NaN(), -L::quiet_NaN(), L::infinity(), -L::infinity(), 0.0, -0.0,
                             L::denorm_min(), -L::denorm_min(), 2 * L::denorm_min(), L::min() / 3, L::min(),
                             std::nextafter(L::min(), 0.0), L::max(), -L::max(), L::epsilon(), 1.0, -1.0, 0.1,
                             1e-5, 1e-4, 9.9999999999999995e-5, 0.0001, 1e16, 1e17, 99999999999999984.0,
                             1e17 - 16, 123456789012345678.0, 5e-324, 1.7976931348623157e308, 1700.1,
                             double(float(1700.1)), 0.3, 2.0 / 3, 1e300, 1e-300, 50e-6};
    for (long k = 1; k <= 20000; k += 7) v.push_back(static_cast<double>(k) * 5e-5);  // step times
    std::mt19937_64 rng(20261219);
    for (int i = 0; i < 100000; ++i) v.push_back(fromBits(rng()));
    return v;
}

// The rows of a CSV recorder over `rows` steps of `values` as model outputs.
TEST(CsvRecorder, WritesEveryNumberAsPrintfsPercent17g) {
    const std::vector<double> values = printfCases();
    constexpr size_t kColumns = 5;
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    simhost::Instance inst(*lib, 1, 1, static_cast<int>(kColumns), 1);
    std::vector<simhost::ChannelRef> columns;
    for (size_t i = 0; i < kColumns; ++i)
        columns.push_back({simhost::ChannelRef::Source::Output, static_cast<int>(i), "c" + std::to_string(i), ""});
    auto f = scratchOutput("printf.csv");
    ASSERT_TRUE(f);
    simhost::CsvRecorder csv(*f, columns, 1);
    std::string error, expect = "time,c0,c1,c2,c3,c4\n";
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    ASSERT_TRUE(csv.begin({model, kNoScenario, inst, nullptr, 1, 1}, error)) << error;
    const std::vector<double> noProbes;
    long step = 0;
    // Each value in every column, then held for a row, then with its sign
    // flipped (-0 after 0, -NaN after NaN: the same value to ==, other text).
    auto row = [&](double t) {
        ++step;
        const simhost::StepView v{step, t, inst.inputs, inst.outputs, noProbes, inst, nullptr};
        ASSERT_TRUE(csv.observe(v, error)) << error;
        expect += printfG17(t);
        for (double x : inst.outputs) expect += "," + printfG17(x);
        expect += "\n";
    };
    for (size_t i = 0; i + kColumns <= values.size(); i += kColumns) {
        for (size_t c = 0; c < kColumns; ++c) inst.outputs[c] = values[i + c];
        row(values[i]);
        row(values[i + 1]);
        for (double& x : inst.outputs) x = -x;
        row(-values[i]);
    }
    EXPECT_TRUE(contents(*f) == expect) << "the CSV differs from printf's text";
}

TEST(CsvRecorder, KeepsEveryNthStep) {
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    simhost::Instance inst(*lib, 1, 1, 1, 1);
    const std::vector<double> noProbes;
    auto f = scratchOutput("every.csv");
    ASSERT_TRUE(f);
    simhost::CsvRecorder csv(*f, {{simhost::ChannelRef::Source::Output, 0, "x", ""}}, 3);
    std::string error;
    ASSERT_TRUE(csv.begin({*simhost::findModel("quellmark"), kNoScenario, inst, nullptr, 1, 10}, error));
    for (long k = 1; k <= 10; ++k) {
        inst.outputs[0] = static_cast<double>(k);
        ASSERT_TRUE(csv.observe({k, 0.5 * static_cast<double>(k), inst.inputs, inst.outputs, noProbes, inst, nullptr},
                                error));
    }
    EXPECT_EQ(contents(*f), "time,x\n1.5,3\n3,6\n4.5,9\n");
}

// A network that loses one quantity at a given step: a probe, or a state
// quantity that only the network itself can name.
class LosingNetwork : public simhost::plant::Network {
public:
    LosingNetwork(long lostAt, bool inState) : lostAt_(lostAt), inState_(inState) {
        addProbe("fake_ok", "V");
        addProbe("fake_lost", "A");
    }
    void measure(double*) override {}
    void apply(const double*) override {}
    void advance() override {
        ++steps_;
        probes_[0] = 1.0;
        probes_[1] = !inState_ && steps_ >= lostAt_ ? NAN : 2.0;
    }
    const std::vector<int>& ownedInputs() const override { return none_; }
    bool defaultInput(int, double&) const override { return false; }
    const char* firstNonFinite() const override { return inState_ && steps_ >= lostAt_ ? "fake_flux" : nullptr; }

private:
    long lostAt_, steps_ = 0;
    bool inState_;
    std::vector<int> none_;
};

TEST(RunLoop, TheFirstNonFiniteNetworkQuantityStopsTheRunAtItsStep) {
    const simhost::ModelInfo& model = *simhost::findModel("quellmark");
    simhost::Scenario scenario;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario("network none\nduration 0.01\n", model, scenario, error)) << error;
    struct Case {
        bool inState;
        const char* quantity;
    };
    for (const Case c : {Case{false, "fake_lost"}, Case{true, "fake_flux"}}) {
        simhost::RunOptions options;
        options.libraryPath = testsupport::libraryPath(model.libraryFile);
        long seen = 0;
        options.observers.push_back([&](const simhost::StepView&) { ++seen; });
        simhost::PreparedRun run;
        ASSERT_TRUE(simhost::prepareRun(model, scenario, options, run, error)) << error;
        // Init applies the outputs once (an advance at t = 0): step 7 is the 8th advance.
        run.loop.net = std::make_unique<LosingNetwork>(8, c.inState);
        auto f = scratchOutput("lost.csv");
        ASSERT_TRUE(f);
        simhost::RunOutputs outputs;
        outputs.csv = f.get();
        run.csvColumns = {{simhost::ChannelRef::Source::Probe, 1, "fake_lost", "A"}};
        simhost::RunReport report;
        bool ok;
        {
            testsupport::StdoutCapture quiet;
            ok = simhost::runPrepared(run, outputs, report, error);
        }
        EXPECT_FALSE(ok) << c.quantity;
        EXPECT_EQ(report.stoppedNonFinite.quantity, c.quantity);
        EXPECT_EQ(report.stoppedNonFinite.step, 7);
        EXPECT_EQ(report.stoppedNonFinite.time, 7 * 5e-5);
        EXPECT_EQ(report.steps, 7);
        EXPECT_EQ(seen, 7) << "the observers see the step that stopped the run";
        EXPECT_EQ(error, std::string("network quantity ") + c.quantity + " is not finite at step 7 (t = 0.00035 s): "
                                                                          "the run stopped there");
        const std::string csv = contents(*f);  // closed by the run's end, kept at a non-finite stop
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 8) << csv;  // the header and steps 1..7
        const std::string text = simhost::formatSummary(model, report);
        EXPECT_NE(text.find(std::string("stopped at step 7 (0.00035 s): network quantity ") + c.quantity +
                            " is not finite"),
                  std::string::npos)
            << text;
        const auto json = nlohmann::json::parse(simhost::formatJson(model, report));
        EXPECT_EQ(json["stopped_non_finite"],
                  (nlohmann::json{{"quantity", c.quantity}, {"kind", "network_quantity"}, {"kind_words", "network quantity"}, {"step", 7}, {"time", 0.00035}}));
    }
}

// Morrowfen with every input at 0 divides by its zero line voltage (its per-unit
// and power-factor outputs): counted from the first step, and the run goes on.
TEST(RunLoop, NonFiniteModelOutputsAreCountedAndTheRunGoesOn) {
    const simhost::ModelInfo& model = *simhost::findModel("morrowfen");
    simhost::Scenario scenario;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario("network none\nduration 0.01\n", model, scenario, error)) << error;
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(model.libraryFile);
    long nonFinite = 0;
    std::string first;
    options.observers.push_back([&](const simhost::StepView& v) {
        for (size_t i = 0; i < v.outputs.size(); ++i)
            if (!std::isfinite(v.outputs[i])) {
                if (nonFinite++ == 0) first = model.outputs[i];
            }
    });
    simhost::RunReport report;
    ASSERT_TRUE(simhost::runScenario(model, scenario, options, report, error)) << error;
    EXPECT_EQ(report.steps, 200);
    ASSERT_GT(nonFinite, 0);
    EXPECT_EQ(report.nonFiniteOutputs, nonFinite);
    EXPECT_EQ(report.firstNonFiniteOutput.quantity, first);
    EXPECT_EQ(report.firstNonFiniteOutput.step, 1);
    EXPECT_EQ(report.firstNonFiniteOutput.time, 5e-5);
    EXPECT_FALSE(report.stoppedNonFinite.seen());
    const std::string text = simhost::formatSummary(model, report);
    EXPECT_NE(text.find("non-finite outputs: " + std::to_string(nonFinite) + " value(s) NaN or infinite, the first " +
                        first + " at step 1 (5e-05 s)"),
              std::string::npos)
        << text;
    const auto json = nlohmann::json::parse(simhost::formatJson(model, report));
    EXPECT_EQ(json["non_finite_outputs"],
              (nlohmann::json{{"count", nonFinite},
                              {"first", {{"channel", first}, {"kind", "model_output"}, {"kind_words", "model output"}, {"step", 1}, {"time", 5e-5}}}}));
    EXPECT_TRUE(json["stopped_non_finite"].is_null());
}

}  // namespace

// Whatever a model writes where the summary reads fault numbers and event
// codes (NaN, infinities, values beyond every integer type) is named as an
// unknown code, never converted with undefined behaviour (the sanitizer
// configuration stops at such a conversion).
TEST(Summary, OutOfRangeCodesFromTheModelAreNamedUnknown) {
    const simhost::ModelInfo& m = *simhost::findModel("quellmark");
    auto lib = testsupport::openModel("quellmark");
    ASSERT_TRUE(lib);
    simhost::Instance inst(*lib, m);
    simhost::Scenario scenario;
    simhost::RunReport report;
    simhost::SummaryCollector summary(m, scenario, report, inst, 0);
    const auto fault = static_cast<size_t>(
        std::find(m.outputs.begin(), m.outputs.end(), "g_FaultNumber") - m.outputs.begin());
    ASSERT_LT(fault, m.outputs.size());
    const int eventSlot = m.summary.codes->lastEventSlot;
    const std::vector<double> noProbes;
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {1e300, std::nan(""), -1e300, inf, -inf, 9.3e18, 2};
    long step = 0;
    for (double x : values) {
        inst.outputs[fault] = x;
        inst.setStateSlot(eventSlot, x);
        ++step;
        summary.observe({step, double(step) * simhost::kHostStep, inst.inputs, inst.outputs, noProbes, inst, nullptr});
    }
    summary.finish();
    ASSERT_EQ(report.faults.size(), 6u);  // every value but 2 (no fault)
    for (const simhost::FaultRecord& f : report.faults) {
        EXPECT_EQ(f.name, "unnamed fault");
        EXPECT_EQ(simhost::faultLabel(f), "unnamed fault (" + simhost::formatG(f.value, 6) + ")");
    }
    ASSERT_FALSE(report.events.empty());
    for (const simhost::EventRecord& e : report.events) {
        if (e.code == -1) {
            EXPECT_NE(e.name.find("unnamed event"), std::string::npos) << e.name;
        }
    }
}

// A trip that stops the converter was raised while it ran: the fault record
// and the trip line take the converter's state before the step the trip came
// in, not after that step's change (Morrowfen's under-voltage trip in a 0 pu
// dip removes its run permission in the same step).
TEST(Summary, ATripThatStopsTheConverterWasRaisedWhileItRan) {
    const simhost::ModelInfo& model = *simhost::findModel("morrowfen");
    std::string text;
    for (size_t at = 0; at < model.defaultScenario.size();) {
        const size_t nl = model.defaultScenario.find('\n', at);
        const std::string line = model.defaultScenario.substr(at, nl - at);
        at = nl == std::string::npos ? model.defaultScenario.size() : nl + 1;
        if (line.rfind("grid ", 0) == 0 || line.rfind("duration", 0) == 0 || line.rfind("ReactivePowerSetpoint", 0) == 0)
            continue;
        text += line + "\n";
    }
    text += "duration 1.7\nReactivePowerSetpoint = const -0.2\ngrid dip 1.5 0.15 0\n";
    simhost::Scenario scenario;
    std::string error;
    ASSERT_TRUE(simhost::parseScenario(text, model, scenario, error)) << error;
    simhost::RunOptions options;
    options.libraryPath = testsupport::libraryPath(model.libraryFile);
    simhost::RunReport report;
    {
        testsupport::StdoutCapture quiet;
        ASSERT_TRUE(simhost::runScenario(model, scenario, options, report, error)) << error;
    }
    const simhost::FaultRecord* trip = nullptr;
    for (const simhost::FaultRecord& f : report.faults)
        if (f.counted() && !trip) trip = &f;
    ASSERT_TRUE(trip) << simhost::formatSummary(model, report);
    ASSERT_FALSE(report.stops.empty());
    EXPECT_EQ(report.stops.front().at, trip->raised) << "the trip stopped it in its own step";
    EXPECT_TRUE(trip->running);
    const std::string summary = simhost::formatSummary(model, report);
    EXPECT_NE(summary.find("tripped: TRIP-class fault " + simhost::faultLabel(*trip) + " @1.5167 s, the converter stopped at 1.5167 s"),
              std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("(the converter was not running)"), std::string::npos) << summary;
}
