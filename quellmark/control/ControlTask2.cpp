#include "control/ControlTask2.h"

void Control_Task2() {}
