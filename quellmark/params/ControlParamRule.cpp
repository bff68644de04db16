#include "params/ControlParamRule.h"

void Parameter_Rules() {}
