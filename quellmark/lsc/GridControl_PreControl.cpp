#include "lsc/GridControl_PreControl.h"

void GridControl_PreControl() {}
