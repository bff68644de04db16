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

// Appends (t, values[c]) to each of `count` channels that were initialised
// together and appended at the same times (as the channels of one RMS chain
// are): exactly what TransportDelay_Append does to each, with the ring
// indices worked out once for all of them.
void TransportDelay_AppendChain(TransportDelayChannel* ch, int count, double t, const double* values);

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
