// The engine's process-wide error state.
#include "engine/system/diag/qv_Error.h"

#include <atomic>

namespace {
constinit std::atomic<int> g_current_error{0};
constinit std::atomic<int> g_last_error{0};

// Stores only on change: almost every call records 0 over 0, and reading a shared line is cheap while
// writing it from many threads is not.
inline void StoreIfChanged(std::atomic<int>& word, int value) {
    if (word.load(std::memory_order_relaxed) != value) word.store(value, std::memory_order_relaxed);
}
}  // namespace

int qv_Error_Set(int code) {
    StoreIfChanged(g_current_error, code);
    if (code != 0) StoreIfChanged(g_last_error, code);
    return code;
}

void qv_Error_Clear() { StoreIfChanged(g_current_error, 0); }

int qv_Error_GetCurrent() { return g_current_error.load(std::memory_order_relaxed); }

int qv_Error_GetLast() { return g_last_error.load(std::memory_order_relaxed); }

void qv_Error_Reset() {
    g_current_error.store(0, std::memory_order_relaxed);
    g_last_error.store(0, std::memory_order_relaxed);
}
