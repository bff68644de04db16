/*
 * Stands in front of six controller functions at link time: the wrappers note a call in one shared
 * list before they hand it to the real function. Because the entry is made first, its two
 * parameter members show the state before that function ran. The list is never emptied here; a
 * caller that wants a fresh trace clears it through the reference from calls(), while names() and
 * codes() return copies.
 */
#include "StartupTrace.h"

#include "control/EventCodes.h"
#include "params/ParamBlock.h"

namespace trace {

bool runControlInit = true;

std::vector<Call>& calls() {
    // Built on first use, so a wrapped call made during another file's static initialisation still
    // finds a constructed vector.
    static std::vector<Call> all;
    return all;
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.function);
    return out;
}

std::vector<uint32_t> codes(const std::string& function) {
    std::vector<uint32_t> out;
    for (const Call& c : calls())
        if (c.function == function) out.push_back(c.code);
    return out;
}

namespace {
void record(const char* function, uint32_t code = 0) {
    calls().push_back({function, code, gParam.sys_VariantId, gParam.saberSim_SimMode});
}
}  // namespace

}  // namespace trace

// The wrapped functions by their linker names (--wrap works on those).
extern "C" {
void __real__Z12Control_Initv();
void __real__Z8InitDatav();
void __real__Z14Parameter_Initv();
void __real__Z15Parameter_Rulesv();
void __real__Z12PushOneEventj(uint32_t code);
void __real__Z20Fault_PushTask2Faultj(uint32_t code);

void __wrap__Z12Control_Initv() {
    trace::record("Control_Init");
    // The call is recorded even when the flag holds back the real initialisation.
    if (trace::runControlInit) __real__Z12Control_Initv();
}
void __wrap__Z8InitDatav() {
    trace::record("InitData");
    __real__Z8InitDatav();
}
void __wrap__Z14Parameter_Initv() {
    trace::record("Parameter_Init");
    __real__Z14Parameter_Initv();
}
void __wrap__Z15Parameter_Rulesv() {
    trace::record("Parameter_Rules");
    __real__Z15Parameter_Rulesv();
}
// Only the parameter set's own one-shot events are of interest here.
void __wrap__Z12PushOneEventj(uint32_t code) {
    if (code == Event_ParameterInited || code == Event_ParameterRules) trace::record("PushOneEvent", code);
    __real__Z12PushOneEventj(code);
}
void __wrap__Z20Fault_PushTask2Faultj(uint32_t code) {
    trace::record("Fault_PushTask2Fault", code);
    __real__Z20Fault_PushTask2Faultj(code);
}
}
