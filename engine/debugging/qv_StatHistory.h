// QV::StatHistory: the last 64 samples of a figure that a debug graph draws as a curve (the graphics
// memory figures and their eviction counters). A ring: each sample goes to the write index, which then
// moves on and wraps after 63, so once the ring is full the write index names the oldest sample.
//
// The samples start at 0, so the slot a drawing shows before it was written reads as 0.
//
// Threads: whoever owns the ring (the main thread for the memory display).
#pragma once

#include <cstdint>

namespace QV {

struct StatHistory {
    static constexpr std::uint32_t kSize = 64;

    std::uint32_t samples[kSize] = {};
    std::uint32_t writeIndex = 0;
    std::uint32_t count = 0;  // samples written, at most 64

    // Stores the sample at the write index and moves on; returns the write index before the push.
    std::uint32_t Push(std::uint32_t sample);
    // The points a drawing shows: the samples written and the slot at the write index, at most 64.
    std::uint32_t PointCount() const { return count < kSize ? count + 1 : kSize; }
    // The slot after the index among the points drawn.
    std::uint32_t Next(std::uint32_t index) const { return (index + 1) % PointCount(); }
    void Clear() { *this = StatHistory{}; }
};

}  // namespace QV
