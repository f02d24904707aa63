// Draw-item gathering: the record, the buckets, the hierarchy walk and the shadow casters.
#include "engine/graphics/data/draw/qv_DrawItemGather.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_SystemFrame.h"

#include <limits>

namespace {

using QV::Graphics::DrawItem;

// Result bits of a visit.
constexpr std::uint32_t kVisitStop = 0x1;
constexpr std::uint32_t kVisitNoDescend = 0x2;
// Lump flags the walk reads: active (bit 0), and the two bits that keep a lump from gathering (bit 28)
// or from letting the walk into its children (bit 29).
constexpr std::uint32_t kGatherMask = 0x10000001u;
constexpr std::uint32_t kDescendMask = 0x20000001u;
// The visibility value casters are gathered with.
constexpr std::uint32_t kCasterVisibility = 2;

struct BucketRule {
    std::uint32_t flag;
    int bucket;
    bool sortsByDistance;
};
constexpr BucketRule kBucketRules[] = {
    {QV::kMaterialFlag_Refractive, kQvBucketRefractive, false},
    {QV::kMaterialFlag_PostPostSortAlpha, kQvBucketPostPostSortAlpha, true},
    {QV::kMaterialFlag_Bucket80000, kQvBucketFlag00080000, false},
    {QV::kMaterialFlag_PostSortAlpha, kQvBucketPostSortAlpha, true},
    {QV::kMaterialFlag_Translucent, kQvBucketTranslucent, true},
    {QV::kMaterialFlag_NoSortAlpha, kQvBucketNoSortAlpha, false},
    {QV::kMaterialFlag_Bucket1000000, kQvBucketFlag01000000, false},
};

// Fresh buckets: the storage grown by earlier passes is freed and the reserved room made again.
void BuildBuckets(qvDrawItemGather* gather) { static_cast<QV::Graphics::RenderBuckets&>(*gather) = QV::Graphics::RenderBuckets{}; }

void StoreFields(qvDrawItemGather* gather, std::int32_t passKind, QV::Graphics::PassCuller* culler,
                 const QV::Graphics::PassViewBlock& viewBlock, const QV::Graphics::GatherView* view, std::uint32_t value) {
    gather->passKind = passKind;
    gather->culler = culler;
    gather->viewBlock = viewBlock;
    gather->view = view;
    gather->value = value;
    gather->reserved = 0;
}

// The model hooks: queue a model's item into the record it collects for.
int HookPassKind(const QV::Graphics::DrawList* list) { return list ? list->passKind : 0; }

void HookQueue(QV::Graphics::DrawList* list, const QV::ModelDrawItem& item) {
    if (!list) return;
    qv_Model_AssignRenderBucket(list, DrawItem{item.lump, item.part, item.material, 0.0f, item.lodIndex});
}

}  // namespace

void qv_DrawItemGather_Construct(qvDrawItemGather* gather, std::int32_t passKind, QV::Graphics::PassCuller* culler,
                                 const QV::Graphics::PassViewBlock& viewBlock, const QV::Graphics::GatherView* view,
                                 std::uint32_t value) {
    QV_ASSERT_MSG(gather, "qv_DrawItemGather_Construct needs its gather");
    BuildBuckets(gather);
    StoreFields(gather, passKind, culler, viewBlock, view, value);
    gather->cameraLump = nullptr;
    qv_DrawItemGather_ClearBuckets(gather);
    gather->visited.clear();
}

void qv_DrawItemGather_Reset(qvDrawItemGather* gather) {
    QV_ASSERT_MSG(gather, "qv_DrawItemGather_Reset needs its gather");
    gather->passKind = 0;
    gather->culler = nullptr;
    gather->cameraLump = nullptr;
    gather->view = nullptr;
    gather->reserved = 0;
    BuildBuckets(gather);
    gather->visited.clear();
}

void qv_DrawItemGather_Set(qvDrawItemGather* gather, std::int32_t passKind, QV::Graphics::PassCuller* culler,
                           const QV::Graphics::PassViewBlock& viewBlock, const QV::Graphics::GatherView* view,
                           std::uint32_t value) {
    QV_ASSERT_MSG(gather, "qv_DrawItemGather_Set needs its gather");
    StoreFields(gather, passKind, culler, viewBlock, view, value);
    gather->cameraLump = nullptr;
    qv_DrawItemGather_ClearBuckets(gather);
    gather->visited.clear();
}

void qv_DrawItemGather_Copy(qvDrawItemGather* gather, const qvDrawItemGather& source) {
    if (gather != &source) *gather = source;
}

void qv_DrawItemGather_ClearBuckets(qvDrawItemGather* gather) { gather->Clear(); }

