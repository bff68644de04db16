// Line-side measurements and the filter-branch RMS sums.
#pragma once

void LSC_Feedback();
void LSC_RMS_Task1();
