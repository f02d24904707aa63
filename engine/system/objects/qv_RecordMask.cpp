// The record mask.
#include "engine/system/objects/qv_RecordMask.h"

#include "engine/system/objects/qv_ProcessState.h"

#include <atomic>

namespace {
// The process-wide record mask. Atomic only so that threads reading it are well defined; updates are
// not ordered against each other.
struct RecordMaskState {
    std::atomic<std::uint32_t> mask{0};
};
RecordMaskState g_recordMask;
}  // namespace

void qv_RecordMask_SetBit(std::uint32_t n) { g_recordMask.mask.fetch_or(1u << (n % 32), std::memory_order_relaxed); }

std::uint32_t qv_RecordMask_ClearBit(std::uint32_t n) {
    const std::uint32_t others = ~(1u << (n % 32));
    g_recordMask.mask.fetch_and(others, std::memory_order_relaxed);
    return others;
}

void qv_RecordMask_Reset() { qv_ProcessState_Reset(g_recordMask); }
std::uint32_t qv_RecordMask_Get() { return g_recordMask.mask.load(std::memory_order_relaxed); }
