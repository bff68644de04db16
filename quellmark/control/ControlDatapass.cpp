#include "control/ControlDatapass.h"

void Datapass_PushTask1() {}
void Datapass_PushTask2() {}
void Datapass_PopTask1() {}
void Datapass_PopTask2() {}
