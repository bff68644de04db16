// the background task, run after every Task3
#pragma once

void Control_BackgroundTask();
