// Host entry points of libtarnveil.so: the instance record handed to the host,
// the check of the first 100 bytes of the host's state buffer between logged
// steps, and the two text logs of the first simulated second.
//
// The logs have fixed names, so every instance of a process writes into the
// same two files: they are opened once (emptied) by the first Init, every
// instance appends its lines to the shared streams, the streams are flushed
// when an instance's first simulated second is over, and the last Terminate
// closes them. Init and Terminate calls of one process must not overlap.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "SvgControl.h"
#include "SvgLogFormat.h"
#include "SvgMessages.h"

#ifdef _WIN32
#define TARNVEIL_EXPORT extern "C" __declspec(dllexport)
#else
#define TARNVEIL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr size_t kCheckedBytes = 100;  // bytes 0-99 of the state buffer
constexpr char kInputLogName[] = "TarnveilDLLinput.txt";
constexpr char kOutputLogName[] = "TarnveilDLLoutput.txt";

// Result codes of the entry points.
enum TarnveilResult : int32_t {
    kResultOk = 0,
    kResultNoInstance = 1,     // no instance or no controller state
    kResultTooFewInputs = 2,
    kResultTooFewOutputs = 3,
    kResultNullArgument = 5,   // a null array, state buffer or handle out-pointer
};

struct SvgInstance {
    SvgControlState* State;       // null when creation failed
    FILE* InputLog;               // shared input log, null when it could not be opened
    FILE* OutputLog;              // shared output log, likewise
    unsigned char BufferCopy[kCheckedBytes];
    int32_t InputCount;
    int32_t OutputCount;
    bool LogPending;              // lines written since the logs were last flushed
};

// The two log streams of the process and the number of instances using them.
struct LogSession {
    FILE* input = nullptr;
    FILE* output = nullptr;
    int users = 0;
};
LogSession g_logs;

FILE* OpenLog(const char* name) {
    FILE* f = std::fopen(name, "w");
    if (f) {
        // A first simulated second fills several megabytes: write in large blocks.
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    } else {
        std::printf("TarnveilDLL: cannot open %s for writing; instances run without this log\n", name);
        std::fflush(stdout);
    }
    return f;
}

void JoinLogSession(SvgInstance* inst) {
    if (g_logs.users == 0) {
        g_logs.input = OpenLog(kInputLogName);
        g_logs.output = OpenLog(kOutputLogName);
    }
    ++g_logs.users;
    inst->InputLog = g_logs.input;
    inst->OutputLog = g_logs.output;
}

void LeaveLogSession() {
    if (--g_logs.users > 0) return;
    if (g_logs.input) std::fclose(g_logs.input);
    if (g_logs.output) std::fclose(g_logs.output);
    g_logs = LogSession{};
}

// One log record: the time, then one comma-terminated field per channel,
// formatted into one buffer and handed to the stream in one write (more only
// for a host that declares hundreds of channels).
void WriteLogLine(FILE* log, const char* timeSeparator, double t, const double* values, int32_t count) {
    if (!log) return;
    char line[4096];
    char* const end = line + sizeof line;
    char* p = SvgFormatFixed(line, t, end);
    for (const char* s = timeSeparator; *s; ++s) *p++ = *s;
    for (int32_t k = 0; k < count; ++k) {
        if (end - p < kSvgScientificMaxChars + 2) {
            std::fwrite(line, 1, static_cast<size_t>(p - line), log);
            p = line;
        }
        p = SvgFormatScientific(p, values[k]);
        *p++ = ',';
    }
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<size_t>(p - line), log);
}

void WriteLogs(SvgInstance* inst, double t, const double* inputs, const double* outputs) {
    WriteLogLine(inst->InputLog, ",  ", t, inputs, inst->InputCount);
    WriteLogLine(inst->OutputLog, ",", t, outputs, inst->OutputCount);
    inst->LogPending = true;
}

void Refuse(const char* line) { SvgPrintLine(line); }

}  // namespace

TARNVEIL_EXPORT int32_t InitTarnveilDLL(void** handle, int32_t /*unused*/, int32_t nInputs,
                                        int32_t nOutputs, double* params, double* inputs,
                                        double* outputs, int32_t /*restore*/, char* stateBuffer,
                                        double t, double /*unused*/) {
    if (!handle) {
        Refuse("TarnveilDLL: Init refused: null handle out-pointer");
        return kResultNullArgument;
    }
    *handle = nullptr;
    if (!params || !inputs || !outputs || !stateBuffer) {
        Refuse("TarnveilDLL: Init refused: null parameter, input or output array or state buffer");
        return kResultNullArgument;
    }
    char line[160];
    if (nInputs < kSvgInputCount) {
        std::snprintf(line, sizeof line, "TarnveilDLL: Init refused: %d inputs declared, %d needed",
                      nInputs, kSvgInputCount);
        Refuse(line);
        return kResultTooFewInputs;
    }
    if (nOutputs < kSvgOutputCount) {
        std::snprintf(line, sizeof line, "TarnveilDLL: Init refused: %d outputs declared, %d needed",
                      nOutputs, kSvgOutputCount);
        Refuse(line);
        return kResultTooFewOutputs;
    }

    SvgInstance* inst = new (std::nothrow) SvgInstance();
    if (!inst) {
        SvgPrintLine(kInstanceCreateFailed);
        return kResultNoInstance;
    }
    *handle = inst;

    const int32_t created = SvgControlCreate(&inst->State, params);
    std::memcpy(inst->BufferCopy, stateBuffer, kCheckedBytes);
    inst->InputCount = nInputs;
    inst->OutputCount = nOutputs;
    JoinLogSession(inst);
    WriteLogs(inst, t, inputs, outputs);
    return created;
}

TARNVEIL_EXPORT int32_t StepTarnveilDLL(void* handle, int32_t /*unused*/, const double* inputs,
                                        double* outputs, int32_t /*snapshot*/, char* stateBuffer,
                                        double t) {
    auto* inst = static_cast<SvgInstance*>(handle);
    if (!inst) {
        Refuse("TarnveilDLL: Step refused: no instance (null handle)");
        return kResultNoInstance;
    }
    if (!inputs || !outputs || !stateBuffer) {
        Refuse("TarnveilDLL: Step refused: null input or output array or state buffer");
        return kResultNullArgument;
    }

    const bool logged = t < 1.0;
    if (logged && std::memcmp(inst->BufferCopy, stateBuffer, kCheckedBytes) != 0) {
        std::printf("Tnow:%f,  ", t);
        std::fputs(kStorageErrorText, stdout);
        std::fflush(stdout);
    }

    const int32_t result = SvgControlStep(inst->State, inputs, outputs, stateBuffer);

    if (logged) {
        std::memcpy(inst->BufferCopy, stateBuffer, kCheckedBytes);
        WriteLogs(inst, t, inputs, outputs);
    } else if (inst->LogPending) {
        // The first simulated second is over: put its lines on disk.
        if (inst->InputLog) std::fflush(inst->InputLog);
        if (inst->OutputLog) std::fflush(inst->OutputLog);
        inst->LogPending = false;
    }
    return result;
}

TARNVEIL_EXPORT int32_t TerminateTarnveilDLL(void* handle) {
    auto* inst = static_cast<SvgInstance*>(handle);
    if (!inst) {
        Refuse("TarnveilDLL: Terminate refused: no instance (null handle)");
        return kResultNoInstance;
    }
    const int32_t result = SvgControlDestroy(inst->State);
    LeaveLogSession();
    delete inst;
    return result;
}
