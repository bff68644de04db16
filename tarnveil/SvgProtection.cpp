// Converter and grid power, the indicator table, and the two-stage over- and
// under-voltage protection on the RMS line voltages of measuring point 1.
#include "SvgBlocks.h"
#include "SvgChannels.h"
#include "SvgControl.h"

namespace {

// Active and reactive power of three line voltages (ab, bc, ca) and three
// phase currents, each divided by sqrt(3).
void ThreePhasePower(const float v[3], const float i[3], float& p, float& q) {
    p = (v[0] * i[0] - v[1] * i[2]) * 0.5773502f;
    q = v[1] * i[0] * 0.3333333f + v[2] * i[1] * 0.3333333f + v[0] * i[2] * 0.3333333f;
}

float Smooth(float y, float x, float rate) { return y + (x - y) * (rate * 0.00001f); }

constexpr uint32_t kOvStage1Steps = 30000;   // 1.5 s of host steps
constexpr uint32_t kOvStage2Steps = 240000;  // 12 s
constexpr uint32_t kUvStage1Steps = 30000;   // 1.5 s
constexpr uint32_t kUvStage2Steps = 50000;   // 2.5 s

// One count of a protection stage; the trip flag is 1 while it stands at its limit.
void CountStage(uint32_t& count, uint16_t& trip, uint32_t limit) {
    count += 1;
    if (count >= limit) {
        count = limit;
        trip = 1;
    } else {
        trip = 0;
    }
}

// Two-stage protection: stage 1 is tested first and holds stage 2's count;
// a stage whose condition or enable drops restarts from zero.
void RunStages(bool enabled, bool stage1, bool stage2, uint32_t& count1, uint32_t& count2,
               uint16_t& trip, uint32_t limit1, uint32_t limit2) {
    if (enabled && stage1) {
        CountStage(count1, trip, limit1);
    } else if (enabled && stage2) {
        count1 = 0;
        CountStage(count2, trip, limit2);
    } else {
        count1 = count2 = 0;
        trip = 0;
    }
}

bool AnyAtOrAbove(const float v[3], float level) { return v[0] >= level || v[1] >= level || v[2] >= level; }
bool AnyAtOrBelow(const float v[3], float level) { return v[0] <= level || v[1] <= level || v[2] <= level; }

// Host flag: the low 16 bits of the value truncated to an integer equal 1.
bool HostFlag(double value) { return TruncToUint16(value) == 1; }

// Trip indication held in the host's output slot, OR-ed with this step's trip.
void HoldIndication(double& slot, uint16_t trip, bool reset) {
    const uint16_t held = reset ? 0 : TruncToUint16(slot);
    slot = static_cast<double>(static_cast<uint16_t>(held | trip));
}

}  // namespace

void SvgConverterPower(SvgControlState* s) {
    ThreePhasePower(s->V1Shifted, s->I1, s->ConvP, s->ConvQ);
    s->ConvQFil = Smooth(s->ConvQFil, s->ConvQ, s->PowerFilterRate);
}

void SvgGridPower(SvgControlState* s) {
    if (s->MeasPointSelect == 0) {
        ThreePhasePower(s->V1Shifted, s->I2Shifted, s->GridP1, s->GridQ1);
        s->GridP1Fil = Smooth(s->GridP1Fil, s->GridP1, s->PowerFilterRate);
        s->GridQ1Fil = Smooth(s->GridQ1Fil, s->GridQ1, s->PowerFilterRate);
    } else {
        ThreePhasePower(s->V2Pu, s->I3, s->GridP2, s->GridQ2);
        s->GridP2Fil = Smooth(s->GridP2Fil, s->GridP2, s->PowerFilterRate);
        s->GridQ2Fil = Smooth(s->GridQ2Fil, s->GridQ2, s->PowerFilterRate);
    }
}

void SvgIndicators(SvgControlState* s) {
    const double x = s->GridP1Fil;
    const float q = s->QCmd, u = s->VoltImbalance;
    auto in = [x](float lo, float hi) { return x >= static_cast<double>(lo) && x < static_cast<double>(hi); };
    if (x < static_cast<double>(0.3f)) {
        s->IndicatorA = 3.0f;
    } else if (in(0.3f, 0.81f)) {
        if (q < -3000.0f) {
            if (u < 0.1f) s->IndicatorA = 0.6f;
            else if (u >= 0.1f) s->IndicatorA = -3.0f;
        } else if (q >= -3000.0f && q < 0.0f) {
            s->IndicatorA = 3.0f;
        } else if (q >= 0.0f) {
            if (u < 0.1f) s->IndicatorA = 3.0f;
            else if (u >= 0.1f) s->IndicatorA = 3.5f;
        }
    } else if (in(0.81f, 1.1f)) {
        s->IndicatorA = 3.0f;
    } else if (in(1.1f, 1.21f)) {
        if (q >= 0.0f) {
            s->IndicatorB = 11.8f;
        } else if (q < 0.0f) {
            if (u < 0.1f) s->IndicatorB = 11.0f;
            else if (u >= 0.1f && u < 0.275f) s->IndicatorB = 35.0f;
            else if (u >= 0.275f) s->IndicatorB = 15.8f;
        }
    } else if (in(1.21f, 1.24f)) {
        s->IndicatorB = 11.2f;
    } else if (x >= static_cast<double>(1.24f)) {
        if (q < -3000.0f) s->IndicatorB = 9.5f;
        else if (q >= -3000.0f) s->IndicatorB = 15.8f;
    }
}

void SvgVoltageProtection(SvgControlState* s, const double* in, double* out) {
    // Trip reset: the summary and the held indications are cleared; a stage
    // that still trips sets its indication again in this step.
    const bool reset = HostFlag(in[SvgIn::TripReset]);
    if (reset) s->TripLatch = 0;

    const float* rms = s->V1RmsValue;
    RunStages(HostFlag(in[SvgIn::OvTripEnable]), AnyAtOrAbove(rms, s->OvLevel1), AnyAtOrAbove(rms, s->OvLevel2),
              s->OvCount1, s->OvCount2, s->OvTrip, kOvStage1Steps, kOvStage2Steps);
    RunStages(HostFlag(in[SvgIn::UvTripEnable]), AnyAtOrBelow(rms, s->UvLevel1), AnyAtOrBelow(rms, s->UvLevel2),
              s->UvCount1, s->UvCount2, s->UvTrip, kUvStage1Steps, kUvStage2Steps);

    HoldIndication(out[SvgOut::OvTrip], s->OvTrip, reset);
    HoldIndication(out[SvgOut::UvTrip], s->UvTrip, reset);
    s->TripLatch = (TruncToInt16(out[SvgOut::OvTrip]) == 1 || TruncToInt16(out[SvgOut::UvTrip]) == 1) ? 1 : 0;
}
