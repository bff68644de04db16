// The state codec built for processors with AVX2 (compiled with -mavx2; the
// library calls it only where the processor has AVX2, see varInput.cpp).
#define SLOTCODEC_ISA avx2
#include "state/varInputRuns.h"
