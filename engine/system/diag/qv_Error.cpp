// The engine's process-wide error state.
#include "engine/system/diag/qv_Error.h"

#include "engine/system/records/qv_ProcessState.h"

#include <atomic>

using QV::error_internal::qv_Error_State;
using QV::error_internal::StoreIfChanged;

int qv_Error_Set(int code) {
    QV::error_internal::ErrorState& error = qv_Error_State();
    StoreIfChanged(error.currentError, code);
    // Recording 21 and then 0 leaves the current error at 0 and the last error at 21. The two
    // stores are separate, so another thread can see one changed before the other.
    if (code != 0) StoreIfChanged(error.lastError, code);
    return code;
}

int qv_Error_GetCurrent() { return qv_Error_State().currentError.load(std::memory_order_relaxed); }

int qv_Error_GetLast() { return qv_Error_State().lastError.load(std::memory_order_relaxed); }

void qv_Error_Reset() { qv_ProcessState_Reset(qv_Error_State()); }
