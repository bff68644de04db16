// Small value types shared by the controller modules.
#pragma once

// Sine and cosine of one angle, filled by gSinCos_SinCos and read by the transforms.
struct SinCosPair {
    double Sin = 0.0;
    double Cos = 0.0;
};
