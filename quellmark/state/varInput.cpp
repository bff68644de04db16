// The state codec's builds and the choice between them. The save and restore
// themselves are generated into varInputRuns.h; this file builds them for every
// processor, varInput_avx2.cpp builds them again for processors with AVX2.
#include "state/varInput.h"

#include "state/varInputRuns.h"

#if defined(QUELLMARK_CODEC_AVX2)
namespace slotcodec::avx2 {
void SaveRuns(unsigned char* b);
void RestoreRuns(const unsigned char* b);
}  // namespace slotcodec::avx2
#endif

namespace {

bool avx2Usable() {
#if defined(QUELLMARK_CODEC_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

const StateCodecBuild kStateCodecBuild[kStateCodecBuilds] = {
    {"baseline", true, slotcodec::baseline::SaveRuns, slotcodec::baseline::RestoreRuns},
#if defined(QUELLMARK_CODEC_AVX2)
    {"avx2", avx2Usable(), slotcodec::avx2::SaveRuns, slotcodec::avx2::RestoreRuns},
#else
    {"avx2", false, slotcodec::baseline::SaveRuns, slotcodec::baseline::RestoreRuns},
#endif
};

namespace {
// Chosen once, when the library is loaded.
const StateCodecBuild& gSelected = kStateCodecBuild[1].usable ? kStateCodecBuild[1] : kStateCodecBuild[0];
}  // namespace

const StateCodecBuild& StateCodec_Selected() { return gSelected; }

void DataBackup(char* buffer) { gSelected.save(reinterpret_cast<unsigned char*>(buffer)); }
void DataRestore(const char* buffer) { gSelected.restore(reinterpret_cast<const unsigned char*>(buffer)); }
