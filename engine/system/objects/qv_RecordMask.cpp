// The record mask.
#include "engine/system/objects/qv_RecordMask.h"

#include <atomic>

namespace {
// Atomic only so that threads reading it are well defined; updates are not ordered against each other.
std::atomic<std::uint32_t> g_mask{0};
}  // namespace

void qv_RecordMask_SetBit(std::uint32_t n) { g_mask.fetch_or(1u << (n % 32), std::memory_order_relaxed); }

std::uint32_t qv_RecordMask_ClearBit(std::uint32_t n) {
    const std::uint32_t others = ~(1u << (n % 32));
    g_mask.fetch_and(others, std::memory_order_relaxed);
    return others;
}

void qv_RecordMask_Reset() { g_mask.store(0, std::memory_order_relaxed); }
std::uint32_t qv_RecordMask_Get() { return g_mask.load(std::memory_order_relaxed); }
