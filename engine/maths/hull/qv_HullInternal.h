// qv_HullInternal: what the hull builder's source files share among themselves (not for other callers).
#pragma once

#include "engine/maths/hull/qv_Hull.h"

namespace qv_hull_internal {

// Plane classification margin: a plane sees a point when n·p − d > this, contains it within ±this.
inline constexpr float kPlaneMargin = 1e-5f;

// The flat builder for point sets in one plane (or with fewer than four points): fits the plane, wraps
// the convex polygon and writes vertices, edges and planes. Returns 0 (a polygon), the degenerate
// builder's code (1 one point, 2 a segment) or 8 when the blocks cannot hold the polygon (hull emptied).
// The limited form stops at max_vertices and passes over points within tolerance of the polygon, and
// keeps collinear vertices.
int BuildFlat(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes);
int BuildFlatLimited(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes,
                     int max_vertices, float tolerance);

// Squared length of the cross product of two edge vectors of the triangle (a, b, c) below the
// degenerate limit.
bool TriangleDegenerate(const qvV3& a, const qvV3& b, const qvV3& c);

// Empties the block: all three counts 0.
void EmptyHull(qvPolyhedron* hull);

}  // namespace qv_hull_internal
