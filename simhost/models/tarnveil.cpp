#include "../ModelInfo.h"

namespace simhost {

// Channel names follow the controller quantity each channel feeds or shows;
// "Spare<k>" channels have no effect.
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

        m.inputs = {"Start",          "Spare1",         "Spare2",        "I1a",
                    "Spare4",         "I1c",            "I2a",           "Spare7",
                    "I2c",            "I3a",            "I3b",           "I3c",
                    "V1a",            "V1b",            "V1c",           "V2a",
                    "V2b",            "V2c",            "Spare18",       "Spare19",
                    "Spare20",        "LvEnterLevel",   "LvExitLevel",   "HvEnterLevel",
                    "HvExitLevel",    "Spare25",        "Spare26",       "CurrentRegGain",
                    "VoltRegKp",      "VoltRegKi",      "Spare30",       "Spare31",
                    "Spare32",        "Spare33",        "Spare34",       "Spare35",
                    "Spare36",        "Spare37",        "ControlMode",   "QCmd",
                    "VoltCmd",        "PfCmd",          "Spare42",       "Spare43",
                    "Spare44",        "TripReset",      "OvTripEnable",  "UvTripEnable",
                    "RideThroughEnable"};
        m.outputs = {"ModulationA",   "ModulationB",    "ModulationC",   "HvActive",
                     "LvActive",      "OvTrip",         "UvTrip",        "PllAngleOut",
                     "FrequencyHz",   "ConvP",          "Unwritten10",   "ConvQ",
                     "VoltCmdX100",   "IndicatorA",     "PllPosDsFil",   "LvEnterThreshold",
                     "IndicatorB",    "TripLatch",      "TripLatchCopy", "GridP1Fil"};

        // A 1.0 pu, 50 Hz grid at both measuring points with a 0.5 pu resistive load
        // current at point 1; the controller starts at 0.3 s, after its PLL has locked,
        // in reactive-power mode with a 0.3 pu command. At 2.0 s the grid dips to
        // 0.5 pu for 0.2 s: the low-voltage flag rises, the ride-through override takes
        // the reactive current to its limit and ramps back after the dip.
        m.defaultScenario =
            "# Tarnveil default: reactive-power mode on a 1.0 pu grid, a dip to 0.5 pu\n"
            "duration 3  # s\n"
            "sine3 V1a V1b V1c 0.81649658 50 0  # pu phase peak, Hz, deg\n"
            "sine3 V2a V2b V2c 0.81649658 50 0  # pu phase peak, Hz, deg\n"
            "sine3 I2a Spare7 I2c 0.70710678 50 0  # pu peak, Hz, deg\n"
            "dip 2.0 0.2 0.5 V1a V1b V1c V2a V2b V2c  # s, s, level\n"
            "Start = step 0.3 0 1  # s\n"
            "LvEnterLevel = const 0.9  # pu\n"
            "LvExitLevel = const 0.95  # pu\n"
            "HvEnterLevel = const 1.1  # pu\n"
            "HvExitLevel = const 1.05  # pu\n"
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
        m.summary.stateOutputs = {"LvActive", "HvActive", "TripLatch"};
        m.summary.faultOutputs = {{"OvTrip", 0.0, SummarySpec::Fault::Kind::Value, {}, true},
                                  {"UvTrip", 0.0, SummarySpec::Fault::Kind::Value, {}, true}};
        m.plotPanels = {
            {"Grid voltage at point 1", "pu", {"V1a", "V1b", "V1c"}},
            {"Ride-through and trips", "", {"LvActive", "HvActive", "TripLatch", "OvTrip", "UvTrip"}},
            {"Converter power", "", {"ConvP", "ConvQ"}},
            {"Modulation", "", {"ModulationA", "ModulationB", "ModulationC"}},
            {"Frequency", "Hz", {"FrequencyHz"}},
        };
        m.noSnapshotReason =
            "its state buffer carries only the control-period counter (slot 0); the controller's state lives in the "
            "instance";
        m.summary.finalOutputs = {"FrequencyHz", "PllPosDsFil", "ModulationA", "ConvP",
                                  "ConvQ",       "GridP1Fil",   "IndicatorA",  "IndicatorB"};
        return m;
    }();
    return info;
}

}  // namespace simhost
