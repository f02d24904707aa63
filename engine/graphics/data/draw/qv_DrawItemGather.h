// qvDrawItemGather: the record through which a render pass collects the draw items of the lumps it sees,
// sorted into ten buckets by material flags, and the hierarchy walk that fills it.
//
// A pass sets the record up with its kind (1 for a shadow pass), its culler (the pass's visibility test),
// its 144-byte view block and its view; the walk (qv_Lump_VisitHierarchy) asks the culler about each
// lump and lets each visible lump's object add its items (QV::LumpObject::CollectDrawItems, which models
// answer through qv_Model_AssignRenderBucket). The renderer then draws the buckets in its own order.
//
// Buckets (first matching material flag wins): 9 refractive 0x02000000, 7 post-post-sort alpha
// 0x00400000, 8 0x00080000, 6 post-sort alpha 0x00200000, 4 translucent 0x00800000, 3 no-sort alpha
// 0x00100000, 1 0x01000000, 0 lit (0x80), 2 unlit. Bucket 5 is for particle emitters. Items of buckets
// 4, 6 and 7 are sorted by distance: one that comes with distance 0 gets its squared camera distance.
//
// Threads: a record belongs to the pass that fills it.
#pragma once

#include "engine/graphics/data/draw/qv_RenderBuckets.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace QV {
class Lump;
class Material;
struct ModelPart;
struct ModelDrawItem;

namespace Graphics {

struct DrawList;

// The pass's view parameters as its culler reads them: the pass's scale (a caster gathering with a scale
// of 0 gathers nothing) and the rest of the block, laid out by the passes.
struct PassViewBlock {
    float scale = 0.0f;
    std::uint8_t data[140] = {};
};
static_assert(sizeof(PassViewBlock) == 144, "the view block is 144 bytes");

// The view whose camera gives the sort distances, and the camera's own matrix (rows X, Y, Z and the
// position) for the objects that build camera-facing geometry while they are gathered (particles); a
// pass that has no camera orientation leaves hasCameraMatrix false and such objects draw nothing. The
// lights are the view's light list (the lumps of the lights that reach it, in the order the view's light
// filter left them), offered to objects that choose their own lights while they are gathered; passes
// that are not lit leave it empty.
struct GatherView {
    qvV3 cameraPosition{};
    qvM34 cameraMatrix{};
    bool hasCameraMatrix = false;
    std::vector<Lump*> lights{};
};

// A pass's visibility test.
class PassCuller {
public:
    virtual ~PassCuller() = default;
    // The visibility value of a lump for the pass, and result bits in *result (bit 0: stop at this lump,
    // bit 1: do not descend).
    virtual std::uint32_t Test(Lump* lump, const PassViewBlock& view, std::uint32_t* result) = 0;
    // Fills the record with what the pass sees; its result bits.
    virtual std::uint32_t Run(const PassViewBlock& view, DrawList* gather) = 0;
    // The verdict on a world box for the pass (0 not visible, 1 partly, 2 wholly) and the box's projected
    // size in *size: what objects drawn by regions rather than by lump (vegetation layers) ask.
    virtual int TestBox(const qvBox& box, const PassViewBlock& view, float* size) = 0;
};

// A draw item is a bucket entry: the lump, the mesh part and its material, the squared camera distance,
// the model's value.
using DrawItem = RenderBucketEntry;

// The pass record: its buckets (and their eleventh list and counters), and what the walk needs. The
// camera lump is the pass's eye: the view's camera on a camera pass (kind 0), the light on a pass rendered
// from a light (kind 1); its world matrix is the pass's camera matrix. Null when the pass names none.
struct DrawList : RenderBuckets {
    std::int32_t passKind = 0;
    Lump* cameraLump = nullptr;
    PassCuller* culler = nullptr;
    PassViewBlock viewBlock;
    std::vector<Lump*> visited;
    const GatherView* view = nullptr;
    std::uint32_t value = 0;
    std::uint32_t reserved = 0;
};

}  // namespace Graphics
}  // namespace QV

