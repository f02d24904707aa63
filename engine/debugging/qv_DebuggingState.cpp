// The debugging library's reset of its process-wide records.
#include "engine/debugging/qv_DebuggingState.h"

#include "engine/debugging/qv_AssertDialog.h"
#include "engine/debugging/qv_CrashDump.h"
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/debugging/qv_DebugLog.h"

// Runs the diagnostics, debug log and crash dump resets in turn, then removes the assert quit hook
// by installing null.
void qv_Debugging_ResetState() {
    qv_Diagnostics_ResetState();
    qv_DebugLog_ResetState();
    qv_CrashDump_ResetState();
    qv_Assert_SetQuitHook(nullptr);
}
