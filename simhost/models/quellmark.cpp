#include <string>

#include <simhost/ModelInfo.h>
#include <simhost/models/ModelChannels.h>

namespace simhost {

// Channels come from the library's channel table (ModelChannels.h).
const ModelInfo& quellmarkModel() {
    static const ModelInfo info = [] {
        ModelInfo m;
        m.name = "quellmark";
        m.exportName = "Quellmark";
        m.libraryFile = "libquellmark.so";
        m.stateSlots = 3423;
        m.params = {50.0};  // nominal grid frequency, Hz
        m.setChannels(quellmarkInputChannels(), quellmarkOutputChannels());
        // The study on the network: a stiff 1140 V, 50 Hz grid, the DC link
        // precharged, the generator at 1750 rpm. The encoder offset 0.0 leaves the
        // smallest frame offset after the stator synchronisation. The ride-through
        // settings must be given: zeros would overwrite the members.
        const std::string rideThrough =
            "# ride-through settings copied into the parameter block every step\n"
            "frt_HvrtIqRefOnLvl = const 1.14     # pu\n"
            "frt_HvrtIqRefHyst = const 0.08      # pu\n"
            "frt_HvrtIqMargin = const 1          # pu\n"
            "frt_HvrtLscDeadbandPu = const 0.15  # pu\n"
            "frt_HvrtDeadbandPu = const 0.1      # pu\n"
            "frt_HvrtIqMagMargin = const 0       # pu\n"
            "frt_AsymHvrtOnLvl = const 30        # %\n";
        m.defaultScenario =
            "# Quellmark default: start, operation, a dip, a phase jump and a stop on the grid\n"
            "network dfig\n"
            "duration 15                     # s\n"
            "plant encoder_offset 0.0        # rad, electrical encoder angle at rotor angle 0\n"
            "speed = const 1750              # rpm, stiff shaft\n"
            "Start = step 13 1 0             # run command, stop at 13 s\n"
            "# torque in N m (positive = generating): half rating at 3.5 s, rating at 5 s,\n"
            "# ramped to 0 from 12 s to 12.5 s\n"
            "TorqueCommand = pwl 3.5 0 3.5 19099 5 19099 5 38197 12 38197 12.5 0\n"
            "QPowerCommand = step 7 0 1e6    # var, positive = delivered\n"
            "grid dip 9 0.15 0.5             # s, s, pu: three-phase dip to half voltage for 150 ms\n"
            "grid jump 11 20                 # s, deg: phase jump of the source\n" +
            rideThrough;
        // Without the network: a balanced 1140 V rms, 50 Hz grid seen as line
        // voltages (ab leads phase a by 30 degrees), a 1700 V DC link, the generator at
        // 1.0 pu with its rotor angle turning at the grid frequency, the start command
        // from t = 0 and the simulation's ride-through settings. Nothing answers the
        // converter, so the rotor-side synchronisation stops for want of rotor current.
        m.openLoopScenario =
            "# Quellmark open loop: start-up on a healthy 1140 V grid, no network\n"
            "network none\n"
            "duration 3  # s\n"
            "StatorVoltAB = sine 1612.1836 50 30  # V peak, Hz, deg\n"
            "StatorVoltBC = sine 1612.1836 50 -90  # V peak, Hz, deg\n"
            "CircBkrVoltAB = sine 1612.1836 50 30  # V peak, Hz, deg\n"
            "CircBkrVoltBC = sine 1612.1836 50 -90  # V peak, Hz, deg\n"
            "GridVoltAB = sine 1612.1836 50 30  # V peak, Hz, deg\n"
            "GridVoltBC = sine 1612.1836 50 -90  # V peak, Hz, deg\n"
            "VoltDCbus = const 1700  # V\n"
            "speedPU = const 1.0  # pu\n"
            "MechAngle = angle 50  # Hz\n"
            "Start = const 1  # run command\n" +
            rideThrough;
        m.summary.stateOutputs = {"seq_Status",      "lsc_SeqStatus",
                                  "gsc_SeqStatus",   "stator_SyncStatus",
                                  "gCB_RunCmd",      "io_MainContactor_OnCmd",
                                  "lsc_PwmEnb",      "gsc_PwmEnb",
                                  "g_StatorContactorONCmd_Z1", "g_DCChopperEnbZ1",
                                  "lvrt_Action",     "hvrt_Action"};
        // g_FaultNumber is the number of the fault raised last (2: none); the
        // state buffer keeps the number cleared last and the event recorded last.
        m.summary.faultOutputs = {{"g_FaultNumber", 2.0, SummarySpec::Fault::Kind::Number, {}, false, false}};
        m.summary.codes = &quellmarkCodes();
        // The grid-sequence fault of the conditioning and the safety chain that the
        // harness opens whenever the run command is off are part of start and stop.
        // Running: the main sequence in SEQ_RUNNING with the generator side
        // delivering torque (GSC_SEQ_RUNNING_DFIG or GSC_SEQ_RUNNING_LOWSPEED).
        // The start-up rule is the summary's: Start on, seq_Status at SEQ_READY or later.
        using Cond = OperationSpec::Condition;
        m.operation.runCommand = {"Start", Cond::Test::AboveHalf, {}};
        m.operation.readyOutput = "seq_Status";
        m.operation.readyValue = 1;  // SEQ_READY
        m.operation.running = {{"seq_Status", Cond::Test::OneOf, {5}},
                               {"gsc_SeqStatus", Cond::Test::OneOf, {4, 12}}};
        m.operation.bridgeEnables = {"lsc_PwmEnb", "gsc_PwmEnb"};
        m.operation.dcLink = "lsc_VdcFbk";
        m.operation.dcLinkRef = "lsc_VdcRef";
        m.operation.lowVoltageMode = "lvrt_Action";
        m.operation.highVoltageMode = "hvrt_Action";
        // Peaks: the stator and line currents per unit of the bus's rated
        // current, the rotor current (on the rotor side) in amperes only; the
        // phase values are those the network measures for the controller (the
        // stator's through its current transformers' lag).
        using Peak = OperationSpec::Peak;
        m.operation.setpoints = {"TorqueCommand", "QPowerCommand"};
        m.operation.peaks = {{"stator current", {"plant_IsMag"}, Peak::Combine::Max, {"StatorCurA", "StatorCurB"},
                              Peak::Base::RatedCurrent},
                             {"rotor current", {"plant_IrMag"}, Peak::Combine::Max, {"RotorCurA", "RotorCurB"},
                              Peak::Base::None},
                             {"line current", {"plant_IlineD", "plant_IlineQ"}, Peak::Combine::Magnitude,
                              {"LineCurA", "LineCurB"}, Peak::Base::RatedCurrent},
                             {"DC link", {"plant_Vdc"}, Peak::Combine::Max, {}, Peak::Base::RatedDc}};
        m.conventions = {
            {{"TorqueCommand"}, "> 0 generating (the torque the generator takes from the shaft)"},
            {{"gsc_TorqueCmdIn"}, "the controller's own sign, < 0 generating (-TorqueCommand, ramped and limited)"},
            {{"plant_Te"}, "electrical torque > 0 motoring (a generating machine reads < 0)"},
            {{"QPowerCommand", "plant_Qbus"}, "> 0 reactive power delivered to the grid"},
            {{"plant_Pbus", "plant_Pstator"}, "> 0 delivered"},
            {{"plant_IgridQ"},
             "> 0 delivers reactive power (the current into the grid lags the source's angle), supporting the voltage"},
            {{}, "ride-through iq (summary, JSON): > 0 capacitive, supporting the voltage (reactive power delivered)"},
            {{},
             "plant_Breaker follows gCB_RunCmd; the controller's emulated breaker feedback follows its run "
             "request, off while Start is low and for 0.1 s after Start rises, so the breaker reads closed "
             "against an open feedback then (the summary lists only the other way round)"},
            {{},
             "units: SI (V, A, W, var, N*m, rpm); voltages and currents of the channels and probes are "
             "instantaneous values, magnitudes are phase peaks, unless said otherwise"}};
        m.plotPanels = {
            {"Main sequence", {"seq_Status"}},
            {"Converter sequences", {"lsc_SeqStatus", "gsc_SeqStatus", "stator_SyncStatus"}},
            {"DC link", {"lsc_VdcFbk", "lsc_VdcRef", "plant_Vdc"}},
            {"Grid voltage", {"grid_VMagPosPuT2"}},
            {"Power at the grid (P, Q > 0 delivered)", {"plant_Pbus", "plant_Qbus"}},
            {"Currents", {"plant_IsMag", "plant_IrMag"}},
            {"Torque (< 0 generating)", {"gsc_TorqueCmdIn", "plant_Te"}},
            {"Ride-through and chopper", {"lvrt_Action", "hvrt_Action", "g_DCChopperEnbZ1"}},
        };
        m.snapshotCaveat =
            "the state buffer does not carry the instance's held bridge voltages, its fault and event tables and a "
            "few filters: a snapshot taken while the bridges' held voltages read 0 (before they modulate, or after a "
            "stop), with no fault active, resumes bit for bit (the resumed run says so); in a later one the bridges' "
            "voltages read 0 until their next modulation step (up to 4 steps on the rotor side and 2 on the line "
            "side, by where the snapshot falls in their cycles of 5 and 3 steps), and where the snapshot's step is "
            "one of the line side's modulation steps (5 of the 15 places in their common cycle) the DC-link "
            "reference rises, falling back only at its slow rate (measured on the default run resumed at each place "
            "from 8.5 s: lsc_VdcRef reads 41.6 V above the run from the start 10 ms later at 4 of those places and "
            "59.3 V at the fifth, 29.3 and 46.1 V above it at 9 s, until the dip's ride-through sets it again, and "
            "as the run from the start at the other 10; the dip's DC-link recovery 0.05995 s against 0.0622 s, "
            "resumed at 8.5 s); its fault table starts empty on resume and holds none of the snapshot's record of "
            "faults, while its fault output still shows the last fault raised: a recorded fault is taken as still "
            "active where that output shows it within the resumed run's first 10 ms (Task3's period, the slowest "
            "task that raises faults, which raises again every fault whose cause still holds), and as no longer "
            "active where it does not";
        // Task3, every tenth Task2 of 1 ms (os_Task2Frames, 10 in the
        // simulation), is the slowest task that raises faults (the grid
        // imbalance monitor, the temperature protection); Task2 and the two
        // Task1s raise the others.
        m.faultTaskPeriod = 10e-3;
        // The references the harness latches for the host at each side's
        // modulation step, from the enables and commands it holds outside the buffer.
        m.uncarriedOutputs = {"rotorUa", "rotorUb", "rotorUc", "lineUa", "lineUb", "lineUc"};
        // The firmware's tasks take the host's samples at their own ticks: the
        // line side's Task1 every third step (150 us), the rotor side's every
        // fifth (250 us), Task2 every fourth rotor-side tick (1 ms). What each
        // input feeds there (the DC link's at both ticks: each side scales
        // its own modulation by it); an input not listed is taken every step
        // or by nothing (GridVoltAB and GridVoltBC are carried, never read).
        // Task2 reads the line side's values as the mean of the 4 values the
        // rotor-side ticks of its 1 ms frame pick of them, each the line side's
        // latest 150 us sample (0, 100 and 50 us old in turn), and the rotor
        // side's own values (its DC-link value, the stator voltage and
        // current, the rotor current, the speed and the torque error) as the
        // mean of the 4 values its ticks compute from the inputs they take.
        // It takes one such mean per 1 ms: a tone from 500 Hz on reaches its
        // grid and stator monitors, the grid power, both DC-link values, the
        // speed and the torque supervision as an alias, which the mean only
        // weakens: at 1500 Hz by 0.27 for the rotor side's picks, by 0.08 to
        // 0.41 from frame to frame for the line side's older ones.
        m.sampledInputs = {
            {150e-6, "the line side's grid voltage (its PLL, grid monitor and current loop)",
             {"CircBkrVoltAB", "CircBkrVoltBC"}},
            {150e-6, "the line-side current loop", {"LineCurA", "LineCurB"}},
            {150e-6, "the DC-link voltage regulation, the chopper and the line side's modulation", {"VoltDCbus"}},
            {1e-3,
             "Task2's 1 ms values of the line side's voltage and current (lsc_VabT2, lsc_VbcT2, lsc_IdFbkT2, "
             "lsc_IqFbkT2, lsc_AcVoltMagT2, grid_VMagPosPuT2, lsc_PllOmegaT2 and the other means): the grid "
             "monitor's RMS window and voltage flags, the ride-through detection and the grid over- and "
             "under-voltage trips (grid_VMagPosPuT2), the AC-loss check (lsc_AcVoltMagT2), the monitored "
             "frequency (lsc_PllOmegaT2), and the grid power (grid_Power, grid_PowerFil, grid_QPowerFil)",
             {"CircBkrVoltAB", "CircBkrVoltBC", "LineCurA", "LineCurB"},
             4,
             150e-6},
            {1e-3, "Task2's 1 ms DC-link value lsc_VdcFbkT2 (the precharge checks and the DC under-voltage trip)",
             {"VoltDCbus"}, 4, 150e-6},
            {250e-6, "the stator voltage (its PLL, synchronisation and monitor)", {"StatorABFilt", "StatorBCFilt"}},
            {250e-6, "the stator current (stator power and over-current supervision)", {"StatorCurA", "StatorCurB"}},
            {250e-6, "the rotor current loop", {"RotorCurA", "RotorCurB"}},
            {250e-6, "the rotor side's speed and rotor angle", {"speedPU", "MechAngle"}},
            {250e-6, "the torque command's ramp", {"TorqueCommand"}},
            {250e-6, "the rotor side's modulation and voltage headroom", {"VoltDCbus"}},
            {1e-3, "the rotor side's 1 ms Task2 DC-link value gsc_VdcFbkT2 (its power-dip and torque-derating limits)",
             {"VoltDCbus"}, 4},
            {1e-3,
             "Task2's 1 ms values of the stator voltage (stator_VMagT2, stator_VdFbkT2, stator_VqFbkT2, "
             "stator_PllOmegaT2 and its sequence parts): the stator monitor's voltage-loss and PLL checks, the "
             "synchronisation's voltage and frequency errors, the stator voltage regulation, the stator and grid "
             "power (stator_Power, grid_Power) and, through the torque estimate, the torque-error supervision",
             {"StatorABFilt", "StatorBCFilt"}, 4},
            {1e-3,
             "Task2's 1 ms values of the stator current (stator_IdFbkT2, stator_IqFbkT2, the phases' squares "
             "stator_Ia2T2 to stator_Ic2T2): the stator over-current trips, the stator and grid power (stator_Power, "
             "grid_Power), the grid current, the CT check and, through the torque estimate, the torque-error "
             "supervision",
             {"StatorCurA", "StatorCurB"}, 4},
            {1e-3,
             "Task2's 1 ms values of the rotor current (gsc_IdFbkT2, gsc_IqFbkT2 in the control frame the rotor "
             "angle turns, gsc_IaT2 to gsc_IcT2): the dynamic current limit, the CT check and the synchronisation's "
             "start averages",
             {"RotorCurA", "RotorCurB", "MechAngle"}, 4},
            {1e-3,
             "Task2's 1 ms speed values (gsc_OmegaRotorT2, gsc_SpeedFbkT2): the speed in rpm and its flags "
             "(gsc_SpeedRpmT2), the rotor-speed filter and the synchronisation's frequency error",
             {"speedPU"}, 4},
            {1e-3, "Task2's 1 ms torque error gsc_TorqueErrT2 (the torque-error alarm and trip)", {"TorqueCommand"}, 4},
            {1e-3, "the reactive-power command", {"QPowerCommand"}},
        };
        m.summary.finalOutputs = {"lsc_VdcFbk",      "lsc_VdcRef",     "lsc_PllOmegaT2",
                                  "grid_VMagPosPuT2", "gsc_TorqueCmdIn", "command_QPower",
                                  "lsc_Vab",         "InterruptCounter"};
        return m;
    }();
    return info;
}

}  // namespace simhost
