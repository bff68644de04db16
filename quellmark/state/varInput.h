// Save and restore of the per-instance controller state (slots 1 to 3,422 of the
// host's state buffer; slot 0 and the free slots are never touched).
#pragma once

void DataBackup(char* buffer);
void DataRestore(const char* buffer);

// The builds of the codec in this library: the baseline for every processor
// and, on x86-64, one for processors with AVX2. All give the same bytes and
// values; DataBackup and DataRestore use the widest one the processor runs,
// chosen once when the library is loaded.
struct StateCodecBuild {
    const char* name;
    bool usable;  // the processor runs it
    void (*save)(unsigned char* buffer);
    void (*restore)(const unsigned char* buffer);
};
inline constexpr int kStateCodecBuilds = 2;
extern const StateCodecBuild kStateCodecBuild[kStateCodecBuilds];
const StateCodecBuild& StateCodec_Selected();
