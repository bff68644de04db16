// Current-model flux observer of the low-speed (induction-machine) mode.
#pragma once

void LowSpeed_FluxObserver();
