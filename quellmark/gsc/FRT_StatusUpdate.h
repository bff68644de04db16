// Fault ride-through detection and reactive current reference. All three run
// every Task2 from the grid monitor, in this order.
#pragma once

// Symmetric and asymmetric low-voltage ride-through, the LVRT reactive current
// request, the torque-error suppression and the combined FRT_Action.
void FRT_LVRTStatusUpdate();

// High-voltage ride-through, its asymmetric variant and the HVRT reactive
// current request.
void FRT_HVRTStatusUpdate();

// The ride-through reactive current reference lvrt_IqRef and the line side's
// HVRT share Lsc_Hvrt_IqCmd.
void FRT_LVRTReactiveCurrentReference();
