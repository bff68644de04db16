#include "../ModelInfo.h"

namespace simhost {

namespace {

// The six inputs of one ride-through coefficient set, prefixed by its name.
void addRideThroughSet(std::vector<std::string>& names, const std::string& set) {
    for (const char* slot : {"Gain", "HoldFactor", "Offset", "Level", "Max", "Min"})
        names.push_back(set + slot);
}

}  // namespace

// Channel names are the model's own names of its host inputs and outputs.
const ModelInfo& morrowfenModel() {
    static const ModelInfo info = [] {
        ModelInfo m;
        m.name = "morrowfen";
        m.exportName = "Morrowfen";
        m.libraryFile = "libmorrowfen.so";
        m.stateSlots = 36;  // the output snapshot
        m.params = {0.0};   // the model reads no host parameter; its table is built in
        m.inputs = {"SvgCurrentA", "SvgCurrentB", "SvgCurrentC",
                    "ClusterDcVoltageC", "ClusterDcVoltageB", "ClusterDcVoltageA",
                    "LineVoltageAB", "LineVoltageBC", "LineVoltageCA",
                    "GridVoltageA", "GridVoltageB", "GridVoltageC",
                    "GridCurrentA", "GridCurrentB", "GridCurrentC",
                    "ReactiveControlMode", "RunCommand", "ReactivePowerSetpoint",
                    "VoltageSetpoint", "ProtectionBypass", "CurrentLoopGain",
                    "RatedReactivePower", "RatedLineVoltage", "LvrtReactivePower",
                    "HvrtReactivePower", "ProtectionTimerEnable", "RideThroughMode",
                    "ReactiveCurrentMax", "ReactiveCurrentMin", "OverFrequencyTripLevel",
                    "UnderFrequencyTripLevel", "OverVoltageTripLevel", "UnderVoltageTripLevel",
                    "HvrtEnable", "HvrtEntryLevel", "HvrtExitLevel",
                    "LvrtEnable", "LvrtEntryLevel", "LvrtExitLevel"};
        addRideThroughSet(m.inputs, "LvrtBalanced");
        addRideThroughSet(m.inputs, "LvrtUnbalanced");
        addRideThroughSet(m.inputs, "HvrtBalanced");
        addRideThroughSet(m.inputs, "HvrtUnbalanced");
        for (const char* name :
             {"NegativeQCorrection", "PositiveQCorrection", "ReactivePowerBias",
              "NegativeSequenceGain", "ResonantGain", "FilterInductance",
              "LineVoltageFilterCutoff", "FeedForwardFilter1B0", "FeedForwardFilter1B1",
              "FeedForwardFilter1A0", "FeedForwardFilter1A1", "FeedForwardFilter2B0",
              "FeedForwardFilter2B1", "FeedForwardFilter2A0", "FeedForwardFilter2A1",
              "FeedForwardGain", "DqVoltageFilterCutoff", "PllProportionalGain",
              "PllIntegralGain", "VoltageDroopGain", "TotalDcProportionalGain",
              "TotalDcIntegralGain", "BalancingGain", "BalancingProportionalGain",
              "BalancingIntegralGain", "FeedForwardDqCutoff", "FeedForwardDqSelect"})
            m.inputs.push_back(name);
        m.outputs = {"MeanCellVoltageA", "MeanCellVoltageB", "MeanCellVoltageC",
                     "SvgCurrentOutA", "SvgCurrentOutB", "SvgCurrentOutC",
                     "LineVoltagePuAB", "LineVoltagePuBC", "LineVoltagePuCA",
                     "SvgReactivePower", "GridActivePower", "GridReactivePowerMvar",
                     "GridVoltageRmsKv", "GridPowerFactor", "RunPermission",
                     "GridReactivePower", "PllAnglePerTurn", "ModulationRefA",
                     "ModulationRefC", "ModulationRefB", "FrequencyPu",
                     "PositiveSequenceVoltagePu", "CurrentRefA", "CurrentRefB",
                     "CurrentRefC", "FaultWord", "HvrtActive",
                     "LvrtActive", "ReactiveCurrentRefPu", "RideThroughCurrentRefPu",
                     "ReservedOutput", "ReactiveCurrentRef", "DcOverVoltageFlag",
                     "DcUnderVoltageFlag", "OverFrequencyFlag", "UnderFrequencyFlag"};
        // A balanced 35 kV, 50 Hz grid: the converter-terminal line voltages
        // (peak sqrt(2) x 35 kV, ab leading phase a by 30 degrees) and the
        // metering-point phase voltages (peak sqrt(2/3) x 35 kV) with a
        // 0.5 pu current in quadrature; clusters at 41 x 780 V; rated
        // 30 Mvar; run command on; reactive-power setpoint mode at 0.5 pu.
        // From 0.1 s (after start-up) low-voltage ride-through with law 1
        // (0.4 pu reactive power) below 0.9 pu until all phases are back
        // above 0.92 pu, and high-voltage ride-through above 1.1 pu. At 2 s every voltage dips to 50 %
        // for 150 ms. The converter currents are not simulated (0), so the
        // current loops show their open-loop modulation references.
        m.defaultScenario =
            "# Morrowfen default: 35 kV grid, setpoint mode, 50 % voltage dip at 2 s\n"
            "duration 3  # s\n"
            "sine3 LineVoltageAB LineVoltageBC LineVoltageCA 49497.4747 50 30  # V peak, Hz, deg\n"
            "sine3 GridVoltageA GridVoltageB GridVoltageC 28577.8939 50 0  # V peak, Hz, deg\n"
            "sine3 GridCurrentA GridCurrentB GridCurrentC 349.9 50 90  # A peak, Hz, deg\n"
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
            "ReactiveCurrentMin = const -1.2\n"
            "# protection\n"
            "ProtectionTimerEnable = const 1\n"
            "OverFrequencyTripLevel = const 52  # Hz\n"
            "UnderFrequencyTripLevel = const 47.5  # Hz\n"
            "OverVoltageTripLevel = const 45500  # V\n"
            "UnderVoltageTripLevel = const 7000  # V\n"
            "# ride-through: law 1, low voltage 0.9 / 0.92 pu, high voltage 1.1 / 1.08 pu\n"
            "RideThroughMode = const 1\n"
            "LvrtEnable = step 0.1 0 1  # s\n"
            "LvrtEntryLevel = const 0.9  # pu\n"
            "LvrtExitLevel = const 0.92  # pu\n"
            "LvrtReactivePower = const 0.4  # pu\n"
            "LvrtBalancedMax = const 1.1\n"
            "LvrtBalancedMin = const -1.1\n"
            "HvrtEnable = step 0.1 0 1  # s\n"
            "HvrtEntryLevel = const 1.1  # pu\n"
            "HvrtExitLevel = const 1.08  # pu\n"
            "HvrtReactivePower = const -0.4  # pu\n"
            "HvrtBalancedMax = const 1.1\n"
            "HvrtBalancedMin = const -1.1\n"
            "# PLL\n"
            "DqVoltageFilterCutoff = const 100\n"
            "PllProportionalGain = const 9\n"
            "PllIntegralGain = const 300\n"
            "# current loops and feed-forward\n"
            "NegativeSequenceGain = const 1\n"
            "CurrentLoopGain = const 0.1\n"
            "FilterInductance = const 0.02\n"
            "ResonantGain = const 1\n"
            "LineVoltageFilterCutoff = const 1000\n"
            "FeedForwardFilter1B0 = const 0.1\n"
            "FeedForwardFilter1A0 = const 1\n"
            "FeedForwardFilter2B0 = const 1\n"
            "FeedForwardFilter2A0 = const 1\n"
            "FeedForwardGain = const 1\n"
            "FeedForwardDqCutoff = const 50\n"
            "FeedForwardDqSelect = const 1\n"
            "# DC control\n"
            "TotalDcProportionalGain = const 0.05\n"
            "TotalDcIntegralGain = const 1\n"
            "BalancingGain = const 1\n"
            "BalancingProportionalGain = const 0.5\n"
            "BalancingIntegralGain = const 5\n";
        m.summary.stateOutputs = {"RunPermission", "LvrtActive", "HvrtActive"};
        // The fault word weighs the protection flags 1, 2, 4, 8, 16, 32; each
        // one withdraws the run permission.
        m.summary.faultOutputs = {{"FaultWord", 0.0, SummarySpec::Fault::Kind::Bits,
                                   {"DcOverVoltage", "DcUnderVoltage", "OverFrequency", "UnderFrequency",
                                    "GridOverVoltage", "GridUnderVoltage"},
                                   true}};
        m.plotPanels = {
            {"Run permission and ride-through", "", {"RunPermission", "LvrtActive", "HvrtActive"}},
            {"Fault word", "", {"FaultWord"}},
            {"Positive-sequence voltage", "pu", {"PositiveSequenceVoltagePu"}},
            {"Grid reactive power", "Mvar", {"GridReactivePowerMvar"}},
            {"Reactive current references", "pu", {"ReactiveCurrentRefPu", "RideThroughCurrentRefPu"}},
            {"Modulation references", "", {"ModulationRefA", "ModulationRefB", "ModulationRefC"}},
        };
        m.noSnapshotReason =
            "its state buffer carries only the output snapshot (36 slots); the solver's and the blocks' states live "
            "in the instance";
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
