/*
 * Evaluates sine and cosine of one angle in double precision; the angle needs no prior wrapping.
 */
#include "control/DqTransformation.h"

#include <cmath>

void gSinCos_SinCos(SinCosPair& pair, double angle) {
    pair.Sin = std::sin(angle);
    pair.Cos = std::cos(angle);
}
