#include "control/ControlDatapass.h"

void Datapass_PushTask1() {}
