// DC-link voltage regulator and the line-side over-current retry.
#pragma once

void LSC_DCLinkVReg();
void LSC_OverCurrentRetry();
