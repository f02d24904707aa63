#include "engine/debugging/qv_StatSeries.h"

namespace QV {

void StatSeries::Push(float sample) {
    samples[writeIndex] = sample;
    writeIndex = writeIndex >= kSize - 1 ? 0 : writeIndex + 1;
    if (count < kSize) ++count;
}

float StatSeries::Max() const {
    float largest = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i)
        if (i == 0 || samples[i] > largest) largest = samples[i];
    return largest;
}

}  // namespace QV
