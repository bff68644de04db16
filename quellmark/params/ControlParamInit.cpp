#include "params/ControlParamInit.h"

#include "params/ParamBlock.h"

void Parameter_Init() {}

void ParamForce_Startup(int) {}

void Param_ResetToLoadTime() {
    gParam = ParamBlock{};
    gParamOverride = ParamOverrideBitmap{};
}
