// Sorting a view's draw buckets and splitting the translucent buckets at the refractive surfaces.
#include "engine/graphics/render/qv_RenderListSort.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <numeric>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/render/qv_VisibilityUtils.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_ViewRecord.h"

namespace QV::Graphics {

namespace {

// Puts a captured view's buckets into drawing order and records where each translucent bucket
// divides around the refractive surfaces. The view's flags choose the mode and its camera the
// viewpoint; planes taken from the refractive items then decide which side of them the camera and
// each translucent item are on. Sorting must follow the capture, which fills the buckets, and
// precede the building of draw commands from them. Apart from the lists and split counts in the
// context, nothing is kept between calls.
constexpr int kTranslucentBuckets[] = {kBucketTranslucentFirst, kBucketTranslucentSecond, kBucketTranslucentThird};

bool BoxIsEmpty(const qvBox& box) { return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z; }

float ObjectRadius(const BucketItem& item) {
    // An inverted box would still yield a positive diagonal once squared, so it is caught first. A
    // box of 2 x 2 x 1 gives 0.5 * 3 = 1.5.
    if (!item.lump || BoxIsEmpty(item.lump->worldBounds)) return 0.0f;
    const qvBox& box = item.lump->worldBounds;
    const float dx = box.max.x - box.min.x, dy = box.max.y - box.min.y, dz = box.max.z - box.min.z;
    return 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Order A: material key, material, then mesh part (none first; between parts their order key, then the
// part). Materials are told apart by the order they were made in, not by address, so that one scene draws
// in one order from run to run.
bool ByMaterial(const BucketItem& x, const BucketItem& y) {
    // An item without a material counts as key 0 and creation order 0, so it needs no separate
    // branch.
    const int kx = x.material ? x.material->mBatchSortKey : 0;
    const int ky = y.material ? y.material->mBatchSortKey : 0;
    if (kx != ky) return kx < ky;
    if (x.material != y.material) {
        const std::uint32_t ox = x.material ? x.material->mCreationOrder : 0;
        const std::uint32_t oy = y.material ? y.material->mCreationOrder : 0;
        if (ox != oy) return ox < oy;
        // Reached when two different materials share a creation order, or one is null and the
        // other has order 0. Without this step they would count as equal and their items could
        // interleave.
        return std::less<const Material*>()(x.material, y.material);
    }
    if ((x.part == nullptr) != (y.part == nullptr)) return x.part == nullptr;
    if (x.part && x.part->orderKey != y.part->orderKey) return x.part->orderKey < y.part->orderKey;
    return std::less<const ModelPart*>()(x.part, y.part);
}

// Order B: shadow-mask materials first, then the mesh parts' order keys ascending (an item without a part
// counts as key 0); equal keys keep their capture order. Leaving items of one material or without a part
// unordered against everything, as a looser reading would, is no strict weak order: the sort could not
// be trusted.
std::uint8_t OrderKeyOf(const BucketItem& item) { return item.part ? item.part->orderKey : 0; }

bool ByMaterialClass(const BucketItem& x, const BucketItem& y) {
    const bool mx = x.material && (x.material->mFlags & kQvMaterialFlagShadowMask) != 0;
    const bool my = y.material && (y.material->mFlags & kQvMaterialFlagShadowMask) != 0;
    // The flag outranks the key: a shadow-mask item with key 9 still comes before an unmasked one
    // with key 1.
    if (mx != my) return mx;
    return OrderKeyOf(x) < OrderKeyOf(y);
}

// Reorders items[first, last) by a precomputed key per item, stably.
void SortByKey(std::vector<BucketItem>& items, std::size_t first, std::size_t last, std::vector<float>& keys,
               bool descending) {
    // Positions are sorted instead of items because the comparison looks keys up by original
    // position; keys must therefore be indexed like items, not from first. Keys {3, 7, 5} in
    // descending order give positions {1, 2, 0}.
    std::vector<std::size_t> order(last - first);
    std::iota(order.begin(), order.end(), first);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return descending ? keys[i] > keys[j] : keys[i] < keys[j];
    });
    // Gathered in temporaries, since writing straight back would overwrite items that are still to
    // be read.
    std::vector<BucketItem> sorted;
    std::vector<float> sortedKeys;
    sorted.reserve(order.size());
    sortedKeys.reserve(order.size());
    for (std::size_t i : order) {
        sorted.push_back(items[i]);
        sortedKeys.push_back(keys[i]);
    }
    std::copy(sorted.begin(), sorted.end(), items.begin() + static_cast<std::ptrdiff_t>(first));
    // The keys move with their items so that the caller can go on scanning them in sorted order,
    // as SplitTranslucent does.
    std::copy(sortedKeys.begin(), sortedKeys.end(), keys.begin() + static_cast<std::ptrdiff_t>(first));
}

void FarToNear(std::vector<BucketItem>& items, std::size_t first, std::size_t last) {
    std::vector<float> keys(items.size(), 0.0f);
    // The key approximates the distance to the item's near side: distance 10 with radius 4 gives
    // 6, so that item is drawn after one at distance 8 with radius 1, whose key is 7.
    for (std::size_t i = first; i < last; ++i) keys[i] = items[i].sortDistance - ObjectRadius(items[i]);
    SortByKey(items, first, last, keys, true);
}

// Orders a translucent bucket by plane distance and returns its split count.
std::uint32_t SplitTranslucent(std::vector<BucketItem>& items, const std::vector<RefractivePlane>& planes, bool below) {
    std::vector<float> distances(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        distances[i] = items[i].lump ? qv_RefractivePlanes_BoxDistance(planes, items[i].lump->worldBounds) : kQvNoRefractivePlane;
    SortByKey(items, 0, items.size(), distances, below);
    // With the camera above, sorted distances {-2, 0, 3} give a split of 2; with it below, {3, 0,
    // -2} also give 2. A distance of exactly 0 thus falls in the leading part either way. Without
    // planes every distance is the large positive default and the camera counts as above, so the
    // split is 0.
    std::size_t split = 0;
    while (split < items.size() && !(below ? distances[split] < 0.0f : distances[split] > 0.0f)) ++split;
    // Each part is sorted within its own range, so no item crosses the split. Equal depth keys
    // keep the plane-distance order left by the sort above.
    FarToNear(items, 0, split);
    FarToNear(items, split, items.size());
    return static_cast<std::uint32_t>(split);
}

}  // namespace

RenderListSortMode qv_RenderLists_ModeOfView(std::uint32_t viewFlags) {
    // Bit 18 shifted down by 17 lands on bit 1: 0x40000 gives 2, Secondary. The mask lets through
    // only 0 or 2, so Shadow has to be passed to qv_RenderLists_Sort directly.
    return static_cast<RenderListSortMode>((viewFlags >> 17) & 2);
}

std::vector<RefractivePlane> qv_RenderLists_RefractivePlanes(const std::vector<BucketItem>& refractive) {
    std::vector<RefractivePlane> planes;
    planes.reserve(refractive.size());
    for (const BucketItem& item : refractive) {
        if (!item.lump) continue;
        const qvM34& world = item.lump->worldMatrix;
        RefractivePlane plane;
        // Row 1 of the matrix is its Y axis and row 3 its position. For axis (0, 1, 0) at height
        // 3, d is 3, and a point at height 1 then measures 1 - 3 = -2, below the plane.
        plane.a = world.m[1][0];
        plane.b = world.m[1][1];
        plane.c = world.m[1][2];
        plane.d = plane.a * world.m[3][0] + plane.b * world.m[3][1] + plane.c * world.m[3][2];
        planes.push_back(plane);
    }
    return planes;
}

float qv_RefractivePlanes_PointDistance(const std::vector<RefractivePlane>& planes, const qvV3& point) {
    // Taking the minimum means that being under one plane is enough: a point at height 5 over
    // planes at 3 and 8 measures 2 and -3, and the result is -3.
    float smallest = kQvNoRefractivePlane;
    for (const RefractivePlane& p : planes) smallest = std::min(smallest, p.a * point.x + p.b * point.y + p.c * point.z - p.d);
    return smallest;
}

float qv_RefractivePlanes_BoxDistance(const std::vector<RefractivePlane>& planes, const qvBox& box) {
    const qvV3 centre{0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y), 0.5f * (box.min.z + box.max.z)};
    float smallest = kQvNoRefractivePlane;
    for (const RefractivePlane& p : planes) {
        const float centreDistance = p.a * centre.x + p.b * centre.y + p.c * centre.z - p.d;
        // This measures the box's lowest point along the normal, so a box that straddles the plane
        // comes out negative: heights 2 to 6 against a plane at 3 give 1 - 2 = -1.
        smallest = std::min(smallest, centreDistance - qv_Box_ExtentAlong(qvV3{p.a, p.b, p.c}, box));
    }
    return smallest;
}

void qv_RenderLists_Sort(QV::RenderContext& context, RenderListSortMode mode, const qvV3& camera) {
    // Cleared before the shadow branch returns, so that no split count from an earlier use of the
    // context survives in any mode.
    for (int bucket = 0; bucket < QV::RenderContext::kListCount; ++bucket) context.SetSplitCount(bucket, 0);
    if (mode == RenderListSortMode::Shadow) {
        for (int bucket = 0; bucket < QV::RenderContext::kListCount; ++bucket) {
            auto& items = context.GetList(bucket);
            std::stable_sort(items.begin(), items.end(), ByMaterialClass);
        }
        return;
    }
    for (int bucket : {kBucketOpaques, kBucketOpaquesUnlit}) {
        auto& items = context.GetList(bucket);
        std::stable_sort(items.begin(), items.end(), ByMaterial);
    }
    const std::vector<RefractivePlane> planes = qv_RenderLists_RefractivePlanes(context.GetList(kBucketRefractive));
    // One answer serves all three translucent buckets, so they are divided with respect to the
    // same camera side.
    const bool below = qv_RefractivePlanes_PointDistance(planes, camera) < 0.0f;
    for (int bucket : kTranslucentBuckets) context.SetSplitCount(bucket, SplitTranslucent(context.GetList(bucket), planes, below));
    auto& lines = context.GetList(kBucketPolyLines);
    std::stable_sort(lines.begin(), lines.end(), ByMaterial);
}

bool SortRenderLists(QV::RenderContext& context) {
    const ViewRecord* view = context.GetViewRecord();
    // Leaves before the split counts are cleared, so both the buckets and their counts stay as
    // they were.
    if (!view || !view->camera) return true;
    const qvM34& camera = view->camera->worldMatrix;
    qv_RenderLists_Sort(context, qv_RenderLists_ModeOfView(view->flags), qvV3{camera.m[3][0], camera.m[3][1], camera.m[3][2]});
    return true;
}

}  // namespace QV::Graphics
