// Zero-offset calibration of the DC-link voltage channels.
#pragma once

void Feedback_OffsetsVdcT2();
void Feedback_OffsetsGen();
