#include "control/ControlSequence.h"

void Sequence_StaticLogic() {}
void Sequence() {}
void SequenceTask_CircuitBreaker() {}
