// Simulation test code: the start-up that every Init runs, and a test hook.
#pragma once

void initForceParm();
void testadd();
