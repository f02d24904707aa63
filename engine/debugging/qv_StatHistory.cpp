/*
 * Stores one sample in the caller's ring and reports the slot it went to, touching no other state.
 */
#include "engine/debugging/qv_StatHistory.h"

#include "engine/system/diag/qv_Assert.h"

std::uint32_t qv_DebugGraph_PushCount(qv_DebugGraph_CountHistory* history, std::uint32_t sample) {
    QV_ASSERT_MSG(history, "a history to push into");
    QV_ASSERT_MSG(history->writeIndex < qv_DebugGraph_CountHistory::kSize, "the write index lies inside the history");
    const std::uint32_t old = history->writeIndex;
    history->samples[old] = sample;
    history->writeIndex = old >= qv_DebugGraph_CountHistory::kSize - 1 ? 0 : old + 1;
    // The count starts at 1, so it reaches 64 on the 63rd push.
    if (history->fillCount < qv_DebugGraph_CountHistory::kSize) ++history->fillCount;
    return old;
}