std::uint32_t qv_DrawItemGather_Run(qvDrawItemGather* gather) {
    QV_ASSERT_MSG(gather, "qv_DrawItemGather_Run needs its gather");
    qv_DrawItemGather_ClearBuckets(gather);
    return gather->culler ? gather->culler->Run(gather->viewBlock, gather) : 0;
}

int qv_Model_RenderBucketOf(std::uint32_t materialFlags) {
    for (const BucketRule& rule : kBucketRules) {
        if (materialFlags & rule.flag) return rule.bucket;
    }
    return (materialFlags & QV::kMaterialFlag_Lit) ? kQvBucketLit : kQvBucketUnlit;
}

void qv_DrawItemGather_Append(qvDrawItemGather* gather, int bucket, const DrawItem& item) {
    DrawItem stored = item;
    bool sorts = false;
    for (const BucketRule& rule : kBucketRules) {
        if (rule.bucket == bucket) sorts = rule.sortsByDistance;
    }
    if (sorts && stored.distanceSquared == 0.0f && gather->view && item.lump) {
        const float* at = item.lump->worldMatrix.m[3];
        const qvV3 d = {at[0] - gather->view->cameraPosition.x, at[1] - gather->view->cameraPosition.y,
                        at[2] - gather->view->cameraPosition.z};
        stored.distanceSquared = qv_V3_LengthSquared(d);
    }
    gather->Append(bucket, stored);
}

const std::vector<QV::Lump*>& qv_DrawItemGather_LightsFor(const qvDrawItemGather* gather, const QV::Material* material) {
    static const std::vector<QV::Lump*> kNone;
    if (!gather || !gather->view || !material || !(material->mFlags & QV::kMaterialFlag_Lit)) return kNone;
    return gather->view->lights;
}

void qv_Model_AssignRenderBucket(qvDrawItemGather* gather, const DrawItem& item) {
    const std::uint32_t flags = item.material ? item.material->mFlags : 0;
    qv_DrawItemGather_Append(gather, qv_Model_RenderBucketOf(flags), item);
}

std::uint32_t qv_Lump_Visit(qvDrawItemGather* gather, QV::Lump* lump) {
    QV_ASSERT_MSG(gather, "qv_Lump_Visit needs its gather");
    std::uint32_t result = 0;
    std::uint32_t visibility = 0;
    if (gather->culler) visibility = gather->culler->Test(lump, gather->viewBlock, &result);
    if (result & kVisitStop) return result;
    // The object's bits join the culler's: a culler that keeps the walk out of a subtree is obeyed even
    // when the lump itself gathers.
    if (lump->object && (lump->flags & kGatherMask) == 1)
        result |= static_cast<std::uint32_t>(lump->object->CollectDrawItems(lump, visibility, gather));
    lump->visitFrame = qv_System_GetFrameCount();
    gather->visited.push_back(lump);
    return (lump->flags & kDescendMask) == 1 ? result : kVisitNoDescend;
}

void qv_Lump_VisitHierarchy(qvDrawItemGather* gather, QV::Lump* start) {
    QV_ASSERT_MSG(gather, "qv_Lump_VisitHierarchy needs its gather");
    gather->visited.clear();
    if (!start) return;
    const std::uint32_t first = qv_Lump_Visit(gather, start);
    if ((first & kVisitNoDescend) || !start->firstChild) return;
    QV::Lump* lump = start->firstChild;
    while (lump && lump != start) {
        const std::uint32_t result = qv_Lump_Visit(gather, lump);
        if (!(result & kVisitNoDescend) && (lump->flags & 1u) && lump->firstChild) {
            lump = lump->firstChild;
            continue;
        }
        // Next sibling, else back up through the parents to one that has a next sibling.
        while (lump != start && !lump->nextSibling) lump = lump->parent;
        if (lump == start) break;
        lump = lump->nextSibling;
    }
}

void qv_DrawItemGather_AddCasters(qvDrawItemGather* gather, const std::vector<QV::Lump*>& lumps) {
    qv_DrawItemGather_ClearBuckets(gather);
    if (gather->viewBlock.scale < std::numeric_limits<float>::epsilon()) return;
    for (QV::Lump* lump : lumps) {
        if (lump && lump->object) lump->object->CollectDrawItems(lump, kCasterVisibility, gather);
    }
}

void qv_DrawItemGather_InstallHooks() {
    qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    hooks.drawListPassKind = HookPassKind;
    // Parts that resolve to no material draw with the engine's "Default" (grey, on the "Default" effect),
    // once start-up has made it; until then they are not drawn.
    hooks.defaultMaterial = qv_Material_GetDefault;
    // The level-of-detail view (viewport height, projection scale) is the renderer's view record's: its
    // slot stays for the renderer to fill.
    hooks.queueDrawItem = HookQueue;
}
