// The render buckets of a pass: construction with the reserved room, clearing and appending.
#include "engine/graphics/data/draw/qv_RenderBuckets.h"

namespace QV::Graphics {

RenderBuckets::RenderBuckets() {
    for (int i = 0; i < kBucketCount; ++i) {
        const std::size_t room = kReserved[static_cast<std::size_t>(i)];
        if (room != 0) buckets[static_cast<std::size_t>(i)].reserve(room);
    }
}

void RenderBuckets::Clear() {
    for (auto& bucket : buckets) bucket.clear();
    extra.clear();
    counters.fill(0);
}

void RenderBuckets::Append(int bucket, const RenderBucketEntry& entry) {
    if (bucket < 0 || bucket >= kBucketCount) return;
    buckets[static_cast<std::size_t>(bucket)].push_back(entry);
}

bool RenderBuckets::IsEmpty() const {
    for (const auto& bucket : buckets) {
        if (!bucket.empty()) return false;
    }
    return true;
}

}  // namespace QV::Graphics
