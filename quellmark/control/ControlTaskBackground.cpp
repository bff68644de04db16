#include "control/ControlTaskBackground.h"

void Control_BackgroundTask() {}
