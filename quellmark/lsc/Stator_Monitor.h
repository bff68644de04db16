// Task1 stator voltage monitor.
#pragma once

void Stator_Monitor_Task1();
