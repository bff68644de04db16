#include "lsc/TemperatureFeedback.h"

void Protection_Temperature_Task2() {}
void Protection_Temperature_Task3() {}
