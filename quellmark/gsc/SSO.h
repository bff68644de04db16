// Ride-through transient damping and sub-synchronous oscillation damping.
#pragma once

void FRT_GSC_TransientDamping();
void SSO_CurrentRegulator();
void FRT_GSC_DampingLimit();
