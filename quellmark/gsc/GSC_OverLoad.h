// Overload integrators and converter current limits.
#pragma once

void OverLoadCalc_Task3();
