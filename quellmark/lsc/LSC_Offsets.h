// Zero-offset calibration of the measurement channels: line side and grid
// (line-side Task1), DC-link halves (Task2), rotor and stator (rotor-side Task1).
#pragma once

void Feedback_OffsetsGrid();
void Feedback_OffsetsVdcT2();
void Feedback_OffsetsGen();
