// Fault ride-through detection and the ride-through reactive current reference.
#pragma once

void FRT_LVRTStatusUpdate();
void FRT_HVRTStatusUpdate();
void FRT_LVRTReactiveCurrentReference();
