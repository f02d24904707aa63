// The platform-services log and trace print.
#include "engine/system/diag/qv_ServicesLog.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/diag/qv_LogState.h"
#include "engine/system/text/qv_Format.h"

#include <atomic>
#include <string>
#include <unistd.h>

namespace {}  // namespace

void qv_Services_Log(int level, int category, const char* format, ...) {
    qvServicesLogState& services = qv_ServicesLog_State();
    if (!format) return;
    std::string text;
    va_list args;
    va_start(args, format);
    qv_String_FormatV(text, format, args);
    va_end(args);
    // The hook is loaded once into a local, so a concurrent change to null cannot slip in between
    // the test and the call. It runs before the verbosity test and so receives messages of every
    // level.
    if (qvServicesLogHook hook = services.hook.load(std::memory_order_acquire)) hook(level, category, text.c_str());
    // At verbosity 2, levels 1 and 2 are traced and 3 is not. The text goes in as an argument of
    // %s, so a percent sign inside it is not formatted a second time.
    if (services.verbosity.load(std::memory_order_relaxed) >= level)
        qv_Services_TracePrint("[%d] %s", static_cast<int>(gettid()), text.c_str());
}

void qv_Services_SetLogHook(qvServicesLogHook hook) {
    qv_ServicesLog_State().hook.store(hook, std::memory_order_release);
}
qvServicesLogHook qv_Services_GetLogHook() {
    return qv_ServicesLog_State().hook.load(std::memory_order_acquire);
}

void qv_Services_SetVerbosity(int level) {
    qv_ServicesLog_State().verbosity.store(level, std::memory_order_relaxed);
}
int qv_Services_GetVerbosity() { return qv_ServicesLog_State().verbosity.load(std::memory_order_relaxed); }

void qv_Services_TracePrintV(const char* format, va_list args) {
    qvServicesLogState& services = qv_ServicesLog_State();
    // The guard lasts until the function returns, so the sink runs under the lock and receives one
    // whole line at a time.
    qvLockGuard hold(services.traceLock);
    qvServicesTraceSink sink = services.sink.load(std::memory_order_acquire);
    if (!sink || !format) return;
    std::string line;
    qv_String_FormatV(line, format, args);
    // The text dies with this call's string, so a sink that keeps a line must copy it.
    sink(line.c_str());
}

void qv_Services_TracePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    qv_Services_TracePrintV(format, args);
    va_end(args);
}

void qv_Services_ResetState() { qv_ProcessState_Reset(qv_ServicesLog_State()); }

void qv_Services_SetTraceSink(qvServicesTraceSink sink) {
    qv_ServicesLog_State().sink.store(sink, std::memory_order_release);
}
