// Hull block sizes, the stand-alone block and the validity check.
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_Memory.h"

// Sizes hull blocks from a point count, allocates them and checks finished hulls. The two capacity
// functions give upper bounds for a closed convex hull, and the allocator uses them to lay out all
// arrays behind one header, so code filling a block must stay within the same bounds. The check
// reads a hull without changing it and stops at the first broken rule.
int qv_Hull_EdgeCapacity(int n) {
    // 10924 points still give 32766 edges; 10925 would give 32769, too many for a signed 16-bit
    // count. Testing first also keeps the multiplication from overflowing.
    if (n >= 10925) {
        return kQvHullMaxCount;
    }
    const int edges = 3 * n - 6;
    return edges < 2 ? 1 : edges;
}

int qv_Hull_PlaneCapacity(int n) {
    // 2n - 4 is the face count of a fully triangulated hull. Smaller sets get n + 2, which leaves
    // spare room (6 planes for 4 points) and meets the other formula at 6 points, where both give
    // 8.
    const int planes = n < 6 ? n + 2 : 2 * n - 4;
    if (planes < 0) {
        return 0;
    }
    return planes > kQvHullMaxCount ? kQvHullMaxCount : planes;
}

// One allocation holds everything, so a single free releases it and the array pointers must not be
// freed separately. The counts start at 0 because the memory is zeroed; the caller sets them.
qvPolyhedron* qv_Hull_Alloc(int n) {
    if (n < 0 || n > kQvHullMaxCount) {
        return nullptr;
    }
    // Rounds the header up to a multiple of 16, for example 52 to 64, so the planes start on a
    // 16-byte boundary.
    const std::size_t header = (sizeof(qvPolyhedron) + 15) & ~static_cast<std::size_t>(15);
    const std::size_t points = sizeof(qvV3) * static_cast<std::size_t>(n);
    const std::size_t edges = sizeof(qvHullEdge) * static_cast<std::size_t>(qv_Hull_EdgeCapacity(n));
    const std::size_t planes = sizeof(qvPlane) * static_cast<std::size_t>(qv_Hull_PlaneCapacity(n));
    // Planes first after the header: their 16-byte records keep the block's alignment.
    unsigned char* block = static_cast<unsigned char*>(qv_Mem_Alloc(header + planes + points + edges, QV_MEM_ZERO));
    if (block == nullptr) {
        return nullptr;
    }
    qvPolyhedron* hull = reinterpret_cast<qvPolyhedron*>(block);
    hull->planes = reinterpret_cast<qvPlane*>(block + header);
    hull->points = reinterpret_cast<qvV3*>(block + header + planes);
    hull->edges = reinterpret_cast<qvHullEdge*>(block + header + planes + points);
    return hull;
}

namespace {

// n·p − d summed in double: the check must not add rounding of its own to what it measures.
double qv_HullValidate_Distance(const qvPlane& plane, const qvV3& p) {
    return static_cast<double>(plane.n.x) * p.x + static_cast<double>(plane.n.y) * p.y +
           static_cast<double>(plane.n.z) * p.z - plane.d;
}

}  // namespace

int qv_Hull_Validate(const qvPolyhedron& hull, const qvHullEdgePlanes* edge_planes) {
    const int np = hull.num_points, ne = hull.num_edges, nf = hull.num_planes;
    if (np <= 0) {
        return QV_HULL_INVALID;
    }
    qvBox box;
    qv_Box_FromPoints(&box, hull.points, np);
    const float s = qv_V3_Distance(box.min, box.max);
    // A float plane far from the origin can only be placed to within about a unit in the last place of
    // its coordinates, so the allowance grows with the distance as well as with the extent.
    float reach = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        reach = std::fmax(reach, std::fmax(std::fabs(qv_V3_Component(box.min, axis)), std::fabs(qv_V3_Component(box.max, axis))));
    }
    // An extent of 10 gives 2e-5, and near is then 2e-4, unless the reach term is larger.
    const float e = std::fmax(s > 5.0f ? s * 0.2f * 1e-5f : 1e-5f, 2.0f * kQvEpsilon * reach);
    const float near = 10.0f * e;
    for (int i = 0; i < np; ++i) {
        for (int f = 0; f < nf; ++f) {
            // One-sided: points may lie any depth behind a plane, but none may stand out in front
            // of it.
            if (qv_HullValidate_Distance(hull.planes[f], hull.points[i]) > near) {
                return QV_HULL_INVALID;
            }
        }
    }
    for (int k = 0; k < ne; ++k) {
        const qvHullEdge& edge = hull.edges[k];
        if (edge.a >= np || edge.b >= np) {
            return QV_HULL_INVALID;
        }
        if (qv_V3_Distance(hull.points[edge.a], hull.points[edge.b]) < near) {
            return QV_HULL_INVALID;
        }
        for (const int v : {static_cast<int>(edge.a), static_cast<int>(edge.b)}) {
            int on = 0;
            for (int f = 0; f < nf; ++f) {
                on += std::fabs(qv_HullValidate_Distance(hull.planes[f], hull.points[v])) <= near ? 1 : 0;
            }
            // A corner of a solid is where at least three faces meet.
            if (on < 3) {
                return QV_HULL_INVALID;
            }
        }
    }
    if (edge_planes == nullptr) {
        return 0;
    }
    for (int f = 0; f < nf; ++f) {
        int bordering = 0;
        for (int k = 0; k < ne; ++k) {
            bordering += (edge_planes[k].plane[0] == f || edge_planes[k].plane[1] == f) ? 1 : 0;
        }
        if (bordering < 3) {
            return QV_HULL_INVALID;
        }
    }
    for (int k = 0; k < ne; ++k) {
        for (const std::uint16_t f : edge_planes[k].plane) {
            // Must come before the plane is read, since f is used as an index below.
            if (f == kQvHullPlaneUnset || f >= nf) {
                return QV_HULL_INVALID;
            }
            for (const int v : {static_cast<int>(hull.edges[k].a), static_cast<int>(hull.edges[k].b)}) {
                // Tighter than near: an edge has to fit its own two planes more closely than the
                // general checks ask.
                if (std::fabs(qv_HullValidate_Distance(hull.planes[f], hull.points[v])) > 3.0f * e) {
                    return QV_HULL_INVALID;
                }
            }
        }
    }
    return 0;
}
