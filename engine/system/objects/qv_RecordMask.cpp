// The record mask.
#include "engine/system/objects/qv_RecordMask.h"

#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/objects/qv_ObjectsState.h"

#include <atomic>

namespace {}  // namespace

void qv_RecordMask_SetBit(std::uint32_t n) {
    qv_Objects_State().recordMask.mask.fetch_or(1u << (n % 32), std::memory_order_relaxed);
}

std::uint32_t qv_RecordMask_ClearBit(std::uint32_t n) {
    const std::uint32_t others = ~(1u << (n % 32));
    qv_Objects_State().recordMask.mask.fetch_and(others, std::memory_order_relaxed);
    return others;
}

void qv_RecordMask_Reset() { qv_ProcessState_Reset(qv_Objects_State().recordMask); }
std::uint32_t qv_RecordMask_Get() { return qv_Objects_State().recordMask.mask.load(std::memory_order_relaxed); }
