// Ride-through transient damping and sub-synchronous oscillation damping.
#pragma once

void FRT_GSC_TransientDamping();
void SSO_CurrentRegulator();
void FRT_GSC_DampingLimit();

// The stationary-frame damping PI regulator of the transient damping (mode 2).
void FRT_GSC_DampingCurrentRegulator();
