// One step of the second-order band-pass H(s) = 2*zeta*omega*s /
// (s^2 + 2*zeta*omega*s + omega^2), discretised with the bilinear transform.
// The caller owns the history of each filtered signal.
#pragma once

// y: output; y1, y2: previous outputs; x: input; x1, x2: previous inputs;
// zeta: damping ratio; omega: centre angular frequency, rad/s; T: sample period, s.
void BandPassFilter(float& y, float& y1, float& y2, const float& x, float& x1, float& x2, float zeta, float omega,
                    float T);
