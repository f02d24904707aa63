/*
 * Sends debug text to standard error and raises a trap only after the process status shows a
 * tracer, checked afresh on each break.
 */
#include "platform/win32/qvWin_Debugger.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void qvWin_OutputDebugString(const char* text) {
    if (!text) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

bool qvWin_IsDebuggerPresent() {
    // If the status cannot be opened, the answer is no debugger, and so a break does nothing.
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            // The label is 10 characters long, and strtol skips the whitespace after it.
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return tracer != 0;
}

void qvWin_DebugBreak() {
    if (qvWin_IsDebuggerPresent()) std::raise(SIGTRAP);
}
