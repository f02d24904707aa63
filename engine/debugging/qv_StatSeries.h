// QV::StatSeries: the last 512 samples of a measured figure (frame times) that a debug graph draws as a
// curve. A ring like qv_DebugGraph_CountHistory: each sample goes to the write index, which then moves on and wraps
// after 511, so once the ring is full the write index names the oldest sample; the count stops at 512.
//
// Threads: whoever owns the ring (the main thread for the effects' statistics).
#pragma once

#include <cstdint>

namespace QV {

struct StatSeries {
    static constexpr std::uint32_t kSize = 512;

    float samples[kSize] = {};
    std::uint32_t writeIndex = 0;
    std::uint32_t count = 0;  // samples written, at most 512

    void Push(float sample);
    // The largest sample written (0 for none).
    float Max() const;
    // The i-th sample written of the ones kept, from the oldest (i below count).
    float FromOldest(std::uint32_t i) const {
        const std::uint32_t oldest = count < kSize ? 0 : writeIndex;
        return samples[(oldest + i) % kSize];
    }
};

}  // namespace QV
