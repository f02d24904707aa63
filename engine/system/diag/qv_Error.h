// qv_Error: the engine's process-wide error state.
//
// Engine operations record their outcome here: the current error is the code of the last operation
// (0 on success) and the last error is the last non-zero code ever recorded. Callers read them after
// a null, false or non-zero result. Both are process-wide (not per thread) and atomic; a store is
// skipped when the value is already the one to store, so the many operations that record success do
// not keep writing one shared cache line from every thread.
#pragma once

#include <atomic>

// Engine error codes shared by several subsystems. Other codes are defined where they are used.
enum qvErrorCode : int {
    QV_ERR_NONE = 0,
    QV_ERR_OUT_OF_MEMORY = 14,       // an allocation failed
    QV_ERR_SHORT_READ = 15,          // fewer bytes than asked for could be read
    QV_ERR_NOT_FOUND = 20,           // file not found / cannot open / nothing found
    QV_ERR_RANGE = 21,               // range outside the file
    QV_ERR_INVALID_PARAMETER = 30,   // invalid parameter or object
    // Memory manager.
    QV_ERR_MEM_ALLOC_FAILED = 84,        // the allocate call-back returned null
    QV_ERR_MEM_NO_STACK = 87,            // no free memory-stack slot, or its memory could not be had
    QV_ERR_MEM_STACK_FULL = 90,          // stack full (or owned by another thread) without overflow
    QV_ERR_MEM_NO_OVERFLOW_NODE = 91,    // no overflow node could be allocated for a memory stack
    QV_ERR_MEM_ABOVE_TOP = 93,           // a temporary-stack block to free lies above the top
    QV_ERR_MEM_FOREIGN_BLOCK = 94,       // neither inside the temporary stack nor one of its overflows
    QV_ERR_MEM_TOO_MANY_MARKS = 95,      // a 65th mark was pushed
    QV_ERR_MEM_NO_MARK = 96,             // a mark was popped with none set
    QV_ERR_MEM_FIRST_BUNCH = 97,         // a new pool's first bunch could not be allocated
    QV_ERR_MEM_NO_POOL_SLOT = 98,        // all 4096 pool slots are in use
    QV_ERR_MEM_BUNCH_FAILED = 101,       // a further pool bunch could not be allocated
    QV_ERR_MEM_BAD_ALIGNMENT = 102,      // the base alignment to set is not a multiple of 4
    QV_ERR_MEM_NO_CHILD_ENTRY = 103,     // no child-list entry could be allocated
};

// Records the outcome of an operation: the current error becomes code, and a non-zero code also
// becomes the last error. Returns code, so that "return qv_Error_Set(30);" reads naturally.
int qv_Error_Set(int code);
// Records success (current error 0); the last error is kept. Inline: every allocation records its
// success, and a call would cost the short allocation paths more than the check does.
inline void qv_Error_Clear();
// The code of the last operation that recorded one (0 on success).
int qv_Error_GetCurrent();
// The last non-zero code recorded (0 until the first failure).
int qv_Error_GetLast();
// The process-wide last-error value (the last non-zero code), as callers read it after a failure.
inline int qv_LastError() { return qv_Error_GetLast(); }
// Forgets both codes (tests, and a fresh start of an operation sequence).
void qv_Error_Reset();

namespace QV::error_internal {
// The current and the last non-zero error code, for the whole process (qv_Error.cpp).
struct ErrorState {
    std::atomic<int> currentError{0};
    std::atomic<int> lastError{0};
};
// The error record: not a part of the system library's record, and constant-initialised, because every
// allocation sets it, before any record or start-up exists and after every shut-down.
inline ErrorState& qv_Error_State() {
    static constinit ErrorState state;
    return state;
}

// Stores only on change: almost every call records 0 over 0, and reading a shared line is cheap while
// writing it from many threads is not.
inline void StoreIfChanged(std::atomic<int>& word, int value) {
    if (word.load(std::memory_order_relaxed) != value) word.store(value, std::memory_order_relaxed);
}
}  // namespace QV::error_internal

inline void qv_Error_Clear() {
    QV::error_internal::StoreIfChanged(QV::error_internal::qv_Error_State().currentError, 0);
}
