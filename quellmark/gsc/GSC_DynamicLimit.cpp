#include "gsc/GSC_DynamicLimit.h"

void GSC_DynamicLimit() {}