using qvDrawItemGather = QV::Graphics::DrawList;

// The draw-item buckets (the renderer draws them; the numbers are the bucket indices).
inline constexpr int kQvBucketLit = 0;
inline constexpr int kQvBucketFlag01000000 = 1;
inline constexpr int kQvBucketUnlit = 2;
inline constexpr int kQvBucketNoSortAlpha = 3;
inline constexpr int kQvBucketTranslucent = 4;
inline constexpr int kQvBucketParticles = 5;
inline constexpr int kQvBucketPostSortAlpha = 6;
inline constexpr int kQvBucketPostPostSortAlpha = 7;
inline constexpr int kQvBucketFlag00080000 = 8;
inline constexpr int kQvBucketRefractive = 9;

// Builds the buckets (room for 128 items in bucket 0, 64 in buckets 2 and 3, 128 in bucket 4), stores
// the fields and empties the buckets and the visited list. No camera lump: the pass sets its own.
void qv_DrawItemGather_Construct(qvDrawItemGather* gather, std::int32_t passKind, QV::Graphics::PassCuller* culler,
                                 const QV::Graphics::PassViewBlock& viewBlock, const QV::Graphics::GatherView* view,
                                 std::uint32_t value);
// Kind, culler, camera lump, view and reserved 0; every vector empty.
void qv_DrawItemGather_Reset(qvDrawItemGather* gather);
// Stores the fields (no camera lump) and empties the buckets and the visited list.
void qv_DrawItemGather_Set(qvDrawItemGather* gather, std::int32_t passKind, QV::Graphics::PassCuller* culler,
                           const QV::Graphics::PassViewBlock& viewBlock, const QV::Graphics::GatherView* view,
                           std::uint32_t value);
void qv_DrawItemGather_Copy(qvDrawItemGather* gather, const qvDrawItemGather& source);
// Empties the eleven item vectors and zeroes the counters.
void qv_DrawItemGather_ClearBuckets(qvDrawItemGather* gather);
// Empties the buckets and runs the culler over the view block; its result (0 without culler).
std::uint32_t qv_DrawItemGather_Run(qvDrawItemGather* gather);
// The bucket of a material's flags.
int qv_Model_RenderBucketOf(std::uint32_t materialFlags);
// Appends the item to a bucket (0..9; effect objects choose theirs), computing its squared camera
// distance when the bucket sorts by distance (4, 6 and 7) and the item comes with 0.
void qv_DrawItemGather_Append(qvDrawItemGather* gather, int bucket, const QV::Graphics::DrawItem& item);
// The light list an item drawn with the material gets: the view's lights for a forward-lit material
// (flag 0x80), which chooses its lights per draw; none for any other material, for a record without a
// view, or without a material.
const std::vector<QV::Lump*>& qv_DrawItemGather_LightsFor(const qvDrawItemGather* gather, const QV::Material* material);
// Appends the item to the bucket of its material (qv_DrawItemGather_Append).
void qv_Model_AssignRenderBucket(qvDrawItemGather* gather, const QV::Graphics::DrawItem& item);
// One lump: the culler's test, then the object's items when the lump is active and gathers; the result
// bits (bit 1: do not descend).
std::uint32_t qv_Lump_Visit(qvDrawItemGather* gather, QV::Lump* lump);
// The lump and, depth first, every descendant whose parent let the walk descend.
void qv_Lump_VisitHierarchy(qvDrawItemGather* gather, QV::Lump* lump);
// The shadow casters of a list of lumps, when the pass's scale is not 0.
void qv_DrawItemGather_AddCasters(qvDrawItemGather* gather, const std::vector<QV::Lump*>& lumps);
// Fills the model render hooks that queue items into a gather record.
void qv_DrawItemGather_InstallHooks();
