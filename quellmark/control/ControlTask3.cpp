#include "control/ControlTask3.h"

void Control_Task3() {}
