/*
 * Formats a trace line into a stack buffer, cut at 1023 characters, and hands it to the installed
 * sink; without a sink or a format it returns before formatting.
 */
#include "engine/network/qv_NetTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<qvNetTraceSink> g_sink{nullptr};
}

int qv_NetTrace(const char* format, ...) {
    const qvNetTraceSink sink = g_sink.load(std::memory_order_acquire);
    if (!sink || !format) return 0;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    sink(line);
    return 0;
}

qvNetTraceSink qv_NetTrace_SetSink(qvNetTraceSink sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }
