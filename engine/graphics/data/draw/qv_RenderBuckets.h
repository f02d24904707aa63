// QV::Graphics::RenderBuckets: the ten draw lists a render pass collects before it draws, an eleventh
// list of the pass's own, and the pass's 40-byte state (ten counters). A pass record embeds one
// (qvDrawItemGather derives from it); models route their entries by material flags
// (qv_Model_AssignRenderBucket) and the effect objects append to the bucket they draw in.
//
// Cost: the buckets keep their storage across passes. Construction reserves bucket 0 for 128 entries,
// buckets 2 and 3 for 64 and bucket 4 for 128 (the lists most passes fill); Clear empties every list and
// keeps what was reserved or grown, so collecting a pass allocates only when a list outgrows its storage.
//
// Threads: no lock of its own; a record belongs to the pass that fills it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace QV {
class Lump;
class Material;
struct ModelPart;
}  // namespace QV

namespace QV::Graphics {

// One draw entry: the lump that draws (the renderable), its mesh part and material, the squared distance
// from the pass's camera to the lump (0 until computed), and the renderable's value (a model's LOD).
struct RenderBucketEntry {
    Lump* lump = nullptr;
    ModelPart* part = nullptr;
    Material* material = nullptr;
    float distanceSquared = 0.0f;
    std::uint16_t value = 0;
};

struct RenderBuckets {
    static constexpr int kBucketCount = 10;
    // The room construction reserves per bucket (0: none until an append needs it).
    static constexpr std::array<std::size_t, kBucketCount> kReserved = {128, 0, 64, 64, 128, 0, 0, 0, 0, 0};

    RenderBuckets();

    // Empties the eleven lists (their storage kept) and zeroes the pass state.
    void Clear();
    // Appends an entry to bucket 0..9; any other index drops it.
    void Append(int bucket, const RenderBucketEntry& entry);
    // True when all ten buckets are empty (the eleventh list is the owner's).
    bool IsEmpty() const;

    std::array<std::vector<RenderBucketEntry>, kBucketCount> buckets;
    std::vector<RenderBucketEntry> extra;
    std::array<std::uint32_t, kBucketCount> counters{};
};
static_assert(sizeof(RenderBuckets::counters) == 40, "the pass state is 40 bytes");

}  // namespace QV::Graphics
