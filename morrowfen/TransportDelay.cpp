#include "TransportDelay.h"

namespace {

using transportdelay::nextIndex;

int previousIndex(int i, int bufferSize) { return i > 0 ? i - 1 : bufferSize - 1; }

// Linear interpolation at t between samples at times t1 and t2; equal times
// give the value at t2 from t2 on, else the value at t1. The weights depend on
// the times alone, so the channels of one chain share them.
struct Interpolation {
    bool equalTimes, fromSecond;
    double lambda;
    Interpolation(double t, double t1, double t2) : equalTimes(t1 == t2), fromSecond(t >= t2), lambda(0.0) {
        if (!equalTimes) lambda = (t2 - t) / (t2 - t1);
    }
    double operator()(double y1, double y2) const {
        if (equalTimes) return fromSecond ? y2 : y1;
        return (1.0 - lambda) * y2 + lambda * y1;
    }
};

double interpolate(double t, double t1, double y1, double t2, double y2) {
    return Interpolation(t, t1, t2)(y1, y2);
}

// No history to read at tMinusDelay: nothing recorded yet, or the wanted
// time lies at or before the start.
bool beforeHistory(double tMinusDelay, double tStart, int oldestIndex, int newestIndex) {
    return (newestIndex == 0 && oldestIndex == 0 && tMinusDelay > tStart) || tMinusDelay <= tStart;
}

// The first sample at or after tMinusDelay, searched from `f` (where the
// previous read ended) toward the newest sample or back.
int searchFrom(int f, double tMinusDelay, const double* timeBuffer, int bufferSize, int newestIndex) {
    if (tMinusDelay > timeBuffer[f]) {
        while (tMinusDelay > timeBuffer[f] && f != newestIndex) f = nextIndex(f, bufferSize);
    } else {
        while (timeBuffer[f] >= tMinusDelay) f = previousIndex(f, bufferSize);
        f = nextIndex(f, bufferSize);
    }
    return f;
}

}  // namespace

void TransportDelay_Init(TransportDelayChannel* ch, double t0, double initialOutput) {
    for (int i = 0; i < kTransportDelayBufferSize; ++i) {
        ch->valueBuffer[i] = 0.0;
        ch->timeBuffer[i] = 0.0;
    }
    ch->oldestIndex = 0;
    ch->newestIndex = 0;
    ch->searchIndex = 0;
    ch->bufferSize = kTransportDelayBufferSize;
    ch->valueBuffer[0] = initialOutput;
    ch->timeBuffer[0] = t0;
}

void TransportDelay_Append(TransportDelayChannel* ch, double t, double value) {
    ch->newestIndex = nextIndex(ch->newestIndex, ch->bufferSize);
    if (ch->newestIndex == ch->oldestIndex) ch->oldestIndex = nextIndex(ch->oldestIndex, ch->bufferSize);
    ch->timeBuffer[ch->newestIndex] = t;
    ch->valueBuffer[ch->newestIndex] = value;
}

double rt_TDelayInterpolate(double tMinusDelay, double tStart, const double* timeBuffer,
                            const double* valueBuffer, int bufferSize, int* searchIndex,
                            int oldestIndex, int newestIndex, double initialOutput, bool discrete,
                            bool excludeNewest) {
    if (beforeHistory(tMinusDelay, tStart, oldestIndex, newestIndex)) return initialOutput;

    // At or before the oldest sample: its value, or a backward extrapolation
    // from the two oldest samples.
    if (tMinusDelay <= timeBuffer[oldestIndex]) {
        if (discrete) return valueBuffer[oldestIndex];
        const int j = nextIndex(oldestIndex, bufferSize);
        return interpolate(tMinusDelay, timeBuffer[oldestIndex], valueBuffer[oldestIndex],
                           timeBuffer[j], valueBuffer[j]);
    }

    if (excludeNewest) {
        if (newestIndex != 0) {
            if (*searchIndex == newestIndex) --(*searchIndex);
            --newestIndex;
        } else {
            if (*searchIndex == 0) *searchIndex = bufferSize - 1;
            newestIndex = bufferSize - 1;
        }
    }

    // Search from where the previous read ended for the first sample at or
    // after tMinusDelay.
    const int f = searchFrom(*searchIndex, tMinusDelay, timeBuffer, bufferSize, newestIndex);
    *searchIndex = f;

    const int before = previousIndex(f, bufferSize);
    if (discrete) {
        double eps = 2.842170943040401E-14 * (timeBuffer[f] < 0.0 ? -timeBuffer[f] : timeBuffer[f]);
        if (eps < 2.842170943040401E-14) eps = 2.842170943040401E-14;
        return tMinusDelay >= timeBuffer[f] - eps / 2.0 ? valueBuffer[f] : valueBuffer[before];
    }
    return interpolate(tMinusDelay, timeBuffer[before], valueBuffer[before], timeBuffer[f],
                       valueBuffer[f]);
}

void TransportDelay_ReadChain(TransportDelayChannel* ch, int count, double tMinusDelay,
                               double initialOutput, double* out) {
    const TransportDelayChannel& first = ch[0];
    const double* times = first.timeBuffer;
    const int oldest = first.oldestIndex;
    if (beforeHistory(tMinusDelay, 0.0, oldest, first.newestIndex)) {
        for (int c = 0; c < count; ++c) out[c] = initialOutput;
        return;
    }
    int before, after;
    if (tMinusDelay <= times[oldest]) {
        // Backward extrapolation from the two oldest samples.
        before = oldest;
        after = nextIndex(oldest, first.bufferSize);
        const Interpolation at(tMinusDelay, times[before], times[after]);
        for (int c = 0; c < count; ++c) out[c] = at(ch[c].valueBuffer[before], ch[c].valueBuffer[after]);
        return;
    }
    after = searchFrom(first.searchIndex, tMinusDelay, times, first.bufferSize, first.newestIndex);
    before = previousIndex(after, first.bufferSize);
    const Interpolation at(tMinusDelay, times[before], times[after]);
    for (int c = 0; c < count; ++c) {
        ch[c].searchIndex = after;
        out[c] = at(ch[c].valueBuffer[before], ch[c].valueBuffer[after]);
    }
}
