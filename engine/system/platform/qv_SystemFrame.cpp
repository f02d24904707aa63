// The frame tick, the timed call-backs, the clocks step, the end-of-frame service and the memory
// diagnostics.
#include "engine/system/platform/qv_SystemFrame.h"

#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/objects/qv_ProcessState.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerInterval.h"
#include "engine/system/platform/qv_Window.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

// The end-of-frame service's process-wide state: the hooks higher libraries install (main thread, at
// their start-up), the frame count, and the requests any thread may raise (atomic).
struct SystemFrameState {
    qvSystemFrameHooks frameHooks = {};
    std::atomic<std::uint32_t> frameCount{0};
    std::atomic<bool> deviceChanged{false};
    std::atomic<int> memoryDiagnostics{kQvMemoryDiagnosticsNone};
};
SystemFrameState g_systemFrame;

constexpr std::uint32_t kFullScreenRetryMs = 100;
constexpr std::size_t kStdoutPrintfChars = 4096;

void PrintListedEntry(const char* name, int ref_count, void*) {
    qv_StdoutPrintf("name %s ref count  = %d", name ? name : "(null)", ref_count);
}

}  // namespace

qvSystemFrameHooks& qv_System_GetFrameHooks() { return g_systemFrame.frameHooks; }
void qv_System_ResetFrameState() { qv_ProcessState_Reset(g_systemFrame); }

// ---- Frame tick ---------------------------------------------------------------------------------

void qv_System_FrameTick() {
    const std::uint32_t count = g_systemFrame.frameCount.fetch_add(1, std::memory_order_relaxed) + 1;
    qv_Window_CheckCloseAfterFrames(count);
    if (g_systemFrame.frameHooks.mechanicsTick) g_systemFrame.frameHooks.mechanicsTick();
    if (g_systemFrame.frameHooks.runFrameCallbackLists) g_systemFrame.frameHooks.runFrameCallbackLists();
    qv_System_RunTimedCallbacks();
}

std::uint32_t qv_System_GetFrameCount() { return g_systemFrame.frameCount.load(std::memory_order_relaxed); }

int qv_System_RunTimedCallbacks() {
    const int result = qv_Time_UpdateRealClock();
    if (g_systemFrame.frameHooks.runTimedCallbackLists) g_systemFrame.frameHooks.runTimedCallbackLists(result);
    return result;
}

int qv_System_ClocksStep() {
    int result = qv_Time_RunIntervalTimers();
    if (g_systemFrame.frameHooks.hierarchyAnimsUpdate) result = g_systemFrame.frameHooks.hierarchyAnimsUpdate(result);
    if (g_systemFrame.frameHooks.lumpAnimsUpdate) result = g_systemFrame.frameHooks.lumpAnimsUpdate(result);
    if (g_systemFrame.frameHooks.dynCallbacksPending && g_systemFrame.frameHooks.dynCallbacksFlush && g_systemFrame.frameHooks.dynCallbacksPending()) {
        result = g_systemFrame.frameHooks.dynCallbacksFlush(result);
    }
    return result;
}

void qv_System_RecordFrame() {
    if (g_systemFrame.frameHooks.setReplayRecording) g_systemFrame.frameHooks.setReplayRecording(true);
    qv_System_RunTimedCallbacks();
    if (g_systemFrame.frameHooks.mechanicsTick) g_systemFrame.frameHooks.mechanicsTick();
}

void qv_System_ClearRecording() {
    if (g_systemFrame.frameHooks.setReplayRecording) g_systemFrame.frameHooks.setReplayRecording(false);
}

// ---- End-of-frame service -----------------------------------------------------------------------

