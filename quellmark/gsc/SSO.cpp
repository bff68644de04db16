#include "gsc/SSO.h"

void FRT_GSC_TransientDamping() {}
void SSO_CurrentRegulator() {}
void FRT_GSC_DampingLimit() {}
