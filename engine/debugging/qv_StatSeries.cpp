/*
 * Appends samples to a fixed ring and searches the kept ones for their maximum, in storage order
 * because age does not matter there.
 */
#include "engine/debugging/qv_StatSeries.h"

#include "engine/system/diag/qv_Assert.h"

namespace QV {

void StatSeries::Push(float sample) {
    QV_ASSERT_MSG(writeIndex < kSize && count <= kSize, "the write index and count lie inside the series");
    samples[writeIndex] = sample;
    writeIndex = writeIndex >= kSize - 1 ? 0 : writeIndex + 1;
    if (count < kSize) ++count;
}

float StatSeries::Max() const {
    QV_ASSERT_MSG(count <= kSize, "a count no larger than the series");
    float largest = 0.0f;
    // The first sample replaces the 0, so -3 and -5 give -3.
    for (std::uint32_t i = 0; i < count; ++i)
        if (i == 0 || samples[i] > largest) largest = samples[i];
    return largest;
}

}  // namespace QV
