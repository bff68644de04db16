// Grid and stator phase-locked loops.
#pragma once

void LSC_PhaseLockLoop();
void Stator_PhaseLockLoop();
