// The frame tick, the timed call-backs, the clocks step, the end-of-frame service and the memory
// diagnostics.
#include "engine/system/platform/qv_SystemFrame.h"

#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_PlatformState.h"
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

constexpr std::uint32_t kFullScreenRetryMs = 100;
constexpr std::size_t kStdoutPrintfChars = 4096;

void PrintListedEntry(const char* name, int ref_count, void*) {
    qv_StdoutPrintf("name %s ref count  = %d", name ? name : "(null)", ref_count);
}

}  // namespace

qvSystemFrameHooks& qv_System_GetFrameHooks() { return qv_Platform_State().frame.frameHooks; }
void qv_System_ResetFrameState() { qv_ProcessState_Reset(qv_Platform_State().frame); }

// ---- Frame tick ---------------------------------------------------------------------------------

void qv_System_FrameTick() {
    qvSystemFrameState& frame = qv_Platform_State().frame;
    const std::uint32_t count = frame.frameCount.fetch_add(1, std::memory_order_relaxed) + 1;
    qv_Window_CheckCloseAfterFrames(count);
    qv_Window_PlayScriptedKeys(count);
    if (frame.frameHooks.mechanicsTick) frame.frameHooks.mechanicsTick();
    if (frame.frameHooks.runFrameCallbackLists) frame.frameHooks.runFrameCallbackLists();
    qv_System_RunTimedCallbacks();
}

std::uint32_t qv_System_GetFrameCount() {
    return qv_Platform_State().frame.frameCount.load(std::memory_order_relaxed);
}

int qv_System_RunTimedCallbacks() {
    qvSystemFrameState& frame = qv_Platform_State().frame;
    const int result = qv_Time_UpdateRealClock();
    if (frame.frameHooks.runTimedCallbackLists) frame.frameHooks.runTimedCallbackLists(result);
    return result;
}

int qv_System_ClocksStep() {
    qvSystemFrameState& frame = qv_Platform_State().frame;
    int result = qv_Time_RunIntervalTimers();
    if (frame.frameHooks.hierarchyAnimsUpdate) result = frame.frameHooks.hierarchyAnimsUpdate(result);
    if (frame.frameHooks.lumpAnimsUpdate) result = frame.frameHooks.lumpAnimsUpdate(result);
    if (frame.frameHooks.dynCallbacksPending && frame.frameHooks.dynCallbacksFlush &&
        frame.frameHooks.dynCallbacksPending()) {
        result = frame.frameHooks.dynCallbacksFlush(result);
    }
    return result;
}

void qv_System_RecordFrame() {
    qvSystemFrameState& frame = qv_Platform_State().frame;
    if (frame.frameHooks.setReplayRecording) frame.frameHooks.setReplayRecording(true);
    qv_System_RunTimedCallbacks();
    if (frame.frameHooks.mechanicsTick) frame.frameHooks.mechanicsTick();
}

void qv_System_ClearRecording() {
    qvSystemFrameState& frame = qv_Platform_State().frame;
    if (frame.frameHooks.setReplayRecording) frame.frameHooks.setReplayRecording(false);
}

// ---- End-of-frame service -----------------------------------------------------------------------

void qv_System_ServiceFrame(bool wait_for_workers) {
    qvSystemFrameState& frame = qv_Platform_State().frame;
    // 1. Input new this frame is old now.
    if (frame.frameHooks.clearInputNewBits) frame.frameHooks.clearInputNewBits();

    // 2, 3. Pace the frame and count it.
    qv_Time_FrameSync();
    qv_FrameStats_CountFrame();

    // 4. The window's messages, once.
    qv_Window_Pump();

    // 5. A failed full-screen entry stays requested: give the display a moment before the next try.
    if (frame.frameHooks.applyPendingDisplayChange && frame.frameHooks.applyPendingDisplayChange())
        qv_Timer_SleepMs(kFullScreenRetryMs);

    // 6. The renderer's frame-end task goes on the current frame queue.
    if (frame.frameHooks.queueFrameEndTask) frame.frameHooks.queueFrameEndTask();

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
    if (frame.deviceChanged.exchange(false, std::memory_order_acq_rel) && frame.frameHooks.inputDevicesChanged) {
        frame.frameHooks.inputDevicesChanged();
    }

    // 9. The input layer's per-frame update, while it polls.
    if (frame.frameHooks.inputPollingEnabled && frame.frameHooks.inputUpdate && frame.frameHooks.inputPollingEnabled())
        frame.frameHooks.inputUpdate();

    // 10. Memory diagnostics asked for during the frame.
    if (const int request = frame.memoryDiagnostics.exchange(kQvMemoryDiagnosticsNone, std::memory_order_acq_rel)) {
        qv_System_PrintMemoryDiagnostics(request);
    }
}

qvJobSemaphore& qv_System_GetFrameWaitSemaphore() { return qv_Platform_State().frameWait; }

void qv_System_SetDeviceChanged() {
    qv_Platform_State().frame.deviceChanged.store(true, std::memory_order_release);
}
bool qv_System_IsDeviceChanged() {
    return qv_Platform_State().frame.deviceChanged.load(std::memory_order_acquire);
}

// ---- Memory diagnostics -------------------------------------------------------------------------

void qv_System_RequestMemoryDiagnostics(int request) {
    qv_Platform_State().frame.memoryDiagnostics.store(request, std::memory_order_release);
}
int qv_System_GetMemoryDiagnosticsRequest() {
    return qv_Platform_State().frame.memoryDiagnostics.load(std::memory_order_acquire);
}

void qv_System_PrintMemoryDiagnostics(int request) {
    qvSystemFrameState& frame = qv_Platform_State().frame;
    qv_StdoutPrintf("\n\n\n");
    qv_StdoutPrintf("* * * Memory diagnostics * * *");
    qv_StdoutPrintf(">>> %dK over 32MB <<<", 98304);
    qv_StdoutPrintf("Available     : %dK", 0);
    qv_StdoutPrintf("Largest block : %dK", 0);
    qv_StdoutPrintf("Texturemem    : %dk", 0);
    qv_StdoutPrintf("Modelmem      : %dk", frame.frameHooks.modelsMemoryKB ? frame.frameHooks.modelsMemoryKB() : 0);
    qv_StdoutPrintf("\n\n\n");

    if (request == kQvMemoryDiagnosticsAll || request == kQvMemoryDiagnosticsImages) {
        qv_StdoutPrintf("* * * List of loaded images * * *");
        qv_StdoutPrintf("name,width,height,format,mem in k");
        if (frame.frameHooks.forEachLoadedImage) frame.frameHooks.forEachLoadedImage(PrintListedEntry, nullptr);
    }
    if (request == kQvMemoryDiagnosticsAll || request == kQvMemoryDiagnosticsModels) {
        qv_StdoutPrintf("* * * List of loaded models * * *");
        qv_StdoutPrintf("name,mem in k, aprox face count");
        if (frame.frameHooks.forEachLoadedModel) frame.frameHooks.forEachLoadedModel(PrintListedEntry, nullptr);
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
