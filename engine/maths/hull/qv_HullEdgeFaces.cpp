// The edge-to-face table of a finished hull, recovered from its planes.
#include "engine/maths/hull/qv_Hull.h"

#include <cmath>

namespace {

constexpr float kOnFace = 1e-5f;

bool OnPlane(const qvPlane& plane, const qvV3& p) {
    // Planes satisfy n·p = d, so this is a distance only for unit n: with n = (0, 0, 1) and d = 2,
    // z = 2.5 gives 0.5 and fails.
    return std::fabs(plane.n.x * p.x + plane.n.y * p.y + plane.n.z * p.z - plane.d) < kOnFace;
}

}  // namespace

// True means some edge lies on fewer than two planes; table needs room for num_edges entries.
bool qv_Hull_BuildEdgeFaces(const qvPolyhedron& hull, qvHullEdgePlanes* table) {
    if (!table) return false;
    bool open = false;
    for (int e = 0; e < hull.num_edges; ++e) {
        const qvV3& a = hull.points[hull.edges[e].a];
        const qvV3& b = hull.points[hull.edges[e].b];
        qvHullEdgePlanes& entry = table[e];
        entry.plane[0] = entry.plane[1] = kQvHullPlaneUnset;
        int found = 0;
        // Stopping at two matches keeps found inside plane[2], and the lower plane index comes
        // first.
        for (int p = 0; p < hull.num_planes && found < 2; ++p) {
            if (OnPlane(hull.planes[p], a) && OnPlane(hull.planes[p], b)) entry.plane[found++] = static_cast<std::uint16_t>(p);
        }
        if (found < 2) open = true;
    }
    return open;
}
