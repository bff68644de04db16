// averaging of signals between the task rates
#pragma once

void Datapass_PushTask1();
