// One transition of an operating sequence: its state timers restart, the old
// state becomes the previous state and the sequence's one-shot status-change
// event is recorded with the previous and the new state as its values.
#pragma once

#include <cstdint>

#include "control/ControlEvent.h"

template <class State>
inline void Sequence_Transition(State& state, State& previous, State next, uint32_t event, float& timer,
                                float* delay) {
    timer = 0;
    if (delay != nullptr) *delay = 0;
    previous = state;
    state = next;
    PushOneEvent2(event, &previous, &state);
}
