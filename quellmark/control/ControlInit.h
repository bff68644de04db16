// controller initialisation: task periods and start values
#pragma once

void Control_Init();
