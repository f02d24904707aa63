// The platform-services log and trace print.
#include "engine/system/diag/qv_ServicesLog.h"

#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/objects/qv_ProcessState.h"
#include "engine/system/text/qv_Format.h"

#include <atomic>
#include <string>
#include <unistd.h>

namespace {
// The services log's process-wide state: the installed hook and trace sink, the verbosity, and the
// lock that keeps trace lines whole. Constant-initialised, so that a trace from a static initialiser
// finds it ready.
struct ServicesLogState {
    std::atomic<qvServicesLogHook> hook{nullptr};
    std::atomic<qvServicesTraceSink> sink{nullptr};
    std::atomic<int> verbosity{0};
    qvMutex traceLock;  // held across each line handed to the sink
};
constinit ServicesLogState g_servicesLog;
}  // namespace

void qv_Services_Log(int level, int category, const char* format, ...) {
    if (!format) return;
    std::string text;
    va_list args;
    va_start(args, format);
    qv_String_FormatV(text, format, args);
    va_end(args);
    if (qvServicesLogHook hook = g_servicesLog.hook.load(std::memory_order_acquire)) hook(level, category, text.c_str());
    if (g_servicesLog.verbosity.load(std::memory_order_relaxed) >= level)
        qv_Services_TracePrint("[%d] %s", static_cast<int>(gettid()), text.c_str());
}

void qv_Services_SetLogHook(qvServicesLogHook hook) { g_servicesLog.hook.store(hook, std::memory_order_release); }
qvServicesLogHook qv_Services_GetLogHook() { return g_servicesLog.hook.load(std::memory_order_acquire); }

void qv_Services_SetVerbosity(int level) { g_servicesLog.verbosity.store(level, std::memory_order_relaxed); }
int qv_Services_GetVerbosity() { return g_servicesLog.verbosity.load(std::memory_order_relaxed); }

void qv_Services_TracePrintV(const char* format, va_list args) {
    qvLockGuard hold(g_servicesLog.traceLock);
    qvServicesTraceSink sink = g_servicesLog.sink.load(std::memory_order_acquire);
    if (!sink || !format) return;
    std::string line;
    qv_String_FormatV(line, format, args);
    sink(line.c_str());
}

void qv_Services_TracePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    qv_Services_TracePrintV(format, args);
    va_end(args);
}

void qv_Services_ResetState() { qv_ProcessState_Reset(g_servicesLog); }

void qv_Services_SetTraceSink(qvServicesTraceSink sink) { g_servicesLog.sink.store(sink, std::memory_order_release); }
