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
        // The rotor side takes the stator voltage only while the stator
        // contactor is open: closed, its stator voltage is the line side's
        // breaker voltage.
        // Task2 reads the line side's values as the mean of the 4 values the
        // rotor-side ticks of its 1 ms frame pick of them, each the line side's
        // latest 150 us sample (0, 100 and 50 us old in turn), and the rotor
        // side's own values as the mean of the 4 values its ticks compute from
        // the inputs they take. It takes one such mean per 1 ms, so what
        // reaches a mean at 500 Hz or above reaches Task2 as an alias, which
        // the mean only weakens. A value in a rotating frame (the grid PLL's,
        // the stator PLL's, at the grid's 50 Hz; the rotor current's control
        // frame at the slip's frequency) has the tone at f - f0 and f + f0; a
        // phase current's square at f - f0 and f + f0 with the current's own
        // 50 Hz and at 2 f; the speed passes its 50 1/s low-pass (P[199])
        // before the mean, the sequence parts of the voltages the
        // decomposition's 157 1/s one (P[660], half the grid's 2 pi 50 Hz),
        // and the torque command its 5 pu/s ramp (P[653] times the rated
        // 38197 N m; 0.333 pu/s, P[1303], after a low-voltage ride-through).
        // The torque error is the command less the torque estimate, which the
        // rotor current loop moves with the command: on network dfig the
        // error carries a share of the command's part that depends on where
        // the rotor side's 250 us ticks see the tone (its alias at 4 kHz),
        // measured in bands (tests/simhost/test_task2_tones.cpp): where the
        // loop follows the command (near 0 Hz) little, near 2000 Hz, where
        // the mean all but cancels the command's own part, several times it.
        using Seen = ModelInfo::MeanValues::Seen;
        using Angle = ModelInfo::MeanValues::Angle;
        const std::vector<std::string> breaker = {"CircBkrVoltAB", "CircBkrVoltBC"}, line = {"LineCurA", "LineCurB"},
                                       rotor = {"RotorCurA", "RotorCurB"};
        constexpr double kSequenceLowPass = 0.5 * 2 * 3.14159265358979 * 50;  // 1/s, P[660]
        constexpr double kTorqueRamp = 5 * 38197.1875, kTorqueRampAfterLvrt = 0.333 * 38197.1875;  // N m/s
        const std::vector<ModelInfo::MeanValues::LoopShare> torqueErrorShares = {
            {7, 430, 0.069, 1.19, "where the loop follows the command, the more the nearer 0 Hz"},
            {430, 1900, 0.638, 1.34, ""},
            {1900, 1994, 0.744, 3.61, "where the mean all but cancels the command's own part"},
        };
        const std::string torqueRamp = "the torque command's ramp (5 pu/s of its rated 38197 N*m)";
        const std::string afterLvrt = "after a low-voltage ride-through, at 0.333 pu/s";
        const std::string open = "while the stator contactor is open (closed, the rotor side takes CircBkrVoltAB and "
                                 "CircBkrVoltBC for it)";
        m.gridPllEvery = 150e-6;
        // Two line voltages make the three phase voltages, two phase
        // currents the three currents (the third their negative sum): one
        // alone is a single axis, half of it in each turning direction. The
        // voltages a frame takes are line voltages, its currents phase
        // currents, by their channels.
        m.frameShares = {
            {"V", 1.0 / 3, "a third",
             "a tone on one line voltage is, after the phases' transform, a single axis of two thirds of it, half "
             "of that turning each way"},
            {"A", 0.5773502691896258,
             "1/sqrt(3)", "a tone on one phase current, the third phase taking its negative, is, after the phases' "
             "transform, a single axis of 2/sqrt(3) of it, half of that turning each way"},
        };
        m.sampledInputs = {
            {150e-6, "the line side's grid voltage (its PLL, grid monitor and current loop; and, while the stator "
                     "contactor is closed, the rotor side's stator voltage)",
             breaker},
            {150e-6, "the line-side current loop", line},
            {150e-6, "the DC-link voltage regulation, the chopper and the line side's modulation", {"VoltDCbus"}},
            {1e-3,
             "Task2's 1 ms values of the line side's voltage and current: the grid monitor's RMS window and voltage "
             "flags, the ride-through detection and the grid over- and under-voltage trips (grid_VMagPosPuT2), the "
             "AC-loss check (lsc_AcVoltMagT2), the monitored frequency (lsc_PllOmegaT2) and the grid power "
             "(grid_Power, grid_PowerFil, grid_QPowerFil)",
             {"CircBkrVoltAB", "CircBkrVoltBC", "LineCurA", "LineCurB"},
             4,
             150e-6,
             "",
             {{"lsc_VabT2 and lsc_VbcT2", Seen::AtTone, "", breaker},
              {"lsc_VdFbkT2, lsc_VqFbkT2, lsc_AcVoltMagT2, grid_VMagPosPuT2 and lsc_PllOmegaT2", Seen::InFrame,
               "in the grid PLL's frame, the frequency through the PLL's proportional gain", breaker},
              {"the sequence parts lsc_VdPosFilT2 to lsc_VqNegFilT2 (lsc_VMagPos, lsc_VMagNeg)", Seen::InFrame, "",
               breaker, "", Angle::OfSample, kSequenceLowPass, "the decomposition's low-pass"},
              {"lsc_IdFbkT2 and lsc_IqFbkT2", Seen::InFrame, "in the grid PLL's frame", line},
              {"the stator voltage's values stator_VdFbkT2, stator_VqFbkT2, stator_VMagT2 and stator_PllOmegaT2",
               Seen::InFrame, "in the stator PLL's frame", breaker, "while the stator contactor is closed",
               Angle::AtPick}}},
            {1e-3, "Task2's 1 ms DC-link value lsc_VdcFbkT2: the precharge checks and the DC under-voltage trip",
             {"VoltDCbus"}, 4, 150e-6, "", {{"lsc_VdcFbkT2", Seen::AtTone}}},
            {250e-6, "the stator voltage (its PLL, synchronisation and monitor)", {"StatorABFilt", "StatorBCFilt"}, 0, 0,
             open},
            {250e-6, "the stator current (stator power and over-current supervision)", {"StatorCurA", "StatorCurB"}},
            {250e-6, "the rotor current loop", rotor},
            {250e-6, "the rotor side's speed and rotor angle", {"speedPU", "MechAngle"}},
            {250e-6, "the torque command's ramp", {"TorqueCommand"}},
            {250e-6, "the rotor side's modulation and voltage headroom", {"VoltDCbus"}},
            {1e-3, "the rotor side's 1 ms Task2 DC-link value gsc_VdcFbkT2: its power-dip and torque-derating limits",
             {"VoltDCbus"}, 4, 0, "", {{"gsc_VdcFbkT2", Seen::AtTone}}},
            {1e-3,
             "Task2's 1 ms values of the stator voltage: the stator monitor's voltage-loss and PLL checks, the "
             "synchronisation's voltage and frequency errors, the stator voltage regulation, the stator and grid "
             "power (stator_Power, grid_Power) and, through the torque estimate, the torque-error supervision",
             {"StatorABFilt", "StatorBCFilt"},
             4,
             0,
             open,
             {{"stator_VdFbkT2, stator_VqFbkT2, stator_VMagT2 and stator_PllOmegaT2", Seen::InFrame,
               "in the stator PLL's frame, the frequency through the PLL's proportional gain", {}, "",
               Angle::GridPllOrAtPick},
              {"the sequence parts stator_VdPosFilT2 to stator_VqNegFilT2 (stator_VMagPos, stator_VMagNeg)",
               Seen::InFrame, "", {}, "", Angle::GridPllOrAtPick, kSequenceLowPass, "the decomposition's low-pass"}}},
            {1e-3,
             "Task2's 1 ms values of the stator current: the stator over-current trips, the stator and grid power "
             "(stator_Power, grid_Power), the grid current, the CT check and, through the torque estimate, the "
             "torque-error supervision",
             {"StatorCurA", "StatorCurB"},
             4,
             0,
             "",
             {{"stator_IdFbkT2 and stator_IqFbkT2", Seen::InFrame, "in the grid PLL's frame", {}, "", Angle::GridPll},
              {"the phases' squares stator_Ia2T2 to stator_Ic2T2", Seen::Squared}}},
            {1e-3,
             "Task2's 1 ms values of the rotor current: the dynamic current limit, the CT check and the "
             "synchronisation's start averages",
             {"RotorCurA", "RotorCurB", "MechAngle"},
             4,
             0,
             "",
             {{"gsc_IaT2 to gsc_IcT2", Seen::AtTone, "", rotor},
              {"gsc_IdFbkT2 and gsc_IqFbkT2", Seen::InRotorFrame, "in the control frame", rotor, "", Angle::AtPick},
              {"gsc_IdFbkT2 and gsc_IqFbkT2", Seen::AtTone,
               "in proportion to the rotor current, whose control frame the angle turns", {"MechAngle"}}}},
            {1e-3,
             "Task2's 1 ms speed values: the rotor-speed filter and the synchronisation's frequency error "
             "(gsc_OmegaRotorT2), the speed in rpm gsc_SpeedRpmT2 with its flags, the speed-dependent current "
             "limits and, through their 10 ms means, the speed trips (gsc_SpeedFbkT2)",
             {"speedPU"},
             4,
             0,
             "",
             {{"gsc_OmegaRotorT2", Seen::AtTone},
              {"gsc_SpeedFbkT2 and gsc_SpeedRpmT2", Seen::AtTone, "", {}, "", Angle::OfSample, 50, "the speed's low-pass"}}},
            {1e-3,
             "Task2's 1 ms torque values, while the rotor side runs (stopped, its torque command is 0): the "
             "torque-error alarm and trip (gsc_TorqueErrT2) and, through its 10 ms mean, the grid-power torque "
             "compensation (gsc_TorqueCmdInT2)",
             {"TorqueCommand"},
             4,
             0,
             "",
             {{"gsc_TorqueCmdInT2", Seen::AtTone, "", {}, "", Angle::OfSample, 0, "", kTorqueRamp, kTorqueRampAfterLvrt, torqueRamp,
               afterLvrt},
              {"gsc_TorqueErrT2", Seen::AtTone, "", {}, "", Angle::OfSample, 0, "", kTorqueRamp, kTorqueRampAfterLvrt, torqueRamp,
               afterLvrt, torqueErrorShares,
               "the torque estimate, which the rotor current loop moves with the command",
               "network dfig at 1300, 1750 and 1950 rpm and 10000 and 35000 N*m"}}},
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
