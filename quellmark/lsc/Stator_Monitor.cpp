#include "lsc/Stator_Monitor.h"

void Stator_Monitor_Task1() {}
