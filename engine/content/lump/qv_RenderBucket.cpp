// Inserting into a lump's render bucket.
#include "engine/content/lump/qv_RenderBucket.h"

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr std::uint32_t kLargestCount = 15;
constexpr std::uint8_t kHasItemData = 0x40;
constexpr std::uint8_t kFlagBit5 = 0x20;
constexpr std::uint8_t kSeveral = 0x08;

// Data that the renderable does not ask for counts as 0, so such an item can never be oversize.
std::uint32_t ItemCount(const QV::RenderBucketItem& item) {
    return (item.renderableFlags & QV::RenderBucketItem::kWantsItemData) ? item.dataCount : 0;
}

}  // namespace

std::uint32_t qv_RenderBucket_CountBelowKind(const QV::LumpLightList& bucket, std::int32_t kind) {
    std::uint32_t below = 0;
    // The second bound keeps a kind past the last one from reading beyond the counts; it yields
    // the total.
    for (std::int32_t k = 0; k < kind && k < QV::LumpLightList::kKindCount; ++k) below += bucket.kindCounts[k];
    return below;
}

std::uint8_t qv_RenderBucket_Descriptor(const QV::RenderBucketItem& item) {
    std::uint8_t descriptor = (item.renderableFlags & QV::RenderBucketItem::kDescriptorBit5) ? kFlagBit5 : 0;
    const std::uint32_t count = ItemCount(item);
    if (count != 0) {
        // Only the low three bits are kept: a count of 3 gives 0x4B, 8 gives 0x40 and 9 gives
        // 0x41, before bit 5.
        const auto low = static_cast<std::uint8_t>(count & 7u);
        descriptor = static_cast<std::uint8_t>(descriptor | kHasItemData | low | (low > 1 ? kSeveral : 0));
    }
    return descriptor;
}

// The oversize test comes before the room test, so an oversize item reaches the hook even when the
// bucket is full, and the bucket is left unchanged.
bool qv_RenderBucket_Insert(QV::LumpLightList* bucket, const QV::RenderBucketItem& item) {
    if (ItemCount(item) > kLargestCount) {
        // The descriptor cannot count it: the renderable takes the item itself.
        const qvLumpHooks& hooks = qv_Lump_GetHooks();
        if (item.renderable && hooks.lightInsertOversize) hooks.lightInsertOversize(item.renderable, item);
        return false;
    }
    QV_ASSERT_MSG(bucket->count < QV::LumpLightList::kCapacity && item.kind >= 0 && item.kind < QV::LumpLightList::kKindCount,
                  "callers check the bucket's room and the renderable's kind first");
    if (bucket->count >= QV::LumpLightList::kCapacity || item.kind < 0 || item.kind >= QV::LumpLightList::kKindCount) return false;
    const int total = bucket->count;
    // The slot just past the items of the same kind, so equal kinds keep their insertion order.
    // With kind counts {1, 0, 2}, a new kind 1 item goes to slot 1 and the two kind 2 descriptors
    // move to 2 and 3.
    const auto position = static_cast<int>(qv_RenderBucket_CountBelowKind(*bucket, item.kind) +
                                           bucket->kindCounts[item.kind]);
    // Runs from the end down so that no descriptor is overwritten before it has been moved.
    for (int i = total; i > position; --i) bucket->descriptors[i] = bucket->descriptors[i - 1];
    bucket->descriptors[position] = qv_RenderBucket_Descriptor(item);
    // Uses the old count, not the descriptor's position, so an entry and a descriptor at the same
    // index may belong to different items.
    bucket->entries[total] = {item.lump, item.renderable, item.data};
    ++bucket->kindCounts[item.kind];
    ++bucket->count;
    return true;
}
