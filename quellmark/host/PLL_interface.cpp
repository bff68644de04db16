/*
 * Creates, steps and deletes one model object around controller variables that are global to the
 * process. Init builds the start-up state and saves it to the host's buffer; each Step restores
 * that buffer, applies the inputs, runs the controller and saves again, so the buffer carries the
 * state from call to call.
 */
#include "host/PLL_interface.h"

#include <cstdio>
#include <new>

#include "control/NumericConvert.h"
#include "host/BIOSEmulation.h"
#include "host/HostChannelCopies.h"
#include "host/HostChannels.h"
#include "host/PLLTEST.h"
#include "host/testCode.h"
#include "params/ControlParamInit.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"
#include "state/varInput.h"

namespace {

// The termination text, as the bytes of its code page 936 encoding.
constexpr char kTerminateText[] = "\xD6\xB4\xD0\xD0\xD6\xD5\xD6\xB9\xBA\xAF\xCA\xFD";

}  // namespace

// Every Init starts from the load-time values of the controller variables and
// of the parameter block, whatever ran before it in the process.
void Quellmark_ResetToLoadTime() {
    g_state = ControllerState{};
    g_local = InstanceLocals{};
    g_process = ProcessVars{};
    Param_ResetToLoadTime();
}

void MsgPrint(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int32_t InitQuellmark(PLLTEST** object, int32_t, int32_t, int32_t, double* params, double*,
                      double*, int32_t, char* state, double, double) {
    PLLTEST* obj = new (std::nothrow) PLLTEST();
    *object = obj;
    if (!obj) {
        MsgPrint("instance create failed");
        return 1;
    }
    obj->init();
    // Must follow init, which sets the nominal 314.159 rad/s; params[0] is a frequency in Hz.
    obj->Omega = 6.283185307179586 * params[0];
    Quellmark_ResetToLoadTime();
    initForceParm();
    // The first Step begins with a restore, so the start-up state has to be in the buffer already.
    DataBackup(state);
    return 0;
}

int32_t StepQuellmark(PLLTEST* object, int32_t, const double* in, double* out, int32_t snapshot,
                      char* state, double) {
    // Restoring comes before the inputs are applied, so that old saved values cannot replace this
    // step's inputs.
    DataRestore(state);
    object->Va = in[HostIn::StatorVoltAB];
    object->Vb = in[HostIn::StatorVoltBC];
    object->Vc = in[HostIn::CircBkrVoltAB];

    HostChannels_CopyInputs(in);
    // The host gives the full DC-link voltage and each half gets an equal share: 1100 V becomes
    // 550 V and 550 V.
    VoltDCbus1 = 0.5 * in[HostIn::VoltDCbus];
    VoltDCbus2 = 0.5 * in[HostIn::VoltDCbus];
    StatorVoltABFilt = StatorABFilt;
    StatorVoltBCFilt = StatorBCFilt;
    saberSim_TorqueCommand = static_cast<float>(in[HostIn::TorqueCommand]);
    saberSim_QPowerCommand = static_cast<float>(in[HostIn::QPowerCommand]);
    EnableSimFault = Util_TruncToInt32(in[HostIn::EnableSimFault]);
    DisEnableFRT_Function = Util_TruncToInt32(in[HostIn::DisEnableFRT_Function]);
    // Ride-through settings the host gives every step.
    HostChannels_CopyParameters(in);

    object->step();
    testadd();
    StepCal();
    DataBackup(state);

    HostChannels_CopyOutputs(out);

    // Placed after DataBackup so that the backup cannot overwrite the snapshot; the object writes
    // it only once.
    if (snapshot == 1) object->snapshot_test(state);
    return 0;
}

int32_t TerminateQuellmark(PLLTEST* object) {
    MsgPrint(kTerminateText);
    delete object;
    return 0;
}
