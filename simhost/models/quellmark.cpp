#include "../ModelInfo.h"
#include "ModelChannels.h"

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
        m.inputChannels = quellmarkInputChannels();
        m.outputChannels = quellmarkOutputChannels();
        m.inputs = channelNames(m.inputChannels);
        m.outputs = channelNames(m.outputChannels);
        // A balanced 1140 V rms, 50 Hz grid seen as line voltages (ab leads phase a by
        // 30 degrees), a 1700 V DC link, the generator at 1.0 pu with its rotor angle
        // turning at the grid frequency, the start command from t = 0 and the
        // simulation's ride-through settings.
        m.defaultScenario =
            "# Quellmark default: start-up on a healthy 1140 V grid\n"
            "duration 3\n"
            "StatorVoltAB = sine 1612.1836 50 30\n"
            "StatorVoltBC = sine 1612.1836 50 -90\n"
            "CircBkrVoltAB = sine 1612.1836 50 30\n"
            "CircBkrVoltBC = sine 1612.1836 50 -90\n"
            "GridVoltAB = sine 1612.1836 50 30\n"
            "GridVoltBC = sine 1612.1836 50 -90\n"
            "VoltDCbus = const 1700\n"
            "speedPU = const 1.0\n"
            "MechAngle = angle 50\n"
            "Start = const 1\n"
            "frt_HvrtIqRefOnLvl = const 1.14\n"
            "frt_HvrtIqRefHyst = const 0.08\n"
            "frt_HvrtIqMargin = const 1\n"
            "frt_HvrtLscDeadbandPu = const 0.15\n"
            "frt_HvrtDeadbandPu = const 0.1\n"
            "frt_HvrtIqMagMargin = const 0\n"
            "frt_AsymHvrtOnLvl = const 30\n";
        m.summary.stateOutputs = {"seq_Status",      "lsc_SeqStatus",
                                  "gsc_SeqStatus",   "stator_SyncStatus",
                                  "gCB_RunCmd",      "io_MainContactor_OnCmd",
                                  "lsc_PwmEnb",      "gsc_PwmEnb",
                                  "g_StatorContactorONCmd_Z1", "g_DCChopperEnbZ1",
                                  "lvrt_Action",     "hvrt_Action"};
        m.summary.faultOutputs = {{"g_FaultNumber", 2.0}};
        m.summary.finalOutputs = {"lsc_VdcFbk",      "lsc_VdcRef",     "lsc_PllOmegaT2",
                                  "grid_VMagPosPuT2", "gsc_TorqueCmdIn", "command_QPower",
                                  "lsc_Vab",         "InterruptCounter"};
        return m;
    }();
    return info;
}

}  // namespace simhost
