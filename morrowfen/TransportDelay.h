// Transport delay: each channel keeps its recent (time, value) history in a
// ring of 1,024 samples and reads the value the channel had one delay earlier
// by searching from where the previous read ended and interpolating linearly.
#pragma once

constexpr int kTransportDelayBufferSize = 1024;

struct TransportDelayChannel {
    double valueBuffer[kTransportDelayBufferSize];
    double timeBuffer[kTransportDelayBufferSize];
    int oldestIndex;
    int newestIndex;
    int searchIndex;
    int bufferSize;
};

// Empties the channel: one sample (t0, initialOutput) in slot 0, all indices 0.
void TransportDelay_Init(TransportDelayChannel* ch, double t0, double initialOutput);

// Appends the sample (t, value); a full ring overwrites its oldest sample.
void TransportDelay_Append(TransportDelayChannel* ch, double t, double value);

namespace transportdelay {
// The slot after i in a ring of bufferSize slots.
inline int nextIndex(int i, int bufferSize) { return i < bufferSize - 1 ? i + 1 : 0; }
}  // namespace transportdelay

// Appends (t, values[c]) to each of `count` channels that were initialised
// together and appended at the same times (as the channels of one RMS chain
// are): exactly what TransportDelay_Append does to each, with the ring
// indices worked out once for all of them. Defined here so that the model's
// update compiles it in place for its three-channel chains.
inline void TransportDelay_AppendChain(TransportDelayChannel* ch, int count, double t, const double* values) {
    using transportdelay::nextIndex;
    const int newest = nextIndex(ch[0].newestIndex, ch[0].bufferSize);
    const int oldest = newest == ch[0].oldestIndex ? nextIndex(ch[0].oldestIndex, ch[0].bufferSize)
                                                   : ch[0].oldestIndex;
    for (int c = 0; c < count; ++c) {
        ch[c].newestIndex = newest;
        ch[c].oldestIndex = oldest;
        ch[c].timeBuffer[newest] = t;
        ch[c].valueBuffer[newest] = values[c];
    }
}

// The delayed value at tMinusDelay. Changes only *searchIndex.
double rt_TDelayInterpolate(double tMinusDelay, double tStart, const double* timeBuffer,
                            const double* valueBuffer, int bufferSize, int* searchIndex,
                            int oldestIndex, int newestIndex, double initialOutput, bool discrete,
                            bool excludeNewest);

// Reads `count` channels that were initialised together and appended at the
// same times (equal time rings and indices, as the channels of one RMS chain
// are) at tMinusDelay, with the history starting at 0 s: one search on the
// first channel, then each channel's value exactly as rt_TDelayInterpolate
// (continuous, newest sample included) reads it. Sets every channel's search
// index to where the search ended.
void TransportDelay_ReadChain(TransportDelayChannel* ch, int count, double tMinusDelay,
                               double initialOutput, double* out);
