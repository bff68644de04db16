#include "params/ControlParamRule.h"

#include "control/ControlEvent.h"

void SaberSim_ParameterRules() {}

void Parameter_InitRules() {}

void Parameter_ConfigRules() {}

void LSC_ParametersRule() {}

void GSC_ParametersRule() {}

void Parameters_PumpbackRule() {}

void Parameter_Rules() {
    PushOneEvent(Event_ParameterRules);
    SaberSim_ParameterRules();
    Parameter_InitRules();
    Parameter_ConfigRules();
    LSC_ParametersRule();
    GSC_ParametersRule();
    Parameters_PumpbackRule();
    SaberSim_ParameterRules();
}
