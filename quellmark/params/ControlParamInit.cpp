/*
 * Loads the parameter block gParam and settles which writer wins through a fixed mark per member
 * number. Rule stores give way to a mark, variant stores give way to an existing mark and
 * otherwise set it, and force stores overwrite regardless and set it. Parameter_Init applies the
 * default table as rule stores, so members marked earlier keep their values.
 */
#include "params/ControlParamInit.h"

#include <cstdint>
#include <cstring>

#include "control/ControlEvent.h"
#include "control/ControlInit.h"
#include "control/NumericConvert.h"
#include "host/HalEmulation.h"
#include "state/StateVars.h"

namespace {

// Writes a value of the member's kind into P[n]; the four slots that nothing
// uses are never written.
void storeWord(int n, const ParamWord& value) {
    // The number is not checked here, so callers have to validate it first.
    const ParamMemberInfo& m = kParamMembers[n];
    char* at = reinterpret_cast<char*>(&gParam) + m.offset;
    switch (m.kind) {
    case ParamKind::F32: std::memcpy(at, &value.f32, sizeof value.f32); break;
    case ParamKind::I32: std::memcpy(at, &value.i32, sizeof value.i32); break;
    case ParamKind::U32: std::memcpy(at, &value.u32, sizeof value.u32); break;
    case ParamKind::I64: std::memcpy(at, &value.i64, sizeof value.i64); break;
    case ParamKind::Addr: std::memcpy(at, &value.addr, sizeof value.addr); break;
    case ParamKind::Spare32: break;
    }
}

bool isMemberNumber(int n) { return n >= 0 && n < kParamCount; }

// Rule store of a member given by reference, the value already in its type.
template <class T>
void ruleStoreAt(T& member, T value) {
    // A reference outside gParam, such as a member of a copy, yields -1 and the store is dropped
    // silently.
    const int n = Param_NumberOf(&member);
    if (n < 0 || Param_IsFixed(n)) return;
    member = value;
}

}  // namespace

int Param_NumberOf(const void* member) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(&gParam);
    const uintptr_t at = reinterpret_cast<uintptr_t>(member);
    // The lower bound is tested first because the unsigned subtraction would wrap below it.
    if (at < base || at - base >= sizeof(ParamBlock)) return -1;
    const uintptr_t offset = at - base;
    // Offsets ascend with the member number.
    int lo = 0;
    int hi = kParamCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (kParamMembers[mid].offset == offset) return mid;
        if (kParamMembers[mid].offset < offset)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    // An address inside a member, not at its start, also ends here.
    return -1;
}

void Param_RuleStore(int n, ParamWord value) {
    if (!isMemberNumber(n) || Param_IsFixed(n)) return;
    storeWord(n, value);
}

void Param_Rule(float& member, double value) { ruleStoreAt(member, static_cast<float>(value)); }
void Param_Rule(int32_t& member, double value) { ruleStoreAt(member, Util_TruncToInt32(value)); }
void Param_Rule(uint32_t& member, double value) { ruleStoreAt(member, Util_TruncToUint32Low(value)); }
void Param_Rule(int64_t& member, double value) { ruleStoreAt(member, Util_TruncToInt64(value)); }
void Param_Rule(void*& member, void* value) { ruleStoreAt(member, value); }

void Param_VariantStore(int n, ParamWord value) {
    if (!isMemberNumber(n) || Param_IsFixed(n)) return;
    // The mark is set even for a spare slot, where storeWord writes nothing.
    Param_SetFixed(n);
    storeWord(n, value);
}

void Param_ForceStore(int n, ParamWord value) {
    if (!isMemberNumber(n)) return;
    Param_SetFixed(n);
    storeWord(n, value);
}

void Param_CommissioningStore() {
    gParam.sys_VariantId = 3;
    // The mark keeps the default loop in Parameter_Init from storing over number 0.
    Param_SetFixed(0);
}

void Param_ResetToLoadTime() {
    gParam = ParamBlock{};
    // If old marks survived, the next default load would skip those members.
    gParamOverride = ParamOverrideBitmap{};
}

// Default load: the commissioning check, every default under the rule
// discipline in ascending member order, then the controller initialisation
// from the values just loaded.
void Parameter_Init() {
    PushOneEvent(Event_ParameterInited);
    if (HAL_isCommissionOK() == 0) Param_CommissioningStore();
    for (const ParamDefault& d : kParamDefaults) {
        ParamWord value = d.value;
        // The stamp replaces the table value in the local copy only.
        if (d.source == ParamSource::FirmwareStamp) value.i64 = g_fwVerDsp;
        Param_RuleStore(d.number, value);
    }
    Control_Init();
}

// Entries apply in table order, so a number listed twice for one step ends with the later value.
void ParamForce_Startup(int startupStep) {
    for (const ParamForcing& f : kParamForcings)
        if (f.startupStep == startupStep) Param_ForceStore(f.number, f.value);
}
