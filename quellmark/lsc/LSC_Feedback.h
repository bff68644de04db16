// Line-side measurements and the filter-branch RMS sums.
#pragma once

void LSC_Feedback();
// DC-link reciprocal, over-voltage and imbalance checks, the regulated DC
// voltage; the last step of LSC_Feedback.
void LSC_ProcessFeedback();
void LSC_RMS_Task1();
