// qv_SystemFrame: the per-frame system services the application calls on the main thread.
//
// Near the end of each frame the application calls qv_System_ServiceFrame, which closes the frame:
//
//    1. clear the new-this-frame input bits      6. queue the renderer's frame-end task
//    2. pace the frame (qv_Time_FrameSync)       7. flip the job system's frame queues
//    3. count it for the frames per second       8. re-enumerate input devices after a device change
//    4. pump the window messages once            9. run the input update while polling is on
//    5. apply a pending display change          10. print requested memory diagnostics
//
// and, after the developer console's update, qv_System_FrameTick, which counts the frame, runs the
// mechanics tick and the per-frame call-back lists, then the timed call-backs.
//
// Several of these steps belong to subsystems that sit above this library (input, renderer, mechanics,
// dynamics call-backs, animation, the image and model registries). Those subsystems install their step
// in qvSystemFrameHooks when they start; a step whose hook is not installed is skipped, so the order
// of the sequence stays here, in one place.
//
// Threads: every call here runs on the main thread, except the request setters (device change, memory
// diagnostics), which any thread may call.
#pragma once

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/jobs/qv_JobSemaphore.h"

#include <cstdint>

// One loaded image or model, as the memory diagnostics list it.
using qvDiagnosticsVisit = void (*)(const char* name, int ref_count, void* user);

// The frame steps of the subsystems above this library. Every entry may be null (step skipped).
struct qvSystemFrameHooks {
    // ---- frame tick ----
    // The mechanics and action-replay driver.
    void (*mechanicsTick)();
    // The two per-frame dynamics call-back lists, each entry in list order.
    void (*runFrameCallbackLists)();
    // The two timed call-back lists, handed the real-clock update's result.
    void (*runTimedCallbackLists)(int result);
    // The action replay's recording flag.
    void (*setReplayRecording)(bool on);

    // ---- clocks step (each takes and returns the running result) ----
    int (*hierarchyAnimsUpdate)(int result);
    int (*lumpAnimsUpdate)(int result);
    // Whether dynamics call-backs are pending, and their flush (which clears that flag).
    bool (*dynCallbacksPending)();
    int (*dynCallbacksFlush)(int value);

    // ---- end-of-frame service ----
    // Clears bit value 4 (input new this frame) in the 16 input player records.
    void (*clearInputNewBits)();
    // Inside a use bracket of the graphic-system service, lets the present target apply a pending
    // display change. Answers true when a requested full-screen entry failed (it stays requested).
    bool (*applyPendingDisplayChange)();
    // Queues the renderer's frame-end task on the job system's current frame queue.
    void (*queueFrameEndTask)();
    // After a device change: drop the devices that have gone, enumerate the controllers again and
    // rebuild the assignment of devices to players as needed.
    void (*inputDevicesChanged)();
    // The input layer's polling switch and its per-frame update.
    bool (*inputPollingEnabled)();
    void (*inputUpdate)();
    // The memory diagnostics' sources: the models' memory in KB, and the loaded images and models.
    int (*modelsMemoryKB)();
    void (*forEachLoadedImage)(qvDiagnosticsVisit visit, void* user);
    void (*forEachLoadedModel)(qvDiagnosticsVisit visit, void* user);
};

// The installed hooks; subsystems set their entries at start-up (main thread).
qvSystemFrameHooks& qv_System_GetFrameHooks();
// Returns the service to its state before start-up: no hook installed, the frame count at 0, no
// device change or memory diagnostics requested.
void qv_System_ResetFrameState();

// ---- Frame tick ---------------------------------------------------------------------------------

// Counts the frame, runs the mechanics tick and the per-frame call-back lists, then the timed
// call-backs.
void qv_System_FrameTick();
// The frame counter (raised by every frame tick).
std::uint32_t qv_System_GetFrameCount();
// Updates the real clock, hands its result to the timed call-back lists and returns it.
int qv_System_RunTimedCallbacks();
// The clocks step: the interval timers, the hierarchy and lump animations, and a flush of the pending
// dynamics call-backs; returns the last result.
int qv_System_ClocksStep();
// Sets the action replay's recording flag and runs the timed call-backs and one mechanics tick.
void qv_System_RecordFrame();
// Clears the action replay's recording flag.
void qv_System_ClearRecording();

// ---- End-of-frame service -----------------------------------------------------------------------

// Closes the frame (steps above). With wait_for_workers the job system's flip runs on a worker while
// this thread waits for it to switch the frame queues.
void qv_System_ServiceFrame(bool wait_for_workers);
// The semaphore the main thread waits on while a worker flips the frame queues (made on first use,
// count 0, kept to process exit).
qvJobSemaphore& qv_System_GetFrameWaitSemaphore();

// The device-change flag: set by the window procedure on a device-arrival notice, cleared by the
// end-of-frame service when it re-enumerates.
void qv_System_SetDeviceChanged();
bool qv_System_IsDeviceChanged();

// ---- Memory diagnostics -------------------------------------------------------------------------

enum qvMemoryDiagnostics : int {
    kQvMemoryDiagnosticsNone = 0,
    kQvMemoryDiagnosticsAll = 1,
    kQvMemoryDiagnosticsImages = 2,
    kQvMemoryDiagnosticsModels = 3,
    kQvMemoryDiagnosticsViewportLumps = 4,
};
// Asks the end-of-frame service to print diagnostics at the end of this frame.
void qv_System_RequestMemoryDiagnostics(int request);
int qv_System_GetMemoryDiagnosticsRequest();
// Prints the diagnostics for a request through qv_StdoutPrintf.
void qv_System_PrintMemoryDiagnostics(int request);

// Formats at most 4095 characters and writes them and a line feed to standard output; a null format
// prints "NULL POINTER STRING". Returns the number of characters written, line feed included.
int qv_StdoutPrintf(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
// Whether the process writes to a console (standard output is a terminal).
bool qv_HasConsoleWindow();
