// Small geometry and ordering helpers of the renderer and its visibility code. Planes are (a, b, c, d)
// with the signed distance a x + b y + c z - d (the plane-set distances are qv_RefractivePlanes_* in
// qv_RenderListSort.h); boxes are minimum then maximum corner. The direction through a pixel is the
// viewport's screen ray (qv_Viewport_ScreenRay).
//
// Ordering lumps by distance: lumps flagged 0x1000 are drawn right after their parent. A comparison "after
// its own parent, else by distance" is no strict weak order (std::sort's precondition), so the order sorts
// by a key instead: (the distance key of the lump's group head, the head, the depth below the head, the
// lump), where the head is the lump itself unless it carries 0x1000, else its first ancestor without it.
// Groups stay together, each lump after its parent, and the heads are ordered by distance.
//
// Threads: none of these keeps state.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}  // namespace QV

// The lump flag that keeps a lump with its parent in distance orders.
inline constexpr std::uint32_t kQvLumpFlagFollowsParent = 0x1000;

// Half the box's extent along the direction: (|nx| dx + |ny| dy + |nz| dz) / 2.
float qv_Box_ExtentAlong(const qvV3& direction, const qvBox& box);
// The six-bit region code of a matrix from the signs of its third column (x, y, z), high bit to low:
// x > 0, x < 0, y < 0, y > 0, z < 0, z > 0. The projected-area test keeps its own bit order for its
// silhouette table (qv_Occlusion_ProjectedBoxArea).
int qv_M44_RegionCode(const qvM44& matrix);
// The point times the matrix (row vectors, translation in the fourth row), divided by w.
qvV3 qv_M44_ProjectPoint(const qvM44& matrix, const qvV3& point);
// The point's components along the frame's first two axes rounded down to multiples of the two grid
// sizes (a size of 0 keeps its component); the third kept; the point rebuilt from the three.
qvV3 qv_LightGrid_Snap(const qvV3 axes[3], const qvV3& point, float gridA, float gridB);
// From the lump's parent up, the first ancestor without flag 0x1000; the topmost ancestor when all carry
// it; null for a lump without parent.
QV::Lump* qv_Lump_FirstSolidAncestor(QV::Lump* lump);
// Orders the lumps by (squared distance from the point - bounding radius), each 0x1000 lump right after
// its parent's group (see above).
void qv_Lumps_SortByDistance(std::vector<QV::Lump*>& lumps, const qvV3& point);

// The C run time's current time and its local breakdown.
struct qvCurrentTime {
    std::int64_t seconds = 0;
    std::tm local{};
};
qvCurrentTime qv_Time_Current();
