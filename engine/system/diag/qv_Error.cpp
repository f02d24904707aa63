// The engine's process-wide error state.
#include "engine/system/diag/qv_Error.h"

#include "engine/system/objects/qv_ProcessState.h"

#include <atomic>

// Outside the system record, constant-initialised: every allocation sets the error state, before any
// record or start-up exists and after every shut-down.
namespace QV::error_internal {
constinit ErrorState g_error;
}  // namespace QV::error_internal

using QV::error_internal::g_error;
using QV::error_internal::StoreIfChanged;

int qv_Error_Set(int code) {
    StoreIfChanged(g_error.currentError, code);
    if (code != 0) StoreIfChanged(g_error.lastError, code);
    return code;
}

int qv_Error_GetCurrent() { return g_error.currentError.load(std::memory_order_relaxed); }

int qv_Error_GetLast() { return g_error.lastError.load(std::memory_order_relaxed); }

void qv_Error_Reset() { qv_ProcessState_Reset(g_error); }
