#include <simhost/ModelInfo.h>
#include <simhost/models/ModelChannels.h>

namespace simhost {

// Channels come from the library's channel table (ModelChannels.h).
const ModelInfo& tarnveilModel() {
    static const ModelInfo info = [] {
        ModelInfo m;
        m.name = "tarnveil";
        m.exportName = "Tarnveil";
        m.libraryFile = "libtarnveil.so";
        m.stateSlots = 13;  // slot 0 holds the control-period counter; bytes 0-99 are checked

        // A per-unit SVG: voltages in per unit of the nominal line voltage (1.0 rms line
        // voltage = 0.8165 phase peak), currents in per unit of the rated rms current.
        // The sensor scales make every measurement gain 1.0000 for these units.
        m.params.assign(40, 0.0);
        m.params[0] = 1.0;        // base voltage
        m.params[1] = 0.0381481;  // base current (I1 gain 1.0)
        m.params[2] = 1.0;        // rated reactive power, the unit of QCmd
        m.params[4] = 1.0;        // nominal voltage of measuring point 1
        m.params[5] = 1.0;        // nominal voltage of measuring point 2
        m.params[6] = 0.0;        // measuring point 1
        m.params[7] = 5.0;        // voltage deadband, thousandths of per unit
        m.params[8] = 0.0;        // no per-phase compensation
        m.params[9] = 1.0;        // ride-through on (replaced by RideThroughEnable)
        m.params[10] = 0.9;       // low-voltage entry level, pu
        m.params[11] = 0.95;      // low-voltage exit level, pu
        m.params[12] = 1.1;       // high-voltage entry level, pu
        m.params[13] = 1.05;      // high-voltage exit level, pu
        m.params[14] = 1.1;       // over-voltage stage 2 (12 s), pu rms line voltage
        m.params[15] = 1.3;       // over-voltage stage 1 (1.5 s)
        m.params[16] = 0.8;       // under-voltage stage 2 (2.5 s)
        m.params[17] = 0.2;       // under-voltage stage 1 (1.5 s)
        m.params[18] = 1.0;       // reactive current reference upper limit, pu rms
        m.params[19] = -1.0;      // lower limit
        m.params[20] = 0.02;      // half-width of the reference band, pu rms
        m.params[23] = 0.5;       // phase current regulator gain
        m.params[24] = 10.0;      // voltage regulator Kp setting (Kp 1.0)
        m.params[25] = 100.0;     // voltage regulator Ki setting (Ki 0.1)
        m.params[28] = 1.0;       // reactive-power command limits, pu
        m.params[29] = -1.0;
        m.params[30] = 1.2;       // voltage command limits, pu
        m.params[31] = 0.8;
        m.params[32] = 1000.0;    // power-factor command limits, thousandths
        m.params[33] = 999.0;
        m.params[34] = 163835.0;  // V1 sensor scale (V1 gain 1.0)
        m.params[35] = 163835.0;  // V2 sensor scale
        m.params[36] = 107.5;     // I2 sensor scale (I2 gain 1.0)
        m.params[37] = 107.5;     // I3 sensor scale
        m.params[38] = 10.0;      // load-compensation coefficients
        m.params[39] = 10.0;

        m.setChannels(tarnveilInputChannels(), tarnveilOutputChannels());
        m.parameterChannels = tarnveilParameterChannels();
        // With these sensor scales the measured and the power channels are in the controller's per unit.
        const std::string perUnit = " QCmd VoltCmd ConvP ConvQ PllPosDsFil GridP1Fil LvEnterThreshold ";
        for (auto* list : {&m.inputChannels, &m.outputChannels})
            for (ChannelInfo& c : *list)
                if (c.unit == "V" || c.unit == "A" || perUnit.find(" " + c.name + " ") != std::string::npos) c.unit = "pu";

        // The study on the network (bus B with a 0.1 pu grid impedance and a load
        // of 0.5 pu active and 0.3 pu inductive power, a 0.15 pu converter reactor,
        // a stiff DC side): start in reactive-power mode, a step of the command,
        // a symmetric dip, a phase-a dip and a swell, then the voltage,
        // power-factor and load-compensation modes. The event-level, regulator
        // and enable inputs take the network's defaults. During the ride-through
        // events the command lies outside the reference band (+-0.028 pu), so
        // that the reference returns to it after the override.
        m.defaultScenario =
            "# Tarnveil default: the SVG on a weak grid, every control mode and three ride-through events\n"
            "network svg\n"
            "duration 8                       # s\n"
            "Start = step 0.5 0 1             # run from 0.5 s (the PLL has locked)\n"
            "# 1 reactive power, 3 voltage from 4.3 s, 2 power factor from 5.9 s, 4 load compensation from 6.9 s\n"
            "ControlMode = pwl 0 1 4.3 1 4.3 3 5.9 3 5.9 2 6.9 2 6.9 4\n"
            "QCmd = pwl 0 0.3 1.5 0.3 1.5 -0.5 6.9 -0.5 6.9 0   # pu, positive = absorbed\n"
            "VoltCmd = const 1.02             # pu, mode 3\n"
            "PfCmd = const 998                # thousandths, mode 2\n"
            "grid dip 2.5 0.15 0.5            # s, s, pu: symmetric dip to half voltage\n"
            "grid dip 3.1 0.15 0.5 1 1        # phase a to half voltage\n"
            "grid swell 3.7 0.15 1.2          # symmetric swell\n"
            "grid dip 5.3 0.15 0.5            # symmetric dip in voltage mode\n";
        // Without the network: a 1.0 pu, 50 Hz grid at both measuring points with a
        // 0.5 pu resistive load current at point 1; the controller starts at 0.3 s, after its PLL has locked,
        // in reactive-power mode with a 0.3 pu command. At 2.0 s the grid dips to
        // 0.5 pu for 0.2 s: the low-voltage flag rises, the ride-through override takes
        // the reactive current to its limit and ramps back after the dip.
        m.openLoopScenario =
            "# Tarnveil open loop: reactive-power mode on a 1.0 pu grid, a dip to 0.5 pu\n"
            "network none\n"
            "duration 3\n"
            "sine3 V1a V1b V1c 0.81649658 50 0\n"
            "sine3 V2a V2b V2c 0.81649658 50 0\n"
            "sine3 I2a Spare7 I2c 0.70710678 50 0\n"
            "dip 2.0 0.2 0.5 V1a V1b V1c V2a V2b V2c\n"
            "Start = step 0.3 0 1\n"
            "LvEnterLevel = const 0.9\n"
            "LvExitLevel = const 0.95\n"
            "HvEnterLevel = const 1.1\n"
            "HvExitLevel = const 1.05\n"
            "CurrentRegGain = const 0.5\n"
            "VoltRegKp = const 10\n"
            "VoltRegKi = const 100\n"
            "ControlMode = const 1\n"
            "QCmd = const 0.3  # pu\n"
            "VoltCmd = const 1.0  # pu\n"
            "PfCmd = const 998  # thousandths\n"
            "OvTripEnable = const 1\n"
            "UvTripEnable = const 1\n"
            "RideThroughEnable = const 1\n";
        // At 0 the event levels hold a ride-through mode on or off and the gains stop their regulators.
        m.neededInputs = {{"event levels", {"LvEnterLevel", "LvExitLevel", "HvEnterLevel", "HvExitLevel"}},
                          {"regulator gains", {"CurrentRegGain", "VoltRegKp", "VoltRegKi"}}};
        m.summary.stateOutputs = {"LvActive", "HvActive", "TripLatch"};
        // The over- and under-voltage trips are indications the controller ORs
        // into its outputs: they stay set while the host keeps the value in its
        // output array, after the voltage is back (held until reset).
        m.summary.faultOutputs = {{"OvTrip", 0.0, SummarySpec::Fault::Kind::Value, {}, true, true},
                                  {"UvTrip", 0.0, SummarySpec::Fault::Kind::Value, {}, true, true}};
        // Running: the controller started (the first Start exactly 1 latches it; the network
        // sees the modulation from then on). Once running it never stops: a trip
        // is an indication on its outputs that nothing inside the library acts
        // on, so the converter runs on through it. No start-up stage, no bridge
        // enable output and a stiff DC side.
        using Cond = OperationSpec::Condition;
        m.operation.runCommand = {"Start", Cond::Test::OneOf, {1}, true};
        m.operation.running = {{"plant_ConverterOn", Cond::Test::AboveHalf, {}}};
        m.operation.noDcRecovery = "the network's DC side is stiff";
        m.operation.lowVoltageMode = "LvActive";
        m.operation.highVoltageMode = "HvActive";
        m.operation.currentUnit = "pu of rated rms";
        m.operation.setpoints = {"ControlMode", "QCmd", "VoltCmd", "PfCmd"};
        m.operation.peaks = {{"converter current", {"plant_ConvI"}, OperationSpec::Peak::Combine::Max, {"I1a", "I1c"},
                              OperationSpec::Peak::Base::RatedCurrent}};
        m.conventions = {
            {{"ConvP", "plant_ConvP", "plant_Pdc"}, "> 0 active power into the converter"},
            {{"ConvQ", "plant_ConvQ"}, "> 0 reactive power absorbed by the converter (inductive)"},
            {{"plant_GridQ1"}, "> 0 absorbed by bus B and beyond"},
            {{}, "ride-through iq (summary, JSON): > 0 capacitive, supporting the voltage (reactive power delivered)"},
            {{},
             "pu (channels and network probes alike, the controller's own): voltages of the nominal line "
             "rms, an instantaneous phase value peaking at 0.8165 and a magnitude (plant_BusV) reading 1 at "
             "rating; currents of the rated rms current, peaking at 1.414; powers of the rated power; two "
             "figures have another base, named with them: plant dc_Voltage, of the rated phase peak (its "
             "2.4: 1.96 of the line rms), and the ride-through entry's pu, of the rated phase peak (a "
             "current of 1.414 here reads 1 there)"}};
        m.plotPanels = {
            {"Grid voltage at point 1", {"V1a", "V1b", "V1c"}},
            {"Ride-through and trips", {"LvActive", "HvActive", "TripLatch", "OvTrip", "UvTrip"}},
            {"Converter power (into the converter; Q > 0 absorbed)", {"ConvP", "ConvQ"}},
            {"Network: converter and grid power (absorbed)", {"plant_ConvQ", "plant_ConvP", "plant_GridQ1"}},
            {"Network: bus and source voltage", {"plant_BusV", "plant_SourceV"}},
            {"Modulation", {"ModulationA", "ModulationB", "ModulationC"}},
            {"Frequency", {"FrequencyHz"}, 45, 55},  // Hz: 0 until the first computation
        };
        m.noSnapshotReason =
            "its state buffer carries only the control-period counter (slot 0); the controller's state lives in the "
            "instance";
        // Its voltage protection, whose counters raise OvTrip and UvTrip, runs every host step.
        m.faultTaskPeriod = 5e-5;
        // The control period of two host steps: what takes these once per
        // period. The phase current regulators take I1 every step; I3 feeds
        // the power of measuring point 2 every step.
        m.sampledInputs = {
            {1e-4, "its PLL, the RMS measurement of measuring point 1 (the voltage feedback, the voltage trips) and the "
                   "powers",
             {"V1a", "V1b", "V1c"}},
            {1e-4, "the RMS measurement and the power of measuring point 2 (the voltage feedback where parameter 6 "
                   "selects it)",
             {"V2a", "V2b", "V2c"}},
            {1e-4, "the load current (load compensation, mode 4) and the power at measuring point 1 (GridP1Fil)",
             {"I2a", "I2c"}},
            {1e-4,
             "the converter power (ConvP, ConvQ) and the load current (not the phase current regulators, which take it "
             "every step and see the tone itself)",
             {"I1a", "I1c"}},
        };
        m.workingDirectoryFiles = {"TarnveilDLLinput.txt", "TarnveilDLLoutput.txt"};
        m.summary.finalOutputs = {"FrequencyHz", "PllPosDsFil", "ModulationA", "ConvP",
                                  "ConvQ",       "GridP1Fil",   "IndicatorA",  "IndicatorB"};
        return m;
    }();
    return info;
}

}  // namespace simhost
