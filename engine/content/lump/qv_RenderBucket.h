// The render bucket a lump carries: up to four renderable attachments (the lights that affect it),
// kept for the renderer's capture in two orders at once. The item lumps, renderables and per-item data
// stay in insertion order; one descriptor byte per item is kept grouped by renderable kind (0, 1, 2), so
// the capture reads the kinds in order without sorting. The capture pairs the two orders itself.
//
// Descriptor byte:
//   bit 6    the item came with per-item data of a non-zero count and its renderable asks for it
//   bit 5    bit 2 of the renderable's flags
//   bits 0-2 with bit 6: the count modulo 8; bit 3 with bit 6: that value is above 1
//   bits 4, 7 never written
// A count above 15 does not fit: the item is not stored and goes to the renderable's own oversize path.
#pragma once

#include <cstdint>

namespace QV {

class Light;
class Lump;

// What one attachment tells the bucket.
struct RenderBucketItem {
    enum : std::uint32_t {
        kWantsItemData = 0x1,   // renderable flag: per-item data counts
        kDescriptorBit5 = 0x4,  // renderable flag copied to descriptor bit 5
    };
    Lump* lump = nullptr;
    Light* renderable = nullptr;
    std::int32_t kind = 0;            // 0..2
    std::uint32_t renderableFlags = 0;
    std::uint32_t dataCount = 0;      // the per-item data's count (0 without data)
    std::uint32_t data = 0;           // the per-item data as the caller gave it
};

struct LumpLightEntry {
    Lump* lightLump;
    Light* light;
    std::uint32_t data;
};

// Zero-filled when made; owned by the lump.
struct LumpLightList {
    static constexpr int kCapacity = 4;
    static constexpr int kKindCount = 3;
    int count;
    LumpLightEntry entries[kCapacity];           // insertion order
    std::uint8_t kindCounts[kKindCount];
    std::uint8_t descriptors[kCapacity];         // kind order
};

}  // namespace QV

// Items of kinds 0 .. kind - 1 (0 for kind 0 or below).
std::uint32_t qv_RenderBucket_CountBelowKind(const QV::LumpLightList& bucket, std::int32_t kind);
// The descriptor byte of an item.
std::uint8_t qv_RenderBucket_Descriptor(const QV::RenderBucketItem& item);
// Inserts the item. The caller has checked that the bucket holds fewer than 4 items and that the kind is
// 0..2. False when the item's count does not fit (above 15): nothing is stored and the item goes to its
// renderable's own oversize path (the lump hooks' lightInsertOversize) instead.
bool qv_RenderBucket_Insert(QV::LumpLightList* bucket, const QV::RenderBucketItem& item);
