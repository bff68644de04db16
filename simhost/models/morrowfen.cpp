#include "../ModelInfo.h"
#include "ModelChannels.h"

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
        m.inputChannels = morrowfenInputChannels();
        m.outputChannels = morrowfenOutputChannels();
        m.inputs = channelNames(m.inputChannels);
        m.outputs = channelNames(m.outputChannels);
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
            "duration 3\n"
            "sine3 LineVoltageAB LineVoltageBC LineVoltageCA 49497.4747 50 30\n"
            "sine3 GridVoltageA GridVoltageB GridVoltageC 28577.8939 50 0\n"
            "sine3 GridCurrentA GridCurrentB GridCurrentC 349.9 50 90\n"
            "dip 2 0.15 0.5 LineVoltageAB LineVoltageBC LineVoltageCA"
            " GridVoltageA GridVoltageB GridVoltageC\n"
            "ClusterDcVoltageA = const 31980\n"
            "ClusterDcVoltageB = const 31980\n"
            "ClusterDcVoltageC = const 31980\n"
            "RatedReactivePower = const 30e6\n"
            "RatedLineVoltage = const 35000\n"
            "RunCommand = const 1\n"
            "ReactiveControlMode = const 0\n"
            "ReactivePowerSetpoint = const 0.5\n"
            "VoltageSetpoint = const 1\n"
            "VoltageDroopGain = const 10\n"
            "ReactiveCurrentMax = const 1.2\n"
            "ReactiveCurrentMin = const -1.2\n"
            "# protection\n"
            "ProtectionTimerEnable = const 1\n"
            "OverFrequencyTripLevel = const 52\n"
            "UnderFrequencyTripLevel = const 47.5\n"
            "OverVoltageTripLevel = const 45500\n"
            "UnderVoltageTripLevel = const 7000\n"
            "# ride-through: law 1, low voltage 0.9 / 0.92 pu, high voltage 1.1 / 1.08 pu\n"
            "RideThroughMode = const 1\n"
            "LvrtEnable = step 0.1 0 1\n"
            "LvrtEntryLevel = const 0.9\n"
            "LvrtExitLevel = const 0.92\n"
            "LvrtReactivePower = const 0.4\n"
            "LvrtBalancedMax = const 1.1\n"
            "LvrtBalancedMin = const -1.1\n"
            "HvrtEnable = step 0.1 0 1\n"
            "HvrtEntryLevel = const 1.1\n"
            "HvrtExitLevel = const 1.08\n"
            "HvrtReactivePower = const -0.4\n"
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
        m.summary.faultOutputs = {{"FaultWord", 0.0}};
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
