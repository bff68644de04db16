// Line-side regulator states while the current loop is off.
#pragma once

void GridControl_PreControl();