void qv_System_ServiceFrame(bool wait_for_workers) {
    // 1. Input new this frame is old now.
    if (g_systemFrame.frameHooks.clearInputNewBits) g_systemFrame.frameHooks.clearInputNewBits();

    // 2, 3. Pace the frame and count it.
    qv_Time_FrameSync();
    qv_FrameStats_CountFrame();

    // 4. The window's messages, once.
    qv_Window_Pump();

    // 5. A failed full-screen entry stays requested: give the display a moment before the next try.
    if (g_systemFrame.frameHooks.applyPendingDisplayChange && g_systemFrame.frameHooks.applyPendingDisplayChange()) qv_Timer_SleepMs(kFullScreenRetryMs);

    // 6. The renderer's frame-end task goes on the current frame queue.
    if (g_systemFrame.frameHooks.queueFrameEndTask) g_systemFrame.frameHooks.queueFrameEndTask();

    // 7. The job system's flip. With wait_for_workers, an unnamed job on shared queue 1 flips and releases
    //    the wait semaphore once it has switched the frame queues, then runs the ending frame's jobs on
    //    its worker while this thread goes on; otherwise the flip and those jobs run on this thread.
    if (wait_for_workers) {
        qvJobSemaphore* done = &qv_System_GetFrameWaitSemaphore();
        qv_Jobs_SubmitShared([done] { qv_Jobs_FlipFrame(done); }, nullptr, 1);
        done->acquire();
    } else {
        qv_Jobs_FlipFrame(nullptr);
    }

    // 8. Devices arrived or went: the input layer looks again.
    if (g_systemFrame.deviceChanged.exchange(false, std::memory_order_acq_rel) && g_systemFrame.frameHooks.inputDevicesChanged) {
        g_systemFrame.frameHooks.inputDevicesChanged();
    }

    // 9. The input layer's per-frame update, while it polls.
    if (g_systemFrame.frameHooks.inputPollingEnabled && g_systemFrame.frameHooks.inputUpdate && g_systemFrame.frameHooks.inputPollingEnabled()) g_systemFrame.frameHooks.inputUpdate();

    // 10. Memory diagnostics asked for during the frame.
    if (const int request = g_systemFrame.memoryDiagnostics.exchange(kQvMemoryDiagnosticsNone, std::memory_order_acq_rel)) {
        qv_System_PrintMemoryDiagnostics(request);
    }
}

qvJobSemaphore& qv_System_GetFrameWaitSemaphore() {
    static qvJobSemaphore semaphore{0};
    return semaphore;
}

void qv_System_SetDeviceChanged() { g_systemFrame.deviceChanged.store(true, std::memory_order_release); }
bool qv_System_IsDeviceChanged() { return g_systemFrame.deviceChanged.load(std::memory_order_acquire); }

// ---- Memory diagnostics -------------------------------------------------------------------------

void qv_System_RequestMemoryDiagnostics(int request) { g_systemFrame.memoryDiagnostics.store(request, std::memory_order_release); }
int qv_System_GetMemoryDiagnosticsRequest() { return g_systemFrame.memoryDiagnostics.load(std::memory_order_acquire); }

void qv_System_PrintMemoryDiagnostics(int request) {
    qv_StdoutPrintf("\n\n\n");
    qv_StdoutPrintf("* * * Memory diagnostics * * *");
    qv_StdoutPrintf(">>> %dK over 32MB <<<", 98304);
    qv_StdoutPrintf("Available     : %dK", 0);
    qv_StdoutPrintf("Largest block : %dK", 0);
    qv_StdoutPrintf("Texturemem    : %dk", 0);
    qv_StdoutPrintf("Modelmem      : %dk", g_systemFrame.frameHooks.modelsMemoryKB ? g_systemFrame.frameHooks.modelsMemoryKB() : 0);
    qv_StdoutPrintf("\n\n\n");

    if (request == kQvMemoryDiagnosticsAll || request == kQvMemoryDiagnosticsImages) {
        qv_StdoutPrintf("* * * List of loaded images * * *");
        qv_StdoutPrintf("name,width,height,format,mem in k");
        if (g_systemFrame.frameHooks.forEachLoadedImage) g_systemFrame.frameHooks.forEachLoadedImage(PrintListedEntry, nullptr);
    }
    if (request == kQvMemoryDiagnosticsAll || request == kQvMemoryDiagnosticsModels) {
        qv_StdoutPrintf("* * * List of loaded models * * *");
        qv_StdoutPrintf("name,mem in k, aprox face count");
        if (g_systemFrame.frameHooks.forEachLoadedModel) g_systemFrame.frameHooks.forEachLoadedModel(PrintListedEntry, nullptr);
    }
    if (request == kQvMemoryDiagnosticsViewportLumps) qv_StdoutPrintf("\n* * * Per viewport superfluous lump count * * *");
}

int qv_StdoutPrintf(const char* format, ...) {
    char buffer[kStdoutPrintfChars];
    int n = 0;
    if (!format) {
        n = std::snprintf(buffer, sizeof buffer, "%s", "NULL POINTER STRING");
    } else {
        va_list args;
        va_start(args, format);
        n = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
    }
    if (n < 0) n = 0;
    if (static_cast<std::size_t>(n) >= sizeof buffer) n = static_cast<int>(sizeof buffer - 1);
    std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
    std::fputc('\n', stdout);
    return n + 1;
}

bool qv_HasConsoleWindow() { return isatty(STDOUT_FILENO) != 0; }
