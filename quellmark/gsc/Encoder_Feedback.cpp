#include "gsc/Encoder_Feedback.h"

#include "control/DqTransformation.h"
#include "params/ParamBlock.h"
#include "state/StateVars.h"

// Hooks of an encoder interface (position, index error, speed); this converter
// takes the encoder angle from the host.
void Encoder_UpdateTask1() {}
void Encoder_UpdateTask2() {}

void Encoder_AngFbkCompensateTask1() {
    if (g_IndexError == 1 && gParam.gsc_EncoderIndexErrEnb != 0) {
        // Index pulse missing: advance the angle by the mean mechanical speed
        // times the pole pairs over one Task1 period, rad.
        g_EncoderElecAngleCal =
            static_cast<float>(math_Modulo2Pi(g_EncoderElecAngleCal + gsc_SpeedFbkT3 * generator_PolePairs * dt1Gsc));
        g_EncoderPosn = g_EncoderElecAngleCal;
    } else {
        g_EncoderElecAngleCal = g_EncoderElecAngle;
        g_EncoderPosn = static_cast<float>(math_Modulo2Pi(g_EncoderElecAngle));
    }
}
