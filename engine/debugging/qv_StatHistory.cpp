#include "engine/debugging/qv_StatHistory.h"

namespace QV {

std::uint32_t StatHistory::Push(std::uint32_t sample) {
    const std::uint32_t old = writeIndex;
    samples[writeIndex] = sample;
    writeIndex = writeIndex >= kSize - 1 ? 0 : writeIndex + 1;
    if (count < kSize) ++count;
    return old;
}

}  // namespace QV
