#include <string>

#include <simhost/ModelInfo.h>
#include <simhost/models/ModelChannels.h>

namespace simhost {

// Channels come from the library's channel table (ModelChannels.h).
const ModelInfo& morrowfenModel() {
    static const ModelInfo info = [] {
        ModelInfo m;
        m.name = "morrowfen";
        m.exportName = "Morrowfen";
        m.libraryFile = "libmorrowfen.so";
        m.stateSlots = 36;  // the output snapshot
        m.params = {0.0};   // the model reads no host parameter; its table is built in
        m.setChannels(morrowfenInputChannels(), morrowfenOutputChannels());
        // Settings both scenarios share: protection, ride-through levels, PLL and
        // current loops (each with the lines that differ given by the caller).
        const std::string protection =
            "# protection\n"
            "ProtectionTimerEnable = const 1\n"
            "OverFrequencyTripLevel = const 52     # Hz\n"
            "UnderFrequencyTripLevel = const 47.5  # Hz\n"
            "OverVoltageTripLevel = const 45500    # V rms line\n"
            "UnderVoltageTripLevel = const 7000    # V rms line\n";
        auto rideThrough = [](const std::string& lvrtQ, const std::string& hvrtQ) {
            return "# ride-through: law 1, low voltage 0.9 / 0.92 pu, high voltage 1.1 / 1.08 pu\n"
                   "RideThroughMode = const 1\n"
                   "LvrtEnable = step 0.1 0 1\n"
                   "LvrtEntryLevel = const 0.9\n"
                   "LvrtExitLevel = const 0.92\n"
                   "LvrtReactivePower = const " + lvrtQ + "\n"
                   "LvrtBalancedMax = const 1.1\n"
                   "LvrtBalancedMin = const -1.1\n"
                   "HvrtEnable = step 0.1 0 1\n"
                   "HvrtEntryLevel = const 1.1\n"
                   "HvrtExitLevel = const 1.08\n"
                   "HvrtReactivePower = const " + hvrtQ + "\n"
                   "HvrtBalancedMax = const 1.1\n"
                   "HvrtBalancedMin = const -1.1\n";
        };
        auto loops = [](const std::string& feedForward, const std::string& balancing) {
            return "# PLL\n"
                   "DqVoltageFilterCutoff = const 100\n"
                   "PllProportionalGain = const 9\n"
                   "PllIntegralGain = const 300\n"
                   "# current loops and feed-forward\n"
                   "NegativeSequenceGain = const 1\n"
                   "CurrentLoopGain = const 0.1\n"
                   "FilterInductance = const 0.02         # H\n"
                   "ResonantGain = const 1\n"
                   "LineVoltageFilterCutoff = const 1000\n"
                   "FeedForwardFilter1B0 = const 0.1\n"
                   "FeedForwardFilter1A0 = const 1\n"
                   "FeedForwardFilter2B0 = const 1\n"
                   "FeedForwardFilter2A0 = const 1\n"
                   "FeedForwardGain = const " + feedForward + "\n"
                   "FeedForwardDqCutoff = const 50\n"
                   "FeedForwardDqSelect = const 1\n"
                   "# DC control\n"
                   "TotalDcProportionalGain = const 0.05\n"
                   "TotalDcIntegralGain = const 1\n"
                   "BalancingGain = const " + balancing + "\n"
                   "BalancingProportionalGain = const 0.5\n"
                   "BalancingIntegralGain = const 5\n";
        };

        // The study on the network: bus B behind a 0.1 pu grid impedance (13 mH,
        // 0.408 Ohm) with a load of 0.3 pu active and 0.2 pu inductive power, the
        // 20 mH converter reactor, three clusters of 41 cells of 10 mF precharged to
        // 780 V. Run command and ride-through from 0.1 s, when the PLL has locked;
        // setpoint mode absorbing 0.5 pu, a symmetric dip, a phase-a dip, a swell,
        // then 0.5 pu delivered. Ride-through law 1 delivers 0.4 pu in a dip and
        // absorbs 0.4 pu in a swell (the law's reactive power is not negated, so a
        // negative setting is capacitive). The line-voltage feed-forward is off:
        // it adds a tenth of the line voltage at +30 degrees that the loops must
        // cancel, and the clusters drift apart. The cluster balancing is off: its
        // fixed 780 V reference disagrees with where the current loop holds the
        // clusters, and its integrators wind up and throttle the current.
        m.defaultScenario =
            "# Morrowfen default: the cascaded SVG on a weak 35 kV grid, setpoint steps and three ride-through events\n"
            "network cascaded_svg\n"
            "duration 2.5                          # s\n"
            "RatedReactivePower = const 30e6       # var\n"
            "RatedLineVoltage = const 35000        # V rms\n"
            "RunCommand = step 0.1 0 1\n"
            "ReactiveControlMode = const 0         # setpoint\n"
            "ReactivePowerSetpoint = step 1.9 0.5 -0.5   # pu of rated, positive = absorbed\n"
            "VoltageSetpoint = const 1\n"
            "VoltageDroopGain = const 10\n"
            "ReactiveCurrentMax = const 1.2        # pu\n"
            "ReactiveCurrentMin = const -1.2\n"
            "grid dip 0.6 0.15 0.5                 # s, s, pu: symmetric dip to half voltage\n"
            "grid dip 1.0 0.15 0.5 1 1             # phase a to half voltage\n"
            "grid swell 1.4 0.15 1.2               # symmetric swell\n" +
            protection + rideThrough("-0.4           # pu, negative = delivered", "0.4            # pu, positive = absorbed") +
            loops("0", "0");
        // Without the network: a balanced 35 kV, 50 Hz grid: the converter-terminal
        // line voltages (peak sqrt(2) x 35 kV, ab leading phase a by 30 degrees) and
        // the metering-point phase voltages (peak sqrt(2/3) x 35 kV) with a 0.5 pu
        // current in quadrature; clusters at 41 x 780 V; rated 30 Mvar; run command
        // on; reactive-power setpoint mode at 0.5 pu. From 0.1 s (after start-up)
        // low-voltage ride-through with law 1 (0.4 pu reactive power) below 0.9 pu
        // until all phases are back above 0.92 pu, and high-voltage ride-through
        // above 1.1 pu. At 2 s every voltage dips to 50 % for 150 ms. The converter
        // currents are not simulated (0), so the current loops show their
        // open-loop modulation references.
        m.openLoopScenario =
            "# Morrowfen open loop: 35 kV grid, setpoint mode, 50 % voltage dip at 2 s\n"
            "network none\n"
            "duration 3\n"
            "sine3 LineVoltageAB LineVoltageBC LineVoltageCA 49497.4747 50 30\n"
            "sine3 GridVoltageA GridVoltageB GridVoltageC 28577.8939 50 0\n"
            "sine3 GridCurrentA GridCurrentB GridCurrentC 349.9 50 90\n"
            "dip 2 0.15 0.5 LineVoltageAB LineVoltageBC LineVoltageCA"
            " GridVoltageA GridVoltageB GridVoltageC\n"
            "ClusterDcVoltageA = const 31980  # V\n"
            "ClusterDcVoltageB = const 31980  # V\n"
            "ClusterDcVoltageC = const 31980  # V\n"
            "RatedReactivePower = const 30e6  # var\n"
            "RatedLineVoltage = const 35000  # V rms\n"
            "RunCommand = const 1\n"
            "ReactiveControlMode = const 0\n"
            "ReactivePowerSetpoint = const 0.5  # pu\n"
            "VoltageSetpoint = const 1  # pu\n"
            "VoltageDroopGain = const 10\n"
            "ReactiveCurrentMax = const 1.2\n"
            "ReactiveCurrentMin = const -1.2\n" +
            protection + rideThrough("0.4", "-0.4") + loops("1", "1");
        // At 0 a trip level holds its protection tripped or off and a gain or
        // filter constant stops its loop (the references turn NaN).
        m.neededInputs = {
            {"trip levels", {"OverFrequencyTripLevel", "UnderFrequencyTripLevel", "OverVoltageTripLevel",
                             "UnderVoltageTripLevel"}},
            {"PLL", {"DqVoltageFilterCutoff", "PllProportionalGain", "PllIntegralGain"}},
            {"current loops", {"CurrentLoopGain", "FilterInductance", "LineVoltageFilterCutoff", "FeedForwardFilter1A0",
                               "FeedForwardFilter2A0", "FeedForwardDqCutoff"}},
            {"reactive current limits", {"ReactiveCurrentMax", "ReactiveCurrentMin"}},
        };
        m.summary.stateOutputs = {"RunPermission", "LvrtActive", "HvrtActive"};
        // The fault word weighs the protection flags 1, 2, 4, 8, 16, 32; each
        // one withdraws the run permission.
        m.summary.faultOutputs = {{"FaultWord", 0.0, SummarySpec::Fault::Kind::Bits,
                                   {"DcOverVoltage", "DcUnderVoltage", "OverFrequency", "UnderFrequency",
                                    "GridOverVoltage", "GridUnderVoltage"},
                                   true, false}};
        // Running: the run permission (1 only while RunCommand is not 0 and no
        // protection flag stops it); the network's bridges modulate with it.
        using Cond = OperationSpec::Condition;
        m.operation.runCommand = {"RunCommand", Cond::Test::NonZero, {}};
        m.operation.running = {{"RunPermission", Cond::Test::OneOf, {1}}};
        m.operation.bridgeEnables = {"plant_Modulating"};
        using Peak = OperationSpec::Peak;
        m.operation.noDcRecovery = "the model has no DC-link reference; its clusters' cell voltages are in the peaks";
        m.operation.lowVoltageMode = "LvrtActive";
        m.operation.highVoltageMode = "HvrtActive";
        m.operation.setpoints = {"ReactiveControlMode", "ReactivePowerSetpoint", "VoltageSetpoint"};
        m.operation.peaks = {{"converter current", {"plant_I"}, Peak::Combine::Max,
                              {"SvgCurrentA", "SvgCurrentB", "SvgCurrentC"}, Peak::Base::RatedCurrent},
                             {"cell DC voltage", {"plant_CellA", "plant_CellB", "plant_CellC"}, Peak::Combine::Max, {},
                              Peak::Base::RatedDc}};
        m.conventions = {
            {{"GridReactivePowerMvar", "plant_GridQ"}, "> 0 reactive power absorbed beyond the metering point (bus B)"},
            {{"plant_Q"}, "> 0 reactive power absorbed by the converter (inductive)"},
            {{"plant_P"}, "> 0 active power into the converter"},
            {{}, "ride-through iq (summary, JSON): > 0 capacitive, supporting the voltage (reactive power delivered)"},
            {{},
             "units: channels in SI (V, A) unless their unit says pu; the network's probes in SI or in pu of "
             "its ratings (powers of rated_Power, magnitudes of the rated voltage: 1 at rating)"}};
        m.plotPanels = {
            {"Run permission and ride-through", {"RunPermission", "LvrtActive", "HvrtActive"}},
            {"Fault word", {"FaultWord"}},
            {"Positive-sequence voltage", {"PositiveSequenceVoltagePu"}},
            {"Grid reactive power (> 0 absorbed beyond the metering point)", {"GridReactivePowerMvar"}},
            {"Network: converter and grid reactive power (absorbed)", {"plant_Q", "plant_GridQ"}},
            {"Network: bus and source voltage", {"plant_BusV", "plant_SourceV"}},
            {"Network: mean cell voltage per cluster", {"plant_CellA", "plant_CellB", "plant_CellC"}},
            {"Reactive current references", {"ReactiveCurrentRefPu", "RideThroughCurrentRefPu"}},
            {"Modulation references", {"ModulationRefA", "ModulationRefB", "ModulationRefC"}},
        };
        m.noSnapshotReason =
            "its state buffer carries only the output snapshot (36 slots); the solver's and the blocks' states live "
            "in the instance";
        // Its protection timers, which set the fault word, run in every model step (one per host step).
        m.faultTaskPeriod = 5e-5;
        m.summary.finalOutputs = {"FrequencyPu",         "PositiveSequenceVoltagePu",
                                  "GridVoltageRmsKv",    "GridReactivePowerMvar",
                                  "ReactiveCurrentRefPu", "ReactiveCurrentRef",
                                  "RideThroughCurrentRefPu", "CurrentRefA",
                                  "MeanCellVoltageA",    "ModulationRefA",
                                  "ModulationRefB",      "ModulationRefC"};
        return m;
    }();
    return info;
}

}  // namespace simhost
