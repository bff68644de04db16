#include <cstdint>
#define QM_EXPORT extern "C" __attribute__((visibility("default")))
QM_EXPORT int32_t InitQuellmarkDLL(void**, int32_t, int32_t, int32_t, double*, double*, double*, int32_t, char*, double, double) { return 0; }
QM_EXPORT int32_t StepQuellmarkDLL(void*, int32_t, const double*, double*, int32_t, char*, double) { return 0; }
QM_EXPORT int32_t TerminateQuellmarkDLL(void*) { return 0; }
