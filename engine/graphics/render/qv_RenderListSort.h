// The sorting of a view's draw buckets after its capture, and the split of the translucent buckets at
// the refractive surfaces: what lies on the far side of a refractive surface (seen from the camera) is
// drawn before the HDR target is copied for refraction, so that the refractive items show it; the rest
// is drawn after them.
//
// Orders (ties keep their capture order: every sort is stable):
//   by material    the material's batch sort key, then the material, then the mesh part (an item without
//                  a part first; parts by their order key, then by identity); buckets 0, 2 and 8 of
//                  ordinary and secondary views
//   by class       materials with the shadow-mask flag (0x2) first, then the parts' order keys; every
//                  bucket of a shadow view
//   far to near    (sort distance - object radius) descending, inside each part of a translucent bucket
//
// A refractive plane is the Y axis of a refractive item's world matrix through its position. An item's
// plane distance is the smallest, over the planes, of (signed distance of its world box's centre - half
// the box's extent along the normal); kQvNoRefractivePlane without planes. The camera is below when its
// smallest signed distance to the planes is negative. The translucent buckets 4, 6 and 7 are ordered by
// plane distance (ascending above, descending below), their split count is the number of leading items
// not on the camera's side, and each part is then ordered far to near.
//
// The object radius is half the diagonal of the lump's world box (0 for an item without a lump or with
// an empty box); an item without a lump has plane distance kQvNoRefractivePlane.
//
// Threads: on the thread that runs the view's preparation task; it reads the lumps' cached world
// matrices and boxes, which the capture has brought up to date.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class RenderContext;
}

namespace QV::Graphics {

struct BucketItem;

// The distance used when there is no refractive surface (every item then lies on the camera's side).
inline constexpr float kQvNoRefractivePlane = 100000.0f;

// The sort modes: an ordinary view, a shadow view (sorted by material class), a secondary view.
enum class RenderListSortMode : int { Ordinary = 0, Shadow = 1, Secondary = 2 };

// (a, b, c) the unit normal, d its dot product with a point of the plane.
struct RefractivePlane {
    float a = 0.0f, b = 1.0f, c = 0.0f, d = 0.0f;
};

// The mode of a view's flags: secondary views (flag 0x40000) sort as secondary, the rest as ordinary.
RenderListSortMode qv_RenderLists_ModeOfView(std::uint32_t viewFlags);

// The planes of the refractive items that have a lump.
std::vector<RefractivePlane> qv_RenderLists_RefractivePlanes(const std::vector<BucketItem>& refractive);
// The smallest signed distance of a point to the planes (kQvNoRefractivePlane without planes).
float qv_RefractivePlanes_PointDistance(const std::vector<RefractivePlane>& planes, const qvV3& point);
// The smallest (centre distance - half extent along the normal) of a box over the planes.
float qv_RefractivePlanes_BoxDistance(const std::vector<RefractivePlane>& planes, const qvBox& box);

// Sorts the context's ten buckets in the mode, the camera at the position, and sets the split counts of
// buckets 4, 6 and 7 (0 for the other buckets).
void qv_RenderLists_Sort(QV::RenderContext& context, RenderListSortMode mode, const qvV3& camera);

// The view's sort job, after its capture has filled the buckets: the mode from the view record's flags
// and the camera lump's world position. True (nothing is sorted without a view record or camera).
bool SortRenderLists(QV::RenderContext& context);

}  // namespace QV::Graphics
