// qv_DebugGraph_CountHistory: the last 64 unsigned samples of a figure that a debug graph draws as a curve
// (the graphics memory figures and their eviction counters). A ring: each sample goes to the write index,
// which then moves on and wraps after 63, so once the ring is full the write index names the oldest sample.
//
// The fill count is the number of points a drawing shows: 1 for a new history (the slot at the write
// index), one more than the samples pushed until the ring is full, then 64. The samples start at 0, so
// the slot a drawing shows before it was written reads as 0.
//
// Threads: whoever owns the ring (the main thread for the memory display).
#pragma once

#include <cstdint>

struct qv_DebugGraph_CountHistory {
    static constexpr std::uint32_t kSize = 64;

    std::uint32_t writeIndex = 0;
    std::uint32_t fillCount = 1;
    std::uint32_t samples[kSize] = {};

    // The slot after the index among the points drawn.
    std::uint32_t Next(std::uint32_t index) const { return (index + 1) % fillCount; }
    void Clear() { *this = qv_DebugGraph_CountHistory{}; }
};

// Stores the sample at the write index and moves on; returns the write index before the push.
std::uint32_t qv_DebugGraph_PushCount(qv_DebugGraph_CountHistory* history, std::uint32_t sample);
