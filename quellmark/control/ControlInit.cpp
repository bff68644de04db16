#include "control/ControlInit.h"

void Control_Init() {}
