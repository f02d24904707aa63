// The engine's process-wide error state.
#include "engine/system/diag/qv_Error.h"

#include "engine/system/objects/qv_ProcessState.h"

#include <atomic>

namespace {
// The current and the last non-zero error code, for the whole process.
struct ErrorState {
    std::atomic<int> currentError{0};
    std::atomic<int> lastError{0};
};
constinit ErrorState g_error;

// Stores only on change: almost every call records 0 over 0, and reading a shared line is cheap while
// writing it from many threads is not.
inline void StoreIfChanged(std::atomic<int>& word, int value) {
    if (word.load(std::memory_order_relaxed) != value) word.store(value, std::memory_order_relaxed);
}
}  // namespace

int qv_Error_Set(int code) {
    StoreIfChanged(g_error.currentError, code);
    if (code != 0) StoreIfChanged(g_error.lastError, code);
    return code;
}

void qv_Error_Clear() { StoreIfChanged(g_error.currentError, 0); }

int qv_Error_GetCurrent() { return g_error.currentError.load(std::memory_order_relaxed); }

int qv_Error_GetLast() { return g_error.lastError.load(std::memory_order_relaxed); }

void qv_Error_Reset() { qv_ProcessState_Reset(g_error); }
