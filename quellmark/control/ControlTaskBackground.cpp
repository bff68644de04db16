#include "control/ControlTaskBackground.h"

#include "state/StateVars.h"

void Control_BackgroundTask() {
    g_TaskBackgroundDone = 1;
    g_TasksInited = (g_Task3Done != 0 && g_TaskBackgroundDone != 0) ? 1 : 0;
}
