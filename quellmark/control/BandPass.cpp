/*
 * Advances the filter's difference equation by one sample, then shifts its histories.
 */
#include "control/BandPass.h"

void BandPassFilter(float& y, float& y1, float& y2, const float& x, float& x1, float& x2, float zeta, float omega,
                    float T) {
    const float K1 = ((4.0f * zeta) * T) * omega;
    const float K2 = ((T * T) * omega) * omega;
    y = (x * K1 - x2 * K1 - (2.0f * K2 - 8.0f) * y1 - (K2 - K1 + 4.0f) * y2) / (K2 + K1 + 4.0f);
    // Older slots shift first, or y1 would be overwritten before it is saved.
    y2 = y1;
    y1 = y;
    x2 = x1;
    x1 = x;
}
