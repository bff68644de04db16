#include "lsc/LSC_PhaseLockLoop.h"

void LSC_PhaseLockLoop() {}
void Stator_PhaseLockLoop() {}
