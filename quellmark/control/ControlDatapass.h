// Averaging of signals between the task rates: Task1 signals into their Task2
// copies (suffix T2), Task2 signals into their Task3 copies (suffix T3).
#pragma once

void Datapass_PushTask1();
void Datapass_PushTask2();
void Datapass_PopTask1();
void Datapass_PopTask2();
